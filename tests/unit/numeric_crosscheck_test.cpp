// Numeric cross-check: every printed two-port formula must equal an independent nodal solve.
//
// Each network of the table is fed to the built program with requests for the 24 g, h,
// y, z and chain parameters; every printed Function block is parsed, its header is
// matched against the textbook definition of the parameter, and numerator/denominator
// are evaluated at three complex frequencies with the table's element values. The
// nodal solver computes the same parameter from its definition (nodal_solver.h). A
// parameter that the solver finds undefined (singular system) must print a denominator
// that is identically zero.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "nodal_solver.h"
#include "result_parser.h"
#include "test_io.h"

namespace {

// The 24 ordinary parameters in the order the program prints them: name, header letter,
// the ports of the header's two argument pairs, and numerator / denominator / condition
// quantity ("-i2" is minus i2).
struct Definition {
    const char* name;
    const char* letter;
    // Port numbers, 1 or 2, not terminal labels; definition_of_header turns them into labels
    // through the port array of the network under test.
    int first;
    int second;
    const char* quantity[3];
};

// A row's index is also its rank in print order: check_network relies on it to detect blocks out
// of sequence, so rows must not be reordered. The row for z21 reads v2/i1 with i2 = 0, and its
// header shows the terminals of port 2, then those of port 1.
const Definition definitions[] = {
    {"g11", "g", 1, 1, {"i1", "v1", "i2"}},  {"g12", "g", 1, 2, {"i1", "i2", "v1"}},
    {"g21", "g", 2, 1, {"v2", "v1", "i2"}},  {"g22", "g", 2, 2, {"v2", "i2", "v1"}},
    {"h11", "h", 1, 1, {"v1", "i1", "v2"}},  {"h12", "h", 1, 2, {"v1", "v2", "i1"}},
    {"h21", "h", 2, 1, {"i2", "i1", "v2"}},  {"h22", "h", 2, 2, {"i2", "v2", "i1"}},
    {"y11", "y", 1, 1, {"i1", "v1", "v2"}},  {"y12", "y", 1, 2, {"i1", "v2", "v1"}},
    {"y21", "y", 2, 1, {"i2", "v1", "v2"}},  {"y22", "y", 2, 2, {"i2", "v2", "v1"}},
    {"z11", "z", 1, 1, {"v1", "i1", "i2"}},  {"z12", "z", 1, 2, {"v1", "i2", "i1"}},
    {"z21", "z", 2, 1, {"v2", "i1", "i2"}},  {"z22", "z", 2, 2, {"v2", "i2", "i1"}},
    {"A", "A", 2, 1, {"v1", "v2", "i2"}},    {"B", "B", 2, 1, {"v1", "-i2", "v2"}},
    {"C", "C", 2, 1, {"i1", "v2", "i2"}},    {"D", "D", 2, 1, {"i1", "-i2", "v2"}},
    {"a", "a", 1, 2, {"v2", "v1", "i1"}},    {"b", "b", 1, 2, {"v2", "-i1", "v1"}},
    {"c", "c", 1, 2, {"i2", "v1", "i1"}},    {"d", "d", 1, 2, {"i2", "-i1", "v1"}},
};
// Must equal the number of rows above. The loops trust it: a larger value reads past the array, a
// smaller one makes the last parameters unknown to the lookups.
constexpr int DEFINITION_COUNT = 24;

// Splits a quantity text without checking it: an optional minus, one letter, one digit. "-i2"
// gives kind 'i', sign -1, port 2, and "v1" gives kind 'v', sign 1, port 1.
PortQuantity quantity_of(const char* q) {
    int sign = q[0] == '-' ? -1 : 1;
    if (sign < 0) ++q;
    return PortQuantity{q[0], sign, q[1] - '0'};
}

ParameterDefinition definition_of(const Definition& d) {
    return ParameterDefinition{quantity_of(d.quantity[0]), quantity_of(d.quantity[1]), quantity_of(d.quantity[2])};
}

// The comparison is case-sensitive, which keeps the chain parameters "A" to "D" apart from "a" to
// "d". The result is -1 for a name outside the table, so callers have to check it before indexing.
int definition_index(const std::string& name) {
    for (int k = 0; k < DEFINITION_COUNT; ++k)
        if (name == definitions[k].name) return k;
    return -1;
}

// The definition a printed header stands for, given the port designator labels, or -1.
int definition_of_header(const ParsedFunction& f, const int port[4]) {
    // The port array holds both labels of port 1, then both of port 2, so port p starts at 2 * (p
    // - 1). For "f 1 0 2 3" port 2 is the pair at positions 2 and 3, labels 2 and 3.
    auto pair_is = [&](int a, int b, int p) { return a == port[2 * (p - 1)] && b == port[2 * (p - 1) + 1]; };
    for (int k = 0; k < DEFINITION_COUNT; ++k) {
        const Definition& d = definitions[k];
        if (f.letter != d.letter || !pair_is(f.port[0], f.port[1], d.first) || !pair_is(f.port[2], f.port[3], d.second))
            continue;
        // Letter and argument pairs already single out one row; comparing the three quantities as
        // well rejects a header that names the right parameter but states a wrong ratio or
        // condition.
        bool same = true;
        for (int q = 0; q < 3; ++q) {
            PortQuantity pq = quantity_of(d.quantity[q]);
            // The header text carries no port digit, so "-i2" becomes "-i" here and its port is
            // checked through the terminal pair instead.
            std::string text = (pq.sign < 0 ? "-" : "") + std::string(1, pq.kind);
            same = same && f.quantity[q] == text && pair_is(f.terminal[q][0], f.terminal[q][1], pq.port);
        }
        if (same) return k;
    }
    return -1;
}



// None of the points is zero, so a group with a negative power of s stays finite. Two have a real
// part of either sign and the third lies on the imaginary axis.
const cplx frequencies[3] = {cplx(0.3, 1.1), cplx(-0.7, 0.2), cplx(0.0, 2.5)};
// Applied to the sum of term magnitudes rather than to the result, so large terms that cancel each
// other do not turn ordinary rounding into a mismatch.
constexpr double TOLERANCE = 1e-9;

// Empty when the printed function agrees with the solver at s; else what differs.
// Agreement: |N - P*D| <= tol * (sum |terms of N| + |P| * sum |terms of D|) + e * sum |terms
// of D|, a relative tolerance on the values widened by e, the solver's own rounding bound,
// so that it also holds when the parameter is zero. An undefined parameter (singular
// system) needs a denominator that evaluates to zero.
std::string compare_at(const ParsedFunction& f, const NodalNetwork& nw, const std::map<std::string, double>& printed,
                       const std::map<std::string, double>& all, const Definition& d, cplx s) {
    // Without the printed terms there is nothing to evaluate, so this has to be reported before
    // the polynomials are used.
    if (f.numerator.suppressed || f.denominator.suppressed) return "expression printing suppressed";
    // Evaluated with the table's values only. An element with a v entry is absent from this map,
    // so if its name still appears as a factor, instead of being multiplied in, it is reported as
    // missing.
    PolyValue num = evaluate_poly(f.numerator, s, printed);
    PolyValue den = evaluate_poly(f.denominator, s, printed);
    if (!num.missing.empty() || !den.missing.empty())
        return "printed factor '" + num.missing + den.missing + "' is no symbolic element of the network";
    // The solver needs a value for each element, so unlike the evaluation above it gets the map
    // that also includes the v entries.
    NodalResult r = nodal_parameter(nw, all, s, definition_of(d));
    if (r.status == NODAL_MISSING_VALUE) return "no value given for element " + r.missing;
    // Relative to the denominator's own terms. The comparison includes equality so that a
    // denominator with value 0 and scale 0 counts as zero.
    bool den_zero = std::abs(den.value) <= TOLERANCE * den.scale;
    std::ostringstream why;
    why.precision(15);
    // For an undefined parameter only the denominator decides; the numerator is merely quoted in
    // the message.
    if (r.status == NODAL_SINGULAR) {
        if (den_zero) return "";
        why << "the parameter is undefined (singular nodal system) but the printed denominator is " << den.value
            << " (numerator " << num.value << ")";
        return why.str();
    }
    // Must come before the agreement test: with N and D both zero the error below would be |0 -
    // P*0| = 0 and a meaningless 0/0 would pass. It also keeps the division in the last message
    // away from zero.
    if (den_zero) {
        why << "printed denominator is zero (numerator " << num.value << "), solver gives " << r.value;
        return why.str();
    }
    // Cross-multiplied instead of dividing N by D, so a small denominator does not magnify the
    // error. With N = 10, D = 2 and P = 5 the error is |10 - 5*2| = 0.
    double error = std::abs(num.value - r.value * den.value);
    // With num.scale 10, |P| = 5 and den.scale 2 the first part allows 1e-9 * (10 + 10) = 2e-8,
    // and the solver's bound adds r.rounding * 2.
    if (error <= TOLERANCE * (num.scale + std::abs(r.value) * den.scale) + r.rounding * den.scale) return "";
    why << "printed " << num.value / den.value << " (N " << num.value << ", D " << den.value << "), solver "
        << r.value;
    return why.str();
}

struct CrossCase {
    const char* name;
    const char* netlist;  // without the end entry; p entries only for a chosen subset
    const char* values;   // "name value ..." for every element without a v entry
    bool all_parameters;  // no p entry at all: all 32 are printed, s and F blocks skipped
};

// Returns void because the ASSERT macros leave the function with a plain return. They guard the
// steps that later ones depend on, while the EXPECT checks let the remaining blocks be examined
// after a failure.
void check_network(const CrossCase& c) {
    NodalNetwork nw = nodal_read_netlist(c.netlist);
    ASSERT_TRUE(nw.error.empty()) << nw.error;
    std::map<std::string, double> printed = parse_values(c.values);
    std::map<std::string, double> all = printed;
    for (const auto& [name, value] : nw.values) {
        // Without this check the assignment below would silently replace the table's value in one
        // map while the other kept it, and the two sides would be computed with different numbers.
        ASSERT_EQ(printed.count(name), 0u) << name << " has a v entry and a table value";
        all[name] = value;
    }
    std::string input = c.netlist;
    std::set<int> expected;
    for (const std::string& r : nw.requests) {
        int k = definition_index(r);
        // Only the 24 names of the table are known here, so a request for any other kind of block
        // fails at this point instead of putting -1 into the expected set.
        ASSERT_GE(k, 0) << "request " << r;
        expected.insert(k);
    }
    // A netlist without p entries expects all 24 parameters. They are requested by name unless
    // all_parameters is set; then the input stays free of p entries, which makes the program print
    // its full set.
    if (expected.empty()) {
        for (int k = 0; k < DEFINITION_COUNT; ++k) {
            expected.insert(k);
            if (!c.all_parameters) input += std::string("p ") + definitions[k].name + "\n";
        }
    }
    // Added last because the p entries generated above still belong before the end entry.
    input += "end\n";
    std::string output = run_program(input);
    ParsedOutput parsed = parse_results(output);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error << "\n--- output ---\n" << output;

    std::set<int> seen;
    int scattering = 0;
    for (const ParsedFunction& f : parsed.functions) {
        // Has to precede the header lookup, because a scattering block matches no row of the table
        // and would be reported there as an unknown header.
        if (f.scattering) {
            EXPECT_TRUE(c.all_parameters) << "unrequested block: " << f.header;
            ++scattering;
            continue;
        }
        int k = definition_of_header(f, nw.port);
        if (k < 0) {
            // Recorded without stopping the loop; the continue is needed because k is -1 and must
            // not index the table.
            ADD_FAILURE() << "header names no parameter of the port designator: " << f.header;
            continue;
        }
        EXPECT_TRUE(expected.count(k)) << "unrequested parameter " << definitions[k].name;
        // The set is sorted, so its last element is the highest index so far. After g21 (index 2),
        // a g12 (index 1) is out of order and a second g21 fails as well, since 2 > 2 is false.
        EXPECT_TRUE(seen.empty() || k > *seen.rbegin()) << definitions[k].name << " out of order or twice";
        seen.insert(k);
        for (const cplx& s : frequencies) {
            std::string why = compare_at(f, nw, printed, all, definitions[k], s);
            EXPECT_TRUE(why.empty()) << definitions[k].name << " at s = " << s << ": " << why << "\n  " << f.header;
        }
    }
    // Catches the parameters the output left out, which the loop over the printed blocks cannot
    // notice.
    for (int k : expected) EXPECT_TRUE(seen.count(k)) << definitions[k].name << " not printed";
    if (c.all_parameters) {
        // The full set of 32 less the 24 parameters of the table leaves 8 scattering blocks.
        EXPECT_EQ(scattering, 8);
    }
}

// The f entry lists the two labels of port 1, then those of port 2; in bridge_floating_port
// neither terminal of port 2 is node 0. Elements that share a name, as in twin_tee_repeated_names,
// share one value, since the value maps are keyed by name.
const CrossCase cases[] = {
    {"resistive_t", "r1 1 3\nr2 3 2\nr3 3 0\nf 1 0 2 0\n", "r1 1.3 r2 2.1 r3 0.7", true},
    {"conductance_pi", "g1 1 0\ng2 1 2\ng3 2 0\nf 1 0 2 0\n", "g1 0.8 g2 1.7 g3 2.9", false},
    {"rc_ladder", "r1 1 2\nc1 2 0\nr2 2 3\nc2 3 0\nf 1 0 3 0\n", "r1 1.2 c1 0.6 r2 2.4 c2 1.9", false},
    {"rlc_ladder_z_y", "l1 1 2\nc1 2 0\nr1 2 3\ny1 3 0\nz1 3 4\nl2 4 0\nf 1 0 4 0\n",
     "l1 0.9 c1 1.4 r1 2.2 y1 0.35 z1 1.6 l2 2.7", false},
    {"bridge_floating_port", "r1 1 2\nr2 1 3\nr3 2 3\nr4 2 0\nr5 3 0\nc1 1 0\nf 1 0 2 3\n",
     "r1 1.1 r2 2.3 r3 0.9 r4 1.7 r5 3.1 c1 0.45", false},
    {"inverting_amplifier", "rin 1 3\nrf 2 3\no 2 0 0 3\nf 1 0 2 0\n", "rin 1.1 rf 4.7", false},
    {"transconductance_miller", "r1 1 0\ngm1 2 0 1 0\nr2 2 0\nc1 1 2\nf 1 0 2 0\n", "r1 1.4 gm1 2.6 r2 0.8 c1 0.3",
     false},
    {"numeric_values", "c1 1 3 v 78.56\nc2 3 4\nc3 4 2 v 1.111\nr1 3 4 v 0.0268\nr2 4 2\ng5 1 2\ng5 3 4 v 0.5\nf 1 2 3 4\n",
     "c2 11.42 r2 0.03446", false},
    {"sallen_key_lowpass", "r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\n", "r1 1.3 r2 0.7 c1 1.6 c2 0.4 U 2.2",
     false},
    {"sallen_key_bandpass", "r1 1 4\nr2 5 3\nc1 4 2\nc2 4 5\nU 2 3 3 5\nf 1 3 2 3\n",
     "r1 0.6 r2 1.9 c1 0.8 c2 1.3 U 1.7", false},
    {"twin_tee_repeated_names",
     "r1 1 4\nr1 4 5\nr1 6 2\nr1 6 2\nc1 1 6\nc1 6 5\nc1 4 2\nc1 4 2\nU 2 3 5 3\nf 1 3 2 3\n", "r1 1.3 c1 0.7 U 1.4",
     false},
    {"current_controlled_current", "r1 1 3\nb1 2 0 3 0\nr2 2 0\nc1 1 2\nf 1 0 2 0\n", "r1 1.2 b1 3.3 r2 0.9 c1 0.5",
     false},
    {"current_controlled_voltage", "z11 1 3\nz22 2 4\nrm12 3 5 6 7\nrm21 4 6 5 7\nf 1 7 2 7\n",
     "z11 1.5 z22 0.8 rm12 2.1 rm21 -0.6", false},
    {"gyrator_inductor", "r1 1 0\ngy1 1 0 2 0\nc1 2 0\nr2 2 3\nc2 3 0\nf 1 0 3 0\n",
     "r1 2.5 gy1 1.3 c1 0.7 r2 0.9 c2 1.6", false},
    {"op_amp_gyrator", "r1 4 7\nr1 3 4\nr1 5 6\nr1 3 6\ng1 1 3\ng1 1 2\ng1 5 2\no 3 7 1 4\no 5 7 2 6\nf 1 7 2 7\n",
     "r1 1.7 g1 0.6", false},
    {"coupled_coils", "l1 1 3\nm1 3 0 4 0\nl2 2 4\nr1 2 0\nc1 1 0\nf 1 0 2 0\n", "l1 1.9 m1 0.7 l2 1.1 r1 2.3 c1 0.4",
     false},
    {"negated_one_ports", "r1 1 2\nx c1 2 0\nx l1 2 3\nr2 3 0\nx g1 1 3\nf 1 0 3 0\n",
     "r1 1.3 c1 0.8 l1 1.7 r2 2.2 g1 0.45", false},
    {"negated_controlled_sources", "r1 1 0\nx gm1 2 0 1 0\nr2 2 0\nx u1 3 0 2 0\nr3 3 4\nx rm1 5 0 4 0\nr4 5 0\nf 1 0 5 0\n",
     "r1 1.6 gm1 0.9 r2 1.2 u1 2.4 r3 0.7 rm1 1.9 r4 2.8", false},
    {"negated_coupling_and_cccs", "l1 1 3\nx m1 3 0 4 0\nl2 2 4\nr1 2 0\nx b1 2 0 1 5\nr2 5 0\nf 1 0 2 0\n",
     "l1 1.4 m1 0.6 l2 0.9 r1 1.8 b1 2.7 r2 0.35", false},
};

// Names the network in test listings instead of dumping the struct's bytes.
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class NumericCrossCheck : public ::testing::TestWithParam<CrossCase> {};

TEST_P(NumericCrossCheck, PrintedParametersMatchNodalSolve) { check_network(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Networks, NumericCrossCheck, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<CrossCase>& param_info) {
                             // Becomes part of the test's name, so a row's name must be unique and
                             // consist of letters, digits and underscores only.
                             return std::string(param_info.param.name);
                         });

// The rational form of a network carries the same terms as its normal form.
TEST(NumericCrossCheckForms, RationalFormEqualsNormalForm) {
    // Kept without its end entry so that both runs share the same text and differ only in the
    // leading t entry.
    const std::string netlist = "l1 1 2\nc1 2 0\nr1 2 3\nU 4 0 3 0\nc2 3 4\nr2 4 0\nf 1 0 4 0\np g21\np z11\np B\n";
    ParsedOutput normal = parse_results(run_program(netlist + "end\n"));
    ParsedOutput rational = parse_results(run_program("t 4096\n" + netlist + "end\n"));
    ASSERT_TRUE(normal.error.empty()) << normal.error;
    ASSERT_TRUE(rational.error.empty()) << rational.error;
    // The loop below indexes both lists up to 2, so a wrong count has to stop the test here.
    ASSERT_EQ(normal.functions.size(), 3u);
    ASSERT_EQ(rational.functions.size(), 3u);
    std::map<std::string, double> values = parse_values("l1 1.1 c1 0.7 r1 1.9 U 2.3 c2 0.5 r2 1.4");
    for (size_t k = 0; k < 3; ++k) {
        const ParsedFunction& n = normal.functions[k];
        const ParsedFunction& r = rational.functions[k];
        // Confirms that the two runs really produced different layouts; otherwise the comparison
        // would set one form against itself.
        EXPECT_FALSE(n.rational);
        EXPECT_TRUE(r.rational);
        EXPECT_EQ(n.header, r.header);
        for (const cplx& s : frequencies) {
            PolyValue nn = evaluate_poly(n.numerator, s, values), nd = evaluate_poly(n.denominator, s, values);
            PolyValue rn = evaluate_poly(r.numerator, s, values), rd = evaluate_poly(r.denominator, s, values);
            EXPECT_TRUE(nn.missing.empty() && nd.missing.empty() && rn.missing.empty() && rd.missing.empty());
            // Numerators and denominators are compared separately, not as a ratio, so a factor
            // common to both parts of only one form is still a difference. The bound includes
            // equality, which lets a numerator without terms pass.
            EXPECT_LE(std::abs(nn.value - rn.value), 1e-12 * nn.scale) << n.header;
            EXPECT_LE(std::abs(nd.value - rd.value), 1e-12 * nd.scale) << n.header;
            // Rules out an empty denominator, for which the check above would hold trivially as 0
            // <= 0.
            EXPECT_GT(nd.scale, 0.0) << n.header;
        }
    }
}

// ---- the harness itself: parser on known text, solver on hand-derived cases ----

TEST(ResultParser, ReadsBothFormsOfAResult) {
    const std::string normal =
        "{program file name kelvane}\n\ninput data:\nr1 1 3\n\n\n Function:\n"
        " z( 2, 0; 1, 0) = v( 2, 0)/i( 1, 0) for i( 2, 0)=0\n"
        "\n Numerator:\n\n + s^0  (\n         1 R1   \n        )\n + s^1  (\n         -2 C1    R2^2 \n"
        "         1 L3   \n        )\n\n Denominator:\n\n        0\n\n End:\n\n"
        " Function:\n s( 2, 4; 1, 3) for Y0 normalization\n\n Numerator:\n\n + s^10 (\n         2.5e-07\n        )\n"
        "\n Denominator:\n\n + s^-1 (\n         3 R1^12\n        )\n\n End:\n\n";
    // Its numerator is the polynomial of the z block above in the rational layout, so one expected
    // value serves both texts.
    const std::string rational =
        " Function:\n B( 2, 0; 1, 0) = v( 1, 0)/-i( 2, 0) for v( 2, 0)=0\n\n Function =\n  ((\n"
        "\n + s^0  * (\n         +1 *  R1   \n        )\n + s^1  * (\n         -2 *  C1    *  R2^2 \n"
        "         +1 *  L3   \n        )\n\n )/(\n\n        0\n\n ))\n\n\n End:\n\n";
    std::map<std::string, double> values = {{"R1", 2.0}, {"C1", 3.0}, {"R2", 5.0}, {"L3", 7.0}};
    cplx s(0.5, 1.0);
    // The s^1 group sums to -2*3*5^2 + 7 = -143, so the value is 2 - 143s, which is -69.5 - 143j
    // at s = 0.5 + j.
    cplx expected = 2.0 + s * (-2.0 * 3.0 * 25.0 + 7.0);

    ParsedOutput a = parse_results(normal);
    ASSERT_TRUE(a.error.empty()) << a.error;
    ASSERT_EQ(a.functions.size(), 2u);
    const ParsedFunction& z = a.functions[0];
    EXPECT_FALSE(z.scattering);
    EXPECT_EQ(z.letter, "z");
    EXPECT_EQ(z.quantity[1], "i");
    EXPECT_EQ(z.terminal[2][0], 2);
    EXPECT_LT(std::abs(evaluate_poly(z.numerator, s, values).value - expected), 1e-12);
    // A polynomial printed as a bare 0 is read as one without groups, not as a group holding a
    // zero term.
    EXPECT_TRUE(z.denominator.groups.empty());
    const ParsedFunction& sp = a.functions[1];
    EXPECT_TRUE(sp.scattering);
    EXPECT_EQ(sp.normalization, "Y0");
    ASSERT_EQ(sp.numerator.groups.size(), 1u);
    EXPECT_EQ(sp.numerator.groups[0].power, 10);
    EXPECT_EQ(sp.denominator.groups[0].power, -1);
    EXPECT_EQ(sp.denominator.groups[0].terms[0].factors[0].power, 12);

    ParsedOutput b = parse_results(rational);
    ASSERT_TRUE(b.error.empty()) << b.error;
    ASSERT_EQ(b.functions.size(), 1u);
    EXPECT_TRUE(b.functions[0].rational);
    EXPECT_EQ(b.functions[0].quantity[1], "-i");
    EXPECT_LT(std::abs(evaluate_poly(b.functions[0].numerator, s, values).value - expected), 1e-12);
    // With only R1 given, C1, R2 and L3 are all unknown; the one reported is the first in printed
    // order.
    PolyValue unknown = evaluate_poly(b.functions[0].numerator, s, {{"R1", 1.0}});
    EXPECT_EQ(unknown.missing, "C1");
}

TEST(ResultParser, RejectsLayoutFaults) {
    // The head and tail are well formed, so each faulty text differs from a valid result only in
    // the part placed between them.
    const std::string head = " Function:\n z( 2, 0; 1, 0) = v( 2, 0)/i( 1, 0) for i( 2, 0)=0\n\n Numerator:\n";
    const std::string tail = "\n Denominator:\n\n        0\n\n End:\n\n";
    const char* faulty[] = {
        "\n + s^0 (\n         1 R1   \n        )\n",      // power not padded to two columns
        "\n + s^0  (\n         1 R1\n        )\n",         // factor without its trailing blanks
        "\n + s^0  (\n         1 R1^2\n        )\n",       // one-digit power without its blank
        "\n + s^0  (\n        1 R1   \n        )\n",       // eight blanks before the value
        "\n + s^0  (\n        )\n",                        // group without terms
        "\n + s^0  (\n         +1 R1   \n        )\n",     // rational sign in the normal form
        "\n        0\n\n",                                 // extra line before the next header
    };
    for (const char* poly : faulty) EXPECT_FALSE(parse_results(head + poly + tail).error.empty()) << poly;
    // The counterpart to the loop: the same head and tail around a correct group must parse, which
    // shows that the rejections come from the middle part.
    EXPECT_TRUE(parse_results(head + "\n + s^0  (\n         1 R1^2 \n        )\n" + tail).error.empty());
    EXPECT_FALSE(parse_results(" Function:\n z( 2,0; 1, 0) = v( 2, 0)/i( 1, 0) for i( 2, 0)=0\n").error.empty());
}

// Hand-derived values for every kind of element, with the sign conventions stated in
// nodal_solver.h.
TEST(NodalSolver, AgreesWithHandDerivedParameters) {
    struct Hand {
        const char* netlist;
        const char* parameter;
        // A plain function pointer, so the lambdas in the table cannot capture anything; those for
        // resistive networks ignore s.
        cplx (*expected)(cplx s);  // NaN: the parameter is undefined
    };
    // r1 = 2, r2 = 3, r3 = 5, g/gm/u/b/rm/gy = 7, l1 = 0.5, l2 = 0.25, m1 = 0.3, rin = 2, rf = 9
    const Hand hand_cases[] = {
        {"r1 1 3 r2 3 2 r3 3 0 f 1 0 2 0", "z21", [](cplx) { return cplx(5.0); }},
        {"r1 1 3 r2 3 2 r3 3 0 f 1 0 2 0", "z11", [](cplx) { return cplx(7.0); }},
        {"r1 1 3 r2 3 2 r3 3 0 f 1 0 2 0", "y21", [](cplx) { return cplx(-5.0 / 31.0); }},
        {"r1 1 3 r2 3 2 r3 3 0 f 1 0 2 0", "B", [](cplx) { return cplx(31.0 / 5.0); }},
        {"x r1 1 3 r2 3 2 x r3 3 0 f 1 0 2 0", "z11", [](cplx) { return cplx(-7.0); }},
        {"rin 1 3 rf 2 3 o 2 0 0 3 f 1 0 2 0", "g21", [](cplx) { return cplx(-4.5); }},
        {"rin 1 3 rf 2 3 o 2 0 0 3 f 1 0 2 0", "z11", [](cplx) { return cplx(2.0); }},
        {"rin 1 3 rf 2 3 o 2 0 0 3 f 1 0 2 0", "y22", [](cplx) { return cplx(std::nan("")); }},
        {"r1 1 0 gm 2 0 1 0 r2 2 0 f 1 0 2 0", "z21", [](cplx) { return cplx(-42.0); }},
        {"r1 1 0 gm 2 0 1 0 r2 2 0 f 1 0 2 0", "y21", [](cplx) { return cplx(7.0); }},
        {"r1 1 0 x gm 2 0 1 0 r2 2 0 f 1 0 2 0", "z21", [](cplx) { return cplx(42.0); }},
        {"r1 1 0 u 2 0 1 0 r2 2 0 f 1 0 2 0", "g21", [](cplx) { return cplx(7.0); }},
        {"r1 1 0 u 2 0 1 0 r2 2 0 f 1 0 2 0", "z22", [](cplx) { return cplx(0.0); }},
        {"r1 1 3 b 2 0 3 0 r2 2 0 f 1 0 2 0", "z21", [](cplx) { return cplx(-21.0); }},
        {"r1 1 3 b 2 0 3 0 r2 2 0 f 1 0 2 0", "h21", [](cplx) { return cplx(7.0); }},
        {"r1 1 3 rm 2 0 3 0 r2 2 0 f 1 0 2 0", "z21", [](cplx) { return cplx(7.0); }},
        {"r1 1 3 rm 2 0 3 0 r2 2 0 f 1 0 2 0", "z11", [](cplx) { return cplx(2.0); }},
        {"r1 1 0 gy 1 0 2 0 r2 2 0 f 1 0 2 0", "y12", [](cplx) { return cplx(7.0); }},
        {"r1 1 0 gy 1 0 2 0 r2 2 0 f 1 0 2 0", "y21", [](cplx) { return cplx(-7.0); }},
        {"l1 1 3 m1 3 0 4 0 l2 2 4 f 1 0 2 0", "z11", [](cplx s) { return 0.5 * s; }},
        {"l1 1 3 m1 3 0 4 0 l2 2 4 f 1 0 2 0", "z12", [](cplx s) { return 0.3 * s; }},
        {"l1 1 3 x m1 3 0 4 0 l2 2 4 f 1 0 2 0", "z21", [](cplx s) { return -0.3 * s; }},
        {"l1 1 3 m1 3 0 4 0 l2 2 4 f 1 0 2 0", "z22", [](cplx s) { return 0.25 * s; }},
        {"g 1 0 v 2 c1 1 2 v 3 f 1 0 2 0", "y11", [](cplx s) { return 2.0 + 3.0 * s; }},
        {"g 1 0 v 2 c1 1 2 v 3 f 1 0 2 0", "y21", [](cplx s) { return -3.0 * s; }},
    };
    // One list serves all rows. For the T network z11 = 2 + 5 = 7, z22 = 3 + 5 = 8 and z21 = 5, so
    // y21 = -5 / (7*8 - 5*5) = -5/31. With gm, z21 = -7*2*3 = -42, and the inverting amplifier
    // gives g21 = -9/2.
    std::map<std::string, double> values = parse_values(
        "r1 2 r2 3 r3 5 gm 7 u 7 b 7 rm 7 gy 7 l1 0.5 l2 0.25 m1 0.3 rin 2 rf 9");
    for (const Hand& h : hand_cases) {
        NodalNetwork nw = nodal_read_netlist(h.netlist);
        ASSERT_TRUE(nw.error.empty()) << h.netlist << ": " << nw.error;
        // Copied afresh for each row so that values from one netlist's v entries do not carry over
        // into the next.
        std::map<std::string, double> all = values;
        for (const auto& [name, value] : nw.values) all[name] = value;
        for (const cplx& s : frequencies) {
            // The index is used unchecked, so a row's parameter must be one of the 24 names; -1
            // would read before the table.
            NodalResult r = nodal_parameter(nw, all, s, definition_of(definitions[definition_index(h.parameter)]));
            cplx want = h.expected(s);
            // Has to be tested before the status and value checks, as no number can be compared
            // with NaN. In the amplifier's y22 row, v1 = 0 forces v2 to 0 as well, so v2 cannot be
            // imposed and the system is singular.
            if (std::isnan(want.real())) {
                EXPECT_EQ(r.status, NODAL_SINGULAR) << h.netlist << " " << h.parameter;
                continue;
            }
            ASSERT_EQ(r.status, NODAL_OK) << h.netlist << " " << h.parameter;
            // The bound is relative for large values and absolute near zero: about 4.3e-11 for
            // -42, but still 1e-12 where the expected value is 0.
            EXPECT_LT(std::abs(r.value - want), 1e-12 * (1.0 + std::abs(want)))
                << h.netlist << " " << h.parameter << " at " << s << ": " << r.value << " vs " << want;
        }
    }
}

}  // namespace
