// Finished form: real results of the engine (the program's output read back)
// against hand-derived ratios, with and without values, normalize dc, and the
// pole-zero cancellation of the twin tee.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "report/finish.h"
#include "report_from_output.h"
#include "test_io.h"

namespace {

// A term written "POWER COEF [NAME[^E] ...]", as the hand results below are.
struct Expected {
    int power;
    double coef;
    std::vector<std::string> factors;  // "name" or "name^e", sorted
};

// Reads the two numbers first and takes every remaining word as a factor: "1 -1 r1 c1 U" gives
// power 1, coefficient -1 and the factors U, c1, r1, since capitals sort before small letters. A
// term with no words after the numbers is a plain number.
Expected parse_expected(const std::string& text) {
    std::istringstream in(text);
    Expected e{};
    in >> e.power >> e.coef;
    std::string f;
    while (in >> f) e.factors.push_back(f);
    std::sort(e.factors.begin(), e.factors.end());
    return e;
}

// Writes the factors of an engine term the way parse_expected stores them, so that two vectors can
// be compared directly. An exponent of 1 is left out: a hand result must say r1, never r1^1, but
// r1^2 for a square. Both sides are sorted with the same order, so the order of the factors in a
// product doesn't matter.
std::vector<std::string> factor_names(const ResultTerm& t) {
    std::vector<std::string> names;
    for (const ResultFactor& f : t.factors)
        names.push_back(f.exponent > 1 ? f.symbol + "^" + std::to_string(f.exponent) : f.symbol);
    std::sort(names.begin(), names.end());
    return names;
}

// The polynomial equals the hand result: ascending powers, and within each
// power the same terms (any order) with coefficients within 1e-12.
void expect_poly(const ResultPolynomial& got, const std::vector<std::string>& want, const std::string& what) {
    // Equal counts, together with the used flags, make the match one to one: no term can be left
    // over on either side. ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(got.terms.size(), want.size()) << what;
    for (size_t i = 1; i < got.terms.size(); ++i) EXPECT_LE(got.terms[i - 1].power, got.terms[i].power) << what;
    // Marks the terms already matched, so that two equal hand terms can't both be satisfied by one
    // term of the result.
    std::vector<bool> used(got.terms.size(), false);
    for (const std::string& w : want) {
        const Expected e = parse_expected(w);
        bool found = false;
        for (size_t i = 0; i < got.terms.size() && !found; ++i) {
            const ResultTerm& t = got.terms[i];
            // The coefficient isn't part of the match. A term with the right power and symbols but
            // a wrong number is thus reported with both values, not as a missing term.
            if (used[i] || t.power != e.power || factor_names(t) != e.factors) continue;
            // The tolerance is relative to the hand value, so it suits 7.5e-7 as well as 1000.
            EXPECT_NEAR(t.coef, e.coef, 1e-12 * std::abs(e.coef)) << what << ": term " << w;
            used[i] = found = true;
        }
        EXPECT_TRUE(found) << what << ": no term " << w;
    }
}

// A coefficient written with every digit it needs.
std::string exact(double v) {
    char buf[32];
    // 17 significant digits bring any double back unchanged when parse_expected reads the text.
    // The longest output, with sign, point and a three-digit exponent, is 24 characters, so 32 are
    // enough.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Runs the program on the netlist and reads its output back into a Result. The ports must repeat
// the f entry of the netlist: "f 1 3 2 3" goes with {1, 3, 2, 3}.
Result first_result(const std::string& netlist, const int ports[4]) {
    const NetlistReport report = report_from_output(run_program(netlist), "case.in", ports);
    // The message is evaluated only if the check fails, which is when diagnostics[0] exists.
    EXPECT_TRUE(report.diagnostics.empty()) << report.diagnostics[0].message;
    EXPECT_FALSE(report.results.empty());
    // ASSERT can't be used in a function that returns a value, so an empty report fails the check
    // above and still hands back an empty Result.
    return report.results.empty() ? Result{} : report.results[0];
}

const char* const INVERTING = "rin 1 2\nrf 2 3\no 3 0 0 2\nf 1 0 3 0\np g21\nend\n";
const char* const DIVIDER = "r1 1 2\nr2 2 0\nf 1 0 2 0\np g21\nend\n";
const char* const DIVIDER_VALUED = "r1 1 2 v 1000\nr2 2 0 v 2200\nf 1 0 2 0\np g21\nend\n";
const char* const SALLEN_KEY_LOWPASS = "r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n";
const char* const SALLEN_KEY_HIGHPASS = "c1 1 4\nc2 4 5\nr1 4 2\nr2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n";
const char* const NUMERIC_Z11 =
    "c1 1 3 v 78.56\nc2 3 4 v 11.42\nc3 4 2 v 1.111\nr1 3 4 v 0.0268\nr2 4 2 v 0.03446\nf 1 2 3 4\np z11\nend\n";
// Elements with the same name share one symbol. The two r1 from 6 to 2 are in parallel and make
// r1/2, the two c1 from 4 to 2 make 2 c1: the balance that gives the twin tee its common factor.
const char* const TWIN_TEE =
    "r1 1 4\nr1 4 5\nr1 6 2\nr1 6 2\nc1 1 6\nc1 6 5\nc1 4 2\nc1 4 2\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n";

struct FinishCase {
    const char* label;
    const char* netlist;
    int ports[4];
    std::vector<std::pair<std::string, double>> values;
    // In order: substitute the values, cancel common factors, normalize dc.
    FinishOptions options;
    std::vector<std::string> numerator, denominator;
};

TEST(FinishedForm, CircuitsAgainstHandResults) {
    // The denominator is c1 s (1 + r1 c2 s)(1 + r2 c3 s). Its s^2 coefficient is 78.56 * (0.306056
    // + 0.03828506) = 27.0514336736, divided by a in the table like all the others.
    const double a = 78.56;  // numeric z11: the denominator's lowest coefficient becomes 1
    const FinishCase cases[] = {
        {"inverting amplifier -rf/rin", INVERTING, {1, 0, 3, 0}, {}, {}, {"0 -1 rf"}, {"0 1 rin"}},
        {"divider r2/(r1 + r2)", DIVIDER, {1, 0, 2, 0}, {}, {}, {"0 1 r2"}, {"0 1 r1", "0 1 r2"}},
        {"divider with values: 2200/3200 is 11/16",
         DIVIDER,
         {1, 0, 2, 0},
         {{"r1", 1000}, {"r2", 2200}},
         {true, false, false},
         {"0 11"},
         {"0 16"}},
        {"divider valued by the netlist", DIVIDER_VALUED, {1, 0, 2, 0}, {}, {}, {"0 11"}, {"0 16"}},
        {"divider values kept symbolic without values",
         DIVIDER,
         {1, 0, 2, 0},
         {{"r1", 1000}},
         {},
         {"0 1 r2"},
         {"0 1 r1", "0 1 r2"}},
        {"divider partly valued",
         DIVIDER,
         {1, 0, 2, 0},
         {{"r1", 1000}},
         {true, false, false},
         {"0 1 r2"},
         {"0 1000", "0 1 r2"}},
        {"Sallen-Key lowpass: signs normalized",
         SALLEN_KEY_LOWPASS,
         {1, 3, 2, 3},
         {},
         {},
         {"0 1 U"},
         {"0 1", "1 -1 r1 c1 U", "1 1 r1 c1", "1 1 r1 c2", "1 1 r2 c2", "2 1 r1 r2 c1 c2"}},
        {"Sallen-Key lowpass, U = 1: two terms cancel",
         SALLEN_KEY_LOWPASS,
         {1, 3, 2, 3},
         {{"U", 1}},
         {true, false, false},
         {"0 1"},
         {"0 1", "1 1 r1 c2", "1 1 r2 c2", "2 1 r1 r2 c1 c2"}},
        {"Sallen-Key highpass",
         SALLEN_KEY_HIGHPASS,
         {1, 3, 2, 3},
         {},
         {},
         {"2 1 c1 c2 r1 r2 U"},
         {"0 1", "1 1 c1 r1", "1 1 c2 r1", "1 -1 c2 r2 U", "1 1 c2 r2", "2 1 c1 c2 r1 r2"}},
        {"numbers divided by the denominator's lowest coefficient",
         NUMERIC_Z11,
         {1, 2, 3, 4},
         {},
         {},
         {"0 " + exact(1 / a), "1 " + exact(5.15692666 / a), "2 " + exact(0.92087099147344 / a)},
         {"1 1", "2 " + exact(27.0514336736 / a), "3 " + exact(0.920516769723162 / a)}},
        {"twin tee, values, cancel: 0.75 (1 + x^2)/(1 + x + x^2), x = s/1000",
         TWIN_TEE,
         {1, 3, 2, 3},
         {{"r1", 1000}, {"c1", 1e-6}, {"U", 0.75}},
         {true, true, false},
         {"0 0.75", "2 7.5e-7"},
         {"0 1", "1 0.001", "2 1e-6"}},
    };
    for (const FinishCase& c : cases) {
        // expect_poly reports its own lines, the same for every case, so the label is what tells
        // which circuit failed.
        SCOPED_TRACE(c.label);
        const Result r = first_result(c.netlist, c.ports);
        ValueMap values(c.values.begin(), c.values.end());
        const FinishedResult f = finish_result(r, values, c.options);
        expect_poly(f.numerator, c.numerator, "numerator");
        expect_poly(f.denominator, c.denominator, "denominator");
    }
}

TEST(FinishedForm, NormalizeDcGivesGainAndUnitLowestCoefficients) {
    const int ports[4] = {1, 3, 2, 3};
    const Result lowpass = first_result(SALLEN_KEY_LOWPASS, ports);
    const ValueMap values = {{"r1", 1e4}, {"r2", 2e4}, {"c1", 1e-8}, {"c2", 2e-8}, {"U", 2}};
    const FinishedResult f = finish_result(lowpass, values, {true, false, true});
    ASSERT_TRUE(f.dc_form);
    // The s coefficient below is 1e-4 + 2e-4 + 4e-4 - 2e-4 = 5e-4, and the s^2 one 2e8 * 2e-16 =
    // 4e-8. The gain is reported apart but also stays in the numerator, which is 2 and not 1.
    EXPECT_DOUBLE_EQ(f.gain, 2.0);
    EXPECT_EQ(f.s_power, 0);
    expect_poly(f.numerator, {"0 2"}, "numerator");
    // 1 + (r1 c1 + r1 c2 + r2 c2 - U r1 c1) s + r1 r2 c1 c2 s^2
    expect_poly(f.denominator, {"0 1", "1 5e-4", "2 4e-8"}, "denominator");

    const Result highpass = first_result(SALLEN_KEY_HIGHPASS, ports);
    const FinishedResult h = finish_result(highpass, values, {true, false, true});
    ASSERT_TRUE(h.dc_form);
    // The numerator has only an s^2 term, so the power of s is taken out and the gain is its
    // coefficient, 2 * 4e-8 = 8e-8. The tolerance has to be this small because the gain itself is.
    EXPECT_EQ(h.s_power, 2);
    EXPECT_NEAR(h.gain, 2 * 1e4 * 2e4 * 1e-8 * 2e-8, 1e-22);

    // Symbols without values: no dc form, and a warning says why.
    const FinishedResult s = finish_result(lowpass, {}, {true, false, true});
    EXPECT_FALSE(s.dc_form);
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].code, DC_REPORT_DC_NO_VALUES) << s.notes[0].message;
    EXPECT_EQ(s.notes[0].severity, SEVERITY_WARNING);
    ASSERT_EQ(s.notes[0].args.size(), 2u);
    // The symbols come in the order they are met, numerator first, which is why U leads.
    EXPECT_EQ(std::get<std::vector<std::string>>(s.notes[0].args[1].value),
              (std::vector<std::string>{"U", "r1", "c1", "c2", "r2"}));
    // Without substitution the warning says so instead.
    const FinishedResult unsubstituted = finish_result(lowpass, values, {false, false, true});
    ASSERT_EQ(unsubstituted.notes.size(), 1u);
    EXPECT_EQ(unsubstituted.notes[0].code, DC_REPORT_DC_NOT_SUBSTITUTED) << unsubstituted.notes[0].message;
}

TEST(FinishedForm, CommonFactorsThatValuesUncoverAreRemoved) {
    // (r1 c1 + r2 c1) s / (r1 c1 U s + r1 r2 c1 c2 s^2) with r1 = 1, r2 = 3:
    // 4 c1 s / (U c1 s + 3 c1 c2 s^2) = 4 / (U + 3 c2 s).
    Result r{};
    r.name = "z21";
    // Needed for a form at all: an incomplete result gives none, as the last test shows.
    r.complete = true;
    r.numerator.terms.add(1, 1, {{"r1", 1}, {"c1", 1}});
    r.numerator.terms.add(1, 1, {{"r2", 1}, {"c1", 1}});
    r.denominator.terms.add(1, 1, {{"r1", 1}, {"c1", 1}, {"U", 1}});
    r.denominator.terms.add(2, 1, {{"r1", 1}, {"r2", 1}, {"c1", 1}, {"c2", 1}});
    const FinishedResult f = finish_result(r, {{"r1", 1}, {"r2", 3}}, {true, false, false});
    expect_poly(f.numerator, {"0 4"}, "numerator");
    expect_poly(f.denominator, {"0 1 U", "1 3 c2"}, "denominator");
    EXPECT_TRUE(f.symbolic);
    EXPECT_FALSE(f.has_numbers);
    // c1 is listed although it has cancelled out of the form above: the missing values are those
    // of the result as it came in.
    EXPECT_EQ(f.missing, (std::vector<std::string>{"c1", "U", "c2"}));
}

TEST(FinishedForm, TwinTeeCommonFactorIsReported) {
    const int ports[4] = {1, 3, 2, 3};
    const Result r = first_result(TWIN_TEE, ports);
    // Symbolic: found at trial values, reported, kept.
    const FinishedResult symbolic = finish_result(r, {}, {});
    ASSERT_EQ(symbolic.notes.size(), 1u);
    EXPECT_EQ(symbolic.notes[0].code, DC_REPORT_SYMBOLIC_FACTOR) << symbolic.notes[0].message;
    EXPECT_EQ(symbolic.notes[0].severity, SEVERITY_NOTE);
    EXPECT_EQ(std::get<long long>(symbolic.notes[0].args[1].value), 1) << "the factor's degree";
    // Asking for cancel without values gets a code of its own.
    EXPECT_EQ(finish_result(r, {}, {false, true, false}).notes[0].code, DC_REPORT_SYMBOLIC_FACTOR_CANCEL);
    // (1 + x)(1 + x^2) has one term for each power from 0 to 3, so four terms mean the factor is
    // still there.
    EXPECT_EQ(symbolic.numerator.terms.size(), 4u);

    // Numbers without cancel: the factor (s + 1000) is named, the ratio keeps it.
    const ValueMap values = {{"r1", 1000}, {"c1", 1e-6}, {"U", 0.75}};
    const FinishedResult kept = finish_result(r, values, {true, false, false});
    ASSERT_EQ(kept.notes.size(), 1u);
    EXPECT_EQ(kept.notes[0].code, DC_REPORT_SHARED_FACTOR) << kept.notes[0].message;
    EXPECT_EQ(std::get<std::string>(kept.notes[0].args[1].value), "(s + 1000)");
    // The wording users read, as the table composes it.
    EXPECT_EQ(kept.notes[0].message,
              "g21: numerator and denominator share the factor (s + 1000) (pole-zero cancellation); cancel removes it");
    EXPECT_EQ(kept.numbers.num.size(), 4u);

    // With cancel, the numbers lose it too, even when the shown form stays symbolic.
    const FinishedResult cancelled = finish_result(r, values, {false, true, false});
    ASSERT_EQ(cancelled.notes.size(), 1u);
    EXPECT_EQ(cancelled.notes[0].code, DC_REPORT_FACTOR_CANCELLED_NUMBERS) << cancelled.notes[0].message;
    EXPECT_EQ(finish_result(r, values, {true, true, false}).notes[0].code, DC_REPORT_FACTOR_CANCELLED);
    EXPECT_TRUE(cancelled.symbolic);
    // Indexed by power of s: 0.75 (1 + x^2) has three coefficients, the middle one zero. With x =
    // s/1000, the denominator 1 + x + x^2 gives 1e-3 and 1e-6.
    ASSERT_EQ(cancelled.numbers.num.size(), 3u);
    EXPECT_NEAR(cancelled.numbers.num[0], 0.75, 1e-12);
    EXPECT_NEAR(cancelled.numbers.num[1], 0.0, 1e-15);
    EXPECT_NEAR(cancelled.numbers.den[1], 1e-3, 1e-15);
    EXPECT_NEAR(cancelled.numbers.den[2], 1e-6, 1e-18);
}

TEST(FinishedForm, IncompleteResultHasNoForm) {
    Result r{};
    r.name = "z21";
    r.complete = false;
    // All options are on, yet there is no note either, not even the dc warning that missing values
    // bring for a complete result.
    const FinishedResult f = finish_result(r, {}, {true, true, true});
    EXPECT_TRUE(f.numerator.terms.empty());
    EXPECT_FALSE(f.has_numbers);
    EXPECT_TRUE(f.notes.empty());
}

}  // namespace
