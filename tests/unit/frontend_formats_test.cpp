// Output formats read back by their real consumers: SymPy (sympy, expr, json),
// Maxima (maxima), KaTeX (latex, rendered strictly and evaluated from its own
// parse tree) and, where it is installed, Octave (matlab). Every value a consumer computes must equal the classic
// result of the engine at the same point, for symbolic results with names
// that clash with the target languages, for results with values substituted,
// cancelled and normalized, and for several netlists in one file. The JSON
// schema, the csv layout and the tables of numbers are checked against the
// classic results evaluated at s = j 2 pi f.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "report/formats.h"
#include "report/render.h"
#include "report_from_output.h"
#include "test_io.h"

namespace {

// The two text members are plain pointers, so the text must outlive the circuit: string literals
// do, and so do the static ladder text below and a local string kept alive around the analyse
// call. The four ports are the two node pairs of the input and the output, in the order of the
// netlist's f line.
struct Circuit {
    const char* file;
    const char* netlist;
    int ports[4];
    std::vector<std::pair<std::string, double>> values;
};

const Circuit INVERTING{"inverting.in", "rin 1 2\nrf 2 3\no 3 0 0 2\nf 1 0 3 0\np g21\nend\n", {1, 0, 3, 0}, {}};
const Circuit SALLEN_KEY{
    "sallen_key.in", "r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n", {1, 3, 2, 3}, {}};
const Circuit TWIN_TEE{
    "twin_tee.in",
    "r1 1 4\nr1 4 5\nr1 6 2\nr1 6 2\nc1 1 6\nc1 6 5\nc1 4 2\nc1 4 2\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n",
    {1, 3, 2, 3},
    {}};
// Element names that are words of the target languages: lambda and class
// (Python), re and zoo (SymPy's own names when text is parsed), und (a
// Maxima constant), z21 (the name of a result asked for).
const Circuit NAMES{"names.in",
                    "lambda 1 2\nclass 2 0\nre 2 0\nzoo 2 5\nr5 5 0\nf 1 0 5 0\np s11 p s21 p g21\nend\n",
                    {1, 0, 5, 0},
                    {}};
// Here z21 is both an element and a requested result, and und is an element name, so a renderer
// must keep three kinds of names apart: symbols, results and the words of the target language.
const Circuit CLASH{
    "clash.in", "z21 1 2\nund 3 0 2 0\nr2 2 0\nr3 3 4\nr4 4 0\nf 1 0 4 0\np z21 p g21\nend\n", {1, 0, 4, 0}, {}};
// Borrows the netlist pointer of SALLEN_KEY, which works because objects of one source file are
// initialized in the order of their definitions. With these values r1*r2*c1*c2 = 1.034e-09 and (r1
// + r2)*c2 + r1*c1*(1 - U) = 3.2e-05 - 2.35e-05 = 8.5e-06, the two coefficients that the layout
// test looks for.
const Circuit SALLEN_KEY_VALUES{"sallen_key_values.cir",
                                SALLEN_KEY.netlist,
                                {1, 3, 2, 3},
                                {{"r1", 10e3}, {"r2", 22e3}, {"c1", 4.7e-9}, {"c2", 1e-9}, {"U", 1.5}}};
// The numbers stand in the netlist text, after each v, and the values member stays empty. That is
// the other way for a result to be numeric, next to values attached to the report as in the
// circuit above.
const Circuit NUMERIC_Z11{
    "numeric_all_values.in",
    "c1 1 3 v 78.56\nc2 3 4 v 11.42\nc3 4 2 v 1.111\nr1 3 4 v 0.0268\nr2 4 2 v 0.03446\nf 1 2 3 4\np z11\nend\n",
    {1, 2, 3, 4},
    {}};
// The twin tee under names of its own, so that its values differ from the Sallen-Key's in one file.
const Circuit TWIN_TEE_VALUES{
    "twin_tee_values.cir",
    "rt 1 4\nrt 4 5\nrt 6 2\nrt 6 2\nct 1 6\nct 6 5\nct 4 2\nct 4 2\nUt 2 3 5 3\nf 1 3 2 3\np g21\nend\n",
    {1, 3, 2, 3},
    {{"rt", 1e3}, {"ct", 1e-6}, {"Ut", 0.75}}};

// An RC ladder of 8 sections: z21 has 987 terms, a result of the size that
// the sympy format writes as rows and KaTeX must typeset with its defaults.
const std::string RC_LADDER_8_TEXT = [] {
    std::string text;
    // Section k is a resistor from node k to k + 1 and a capacitor from node k + 1 to ground: "r1
    // 1 2", "c1 2 0" up to "r8 8 9", "c8 9 0". The last node is therefore 9, the output port on
    // the f line.
    for (int k = 1; k <= 8; ++k)
        text += "r" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(k + 1) + "\nc" +
                std::to_string(k) + " " + std::to_string(k + 1) + " 0\n";
    return text + "f 1 0 9 0\np z21\nend\n";
}();
// Keeps a pointer into RC_LADDER_8_TEXT, so that string must be defined before this line and must
// not be changed afterwards.
const Circuit RC_LADDER_8{"rc_ladder_8.in", RC_LADDER_8_TEXT.c_str(), {1, 0, 9, 0}, {}};

// Gives one report for each circuit, in the same order, which is what lets the tests index reports
// by circuit. It also checks that analysis leaves no diagnostics, so one found after rendering was
// added by rendering or by the test itself.
std::vector<NetlistReport> analyse(const std::vector<Circuit>& circuits) {
    std::vector<NetlistReport> reports;
    for (const Circuit& c : circuits) {
        reports.push_back(report_from_output(run_program(c.netlist), c.file, c.ports, c.values));
        EXPECT_FALSE(reports.back().results.empty()) << c.file;
        // The message indexes diagnostics[0] without a check of its own. That works because gtest
        // evaluates the streamed part only when the expectation fails, and then the list has an
        // entry.
        EXPECT_TRUE(reports.back().diagnostics.empty()) << c.file << ": " << reports.back().diagnostics[0].message;
    }
    return reports;
}

// A point: a value for every symbol (the netlists' own where they give one)
// and s.
struct Point {
    // Keyed by the engine's own symbol names, not by the identifiers a format may rename them to.
    // The readers below translate back before they look up a value, and at() throws for a name
    // that is not here.
    std::map<std::string, double> values;
    std::complex<double> s;
};

// Works in two passes over all reports. The given values go in first, so that a value given in any
// netlist holds for that name everywhere; only then does each remaining symbol get a made-up one.
// Swapping the passes would let a made-up value block a given one, since emplace keeps what is
// there.
Point point_for(const std::vector<NetlistReport>& reports, std::complex<double> s) {
    Point p{{}, s};
    for (const NetlistReport& r : reports)
        for (const auto& [name, value] : r.values) p.values.emplace(name, value);  // the first value of a name counts
    for (const NetlistReport& r : reports)
        for (const Result& res : r.results)
            for (const ResultPolynomial* poly : {&res.numerator, &res.denominator})
                for (const ResultTerm& t : poly->terms)
                    for (const ResultFactor& f : t.factors)
                        if (p.values.count(f.symbol) == 0) {
                            // The made-up value depends on the name alone, so a failure repeats
                            // from run to run. For "r1": 7*31 + 114 = 331, then 331*31 + 49 =
                            // 10310, remainder 310, value 0.5 + 0.62 = 1.12. Values are positive,
                            // and unsigned overflow on long names wraps in a defined way.
                            unsigned h = 7;
                            for (char c : f.symbol) h = h * 31 + static_cast<unsigned char>(c);
                            p.values[f.symbol] = 0.5 + static_cast<double>(h % 1000) / 500.0;  // 0.5 .. 2.5
                        }
    return p;
}

// Sums coef * s^power * the product of symbol^exponent over the terms; a polynomial without terms
// gives 0. Every symbol must have a value in the point, or at() throws.
std::complex<double> poly_value(const ResultPolynomial& p, const Point& at) {
    std::complex<double> v = 0.0;
    for (const ResultTerm& t : p.terms) {
        std::complex<double> term = t.coef * std::pow(at.s, t.power);
        for (const ResultFactor& f : t.factors) term *= std::pow(at.values.at(f.symbol), f.exponent);
        v += term;
    }
    return v;
}

// The engine's own (unfinished) ratio at the point.
std::vector<std::complex<double>> classic_values(const std::vector<NetlistReport>& reports, const Point& at) {
    // The order, netlist by netlist and result by result, is the contract with the consumers:
    // expect_values compares by position, not by name. The denominator must not be zero at the
    // chosen point.
    std::vector<std::complex<double>> values;
    for (const NetlistReport& r : reports)
        for (const Result& res : r.results)
            values.push_back(poly_value(res.numerator, at) / poly_value(res.denominator, at));
    return values;
}

std::string point_json(const Point& p) {
    nlohmann::json j;
    j["values"] = p.values;
    // Two bare numbers in braces become a JSON array, so s is sent as [re, im], for example
    // [0.3,0.7]. The scripts receive the whole object as one argument in single quotes.
    j["s"] = {p.s.real(), p.s.imag()};
    return j.dump();
}

// Takes the reports by reference because rendering can add diagnostics to them, which several
// tests read afterwards. A caller that needs the reports as they were must copy them first.
std::string rendered(std::vector<NetlistReport>& reports, const RenderOptions& options) {
    const std::vector<RenderedNetlist> netlists = render_prepare(reports, options);
    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    render_write(netlists, options, out);
    // The buffer and size of open_memstream are only up to date after a flush or close, so the
    // stream is closed before the text is copied. The buffer then belongs to the caller and is
    // freed here.
    std::fclose(out);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

// Returns the path of a new file with the given ending, or an empty string when the file cannot be
// made or not all of the text is written. The caller removes the file.
std::string write_temporary(const std::string& text, const std::string& suffix) {
    std::string name = testing::TempDir() + "kelvane_format_XXXXXX" + suffix;
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    // mkstemps overwrites the six X in place, hence the writable, zero-terminated copy of the
    // name. It needs the length of the suffix to find them, since they are not at the end.
    const int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return "";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok ? std::string(path.data()) : "";
}

// Standard error is merged into the result so that a consumer's complaint appears in the failure
// message. The exit status is dropped: a consumer that fails is noticed by its missing or surplus
// values.
std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "<cannot start " + command + ">";
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    pclose(pipe);
    return output;
}

bool have(const std::string& test_command) { return std::system((test_command + " > /dev/null 2>&1").c_str()) == 0; }

// Debian's python3 carries python3-sympy; another python3 on the path may not.
std::string python_with_sympy() {
    for (const char* python : {"/usr/bin/python3", "python3"})
        if (have(std::string(python) + " -c 'import sympy'")) return python;
    return "";
}

// Values printed as "re im" (after `skip` leading words) on the lines that start with `lead`.
std::vector<std::complex<double>> read_values(const std::string& output, const std::string& lead, int skip) {
    std::vector<std::complex<double>> values;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests only the start of the line. An empty lead matches every
        // line, so with it even a blank or an error line yields a value, and the count check in
        // expect_values then fails.
        if (line.rfind(lead, 0) != 0) continue;
        std::istringstream words(line.substr(lead.size()));
        std::string word, re, im;
        for (int k = 0; k < skip; ++k) words >> word;
        words >> re >> im;
        // strtod also reads inf and nan, and turns a word that is no number into 0. The line is
        // kept in each case, so the positions of the later values do not shift.
        values.push_back({std::strtod(re.c_str(), nullptr), std::strtod(im.c_str(), nullptr)});
    }
    return values;
}

void expect_values(const std::vector<std::complex<double>>& got, const std::vector<std::complex<double>>& want,
                   const std::string& output) {
    // A fatal assertion leaves only this function, so the caller goes on to its next scenario. It
    // must come first, because the loop indexes both lists by the length of the expected one.
    ASSERT_EQ(got.size(), want.size()) << output;
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_LE(std::abs(got[k] - want[k]), 1e-9 * std::abs(want[k]) + 1e-300)
            << "result " << k << ": consumer " << got[k] << ", classic " << want[k] << "\n"
            << output;
}

// Maxima: the file loaded as written, each assignment "id: ...;" evaluated
// with the symbols of its "/* symbols: id=name */" lines substituted.
std::vector<std::complex<double>> maxima_values(const std::string& path, const std::string& text, const Point& at,
                                                std::string* output) {
    // Collects what the file says about itself: which identifier stands for which engine name, and
    // which results it assigns. The script is built from these two lists, so a symbol missing from
    // the file's own comment stays symbolic and its value is not a number.
    std::map<std::string, std::string> ident_to_name;
    std::vector<std::string> results;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("/* symbols:", 0) == 0) {
            std::istringstream items(line.substr(11, line.size() - 11 - 3));
            std::string item;
            while (items >> item) {
                const size_t eq = item.find('=');
                // An item is either ident=name or one word that is both: "und_=und" maps und_ to
                // und, and "r2" maps r2 to itself.
                ident_to_name[item.substr(0, eq)] = eq == std::string::npos ? item : item.substr(eq + 1);
            }
        } else if (!line.empty() && line.rfind("/*", 0) != 0) {
            // Any other line that is neither blank nor a comment counts as an assignment, and its
            // name is the text before the first colon. This relies on each assignment being on one
            // line; a continuation line would be taken for a further result.
            results.push_back(line.substr(0, line.find(':')));
        }
    }
    char number[64];
    std::string subst = "[";
    for (const auto& [ident, name] : ident_to_name) {
        // 17 significant digits bring back the same double when Maxima reads the number, so the
        // transfer adds no error to the comparison.
        std::snprintf(number, sizeof number, "%.17g", at.values.at(name));
        subst += ident + "=" + number + ",";
    }
    // s comes last and closes the list, which is why each entry before it may end in a comma. The
    // doubled percent sign prints as one and gives %i, Maxima's imaginary unit. At 24 characters
    // for the longest number the text takes 60 bytes with its terminator, so it fits.
    std::snprintf(number, sizeof number, "s=(%.17g)+(%.17g)*%%i]", at.s.real(), at.s.imag());
    subst += number;
    // display2d must be off before the values are printed, since Maxima's two-dimensional display
    // can spread a value over several lines, while read_values expects "value re im" on one.
    std::string script = "batchload(\"" + path + "\")$\ndisplay2d: false$\n";
    for (const std::string& r : results)
        script += "v: float(rectform(subst(" + subst + ", " + r + ")))$\nprint(\"value\", realpart(v), imagpart(v))$\n";
    const std::string batch = write_temporary(script, ".mac");
    *output = command_output("timeout 120 maxima --very-quiet --batch=" + batch);
    unlink(batch.c_str());
    return read_values(*output, "value ", 0);
}

struct Scenario {
    const char* label;
    // More than one circuit here means several netlists rendered into one file, where results with
    // the same name need different identifiers.
    std::vector<Circuit> circuits;
    FinishOptions finish;
    std::complex<double> s;
    bool large = false;  // minutes in a consumer that builds its expressions term by term
};

// Each s suits the size of its values, so that every term counts. With the Sallen-Key values and
// |s| near 7616, the terms 8.5e-06*s and 1.034e-09*s^2 are about 0.065 and 0.060 beside 1, far
// above the tolerance of 1e-9. The finish options may rewrite a ratio but must not change its
// value, as all scenarios are compared with the unfinished one.
const Scenario SCENARIOS[] = {
    {"symbolic, several netlists, names that clash", {INVERTING, SALLEN_KEY, TWIN_TEE, NAMES, CLASH}, {}, {0.3, 0.7}},
    {"values substituted and cancelled",
     {SALLEN_KEY_VALUES, NUMERIC_Z11, TWIN_TEE_VALUES},
     {true, true, false},
     {3e3, 7e3}},
    {"values, normalize dc", {SALLEN_KEY_VALUES, NUMERIC_Z11}, {true, false, true}, {3e3, 7e3}},
    {"one netlist", {SALLEN_KEY}, {}, {0.3, 0.7}},
    {"a mid-size result", {RC_LADDER_8}, {}, {0.3, 0.7}, true},
};

TEST(FormatConsumers, SympyReadsSympyExprAndJson) {
    const std::string python = python_with_sympy();
    if (python.empty()) GTEST_SKIP() << "python3 with SymPy (Debian python3-sympy) is not installed";
    const std::string script = KELVANE_SOURCE_DIR "/tests/consumers/sympy_values.py";
    for (const Scenario& sc : SCENARIOS) {
        SCOPED_TRACE(sc.label);
        std::vector<NetlistReport> reports = analyse(sc.circuits);
        const Point at = point_for(reports, sc.s);
        // Computed before any rendering and shared by the three formats, so each of them is held
        // to the same numbers.
        const std::vector<std::complex<double>> want = classic_values(reports, at);
        for (const auto& [kind, format] :
             {std::pair{"sympy", FORMAT_SYMPY}, std::pair{"expr", FORMAT_EXPR}, std::pair{"json", FORMAT_JSON}}) {
            SCOPED_TRACE(kind);
            RenderOptions options;
            options.format = format;
            options.finish = sc.finish;
            // Each format starts from the analysed reports, not from what the previous rendering
            // left in them.
            std::vector<NetlistReport> copy = reports;
            const std::string text = rendered(copy, options);
            const std::string path = write_temporary(text, ".txt");
            const std::string output =
                command_output(python + " '" + script + "' " + kind + " '" + path + "' '" + point_json(at) + "'");
            unlink(path.c_str());
            expect_values(read_values(output, "", 0), want, text + "\n" + output);
        }
    }
}

// Every scenario rendered in one format, written to a file that a consumer
// reads (`values` runs it), and its values compared with the engine's.
using ConsumerValues = std::vector<std::complex<double>> (*)(const std::string& path, const std::string& text,
                                                             const Point& at, std::string* output);
// Passing false for the last parameter leaves out the scenarios marked large. The remaining ones
// still cover symbolic, valued and multi-netlist files.
void expect_consumer_reads(OutputFormat format, const char* extension, ConsumerValues values, bool large = true) {
    for (const Scenario& sc : SCENARIOS) {
        if (sc.large && !large) continue;
        SCOPED_TRACE(sc.label);
        std::vector<NetlistReport> reports = analyse(sc.circuits);
        const Point at = point_for(reports, sc.s);
        RenderOptions options;
        options.format = format;
        options.finish = sc.finish;
        const std::string text = rendered(reports, options);
        const std::string path = write_temporary(text, extension);
        std::string output;
        const std::vector<std::complex<double>> got = values(path, text, at, &output);
        unlink(path.c_str());
        expect_values(got, classic_values(reports, at), text + "\n" + output);
    }
}

TEST(FormatConsumers, MaximaReadsMaxima) {
    if (!have("command -v maxima")) GTEST_SKIP() << "maxima (Debian maxima) is not installed";
    expect_consumer_reads(FORMAT_MAXIMA, ".mac", maxima_values);
}

TEST(FormatConsumers, KatexRendersAndReadsLatex) {
    const std::string katex_dir = KELVANE_SOURCE_DIR "/tests/katex";
    if (!have("command -v node") || !have("test -d '" + katex_dir + "/node_modules/katex'"))
        GTEST_SKIP() << "node and KaTeX are needed: Debian nodejs, then npm ci in tests/katex";
    for (const Scenario& sc : SCENARIOS) {
        SCOPED_TRACE(sc.label);
        std::vector<NetlistReport> reports = analyse(sc.circuits);
        const Point at = point_for(reports, sc.s);
        RenderOptions options;
        options.format = FORMAT_LATEX;
        options.finish = sc.finish;
        const std::string text = rendered(reports, options);
        const std::string path = write_temporary(text, ".tex");
        const std::string output =
            command_output("node '" + katex_dir + "/evaluate.js' '" + path + "' '" + point_json(at) + "'");
        unlink(path.c_str());
        // An error report fails the test even if the values could still be read, and this check
        // comes first so that the cause is shown before a difference in values.
        EXPECT_EQ(output.find("error"), std::string::npos) << output;
        expect_values(read_values(output, "", 2), classic_values(reports, at), text + "\n" + output);
    }
}

// Octave: the file run as written; a symbolic result evaluated by subs with
// the symbols of its "% symbols:" lines, a numeric one from its coefficient
// vectors by polyval.
std::vector<std::complex<double>> octave_values(const std::string& path, const std::string& text, const Point& at,
                                                std::string* output) {
    std::map<std::string, std::string> ident_to_name;
    std::vector<std::string> results;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("% symbols:", 0) == 0) {
            // "% symbols:" has 10 characters, and unlike in Maxima there is no closing mark to cut
            // off, as the comment ends with the line.
            std::istringstream items(line.substr(10));
            std::string item;
            while (items >> item) {
                const size_t eq = item.find('=');
                ident_to_name[item.substr(0, eq)] = eq == std::string::npos ? item : item.substr(eq + 1);
            }
        } else if (line.rfind("% ", 0) == 0 && line.find(": ") != std::string::npos &&
                   line.find(' ', 2) == line.find(": ") + 1) {
            // Only a comment whose first word ends in a colon names a result. In "% g21:
            // v(2,3)/v(1,3)" the colon is at 5 and the first space after position 2 is at 6, so
            // the name is characters 2 to 4. In "% a note: text" the first space comes before the
            // colon and the line is passed over.
            results.push_back(line.substr(2, line.find(": ") - 2));
        }
    }
    // Larger than the buffer in maxima_values: the line that sets S can take 66 bytes with its
    // terminator.
    char number[96];
    std::snprintf(number, sizeof number, "S = complex(%.17g, %.17g);\n", at.s.real(), at.s.imag());
    std::string script = "run('" + path + "');\n" + number;
    // Two cell lists that must stay in step, since subs pairs them by position: "{s, U, r1}" with
    // "{S, 1.104, 1.12}". Starting both with s avoids a special case for the first comma. Capital
    // S holds the number, so the symbolic s of the file is not overwritten.
    std::string syms = "{s", vals = "{S";
    for (const auto& [ident, name] : ident_to_name) {
        std::snprintf(number, sizeof number, "%.17g", at.values.at(name));
        syms += ", " + ident;
        vals += ", " + std::string(number);
    }
    syms += "}";
    vals += "}";
    // The generated test chooses the branch inside Octave. A numeric file declares no symbols, so
    // s does not exist there and only the polyval branch can run; the subs branch is for results
    // of class sym.
    for (const std::string& r : results)
        script += "if exist('" + r + "_num', 'var') && ~isa(" + r + ", 'sym'), v = polyval(" + r +
                  "_num, S) / polyval(" + r + "_den, S); else, v = double(subs(" + r + ", " + syms + ", " + vals +
                  ")); end\nprintf('value %.17g %.17g\\n', real(v), imag(v));\n";
    const std::string file = write_temporary(script, ".m");
    *output = command_output("timeout 300 octave --no-gui --quiet --no-window-system '" + file + "'");
    unlink(file.c_str());
    return read_values(*output, "value ", 0);
}

TEST(FormatConsumers, OctaveReadsMatlab) {
    // The second probe really loads the symbolic package, because Octave can be installed without
    // it.
    if (!have("command -v octave") || !have("octave --no-gui --quiet --eval \"pkg load symbolic\""))
        GTEST_SKIP() << "octave with its symbolic package (Debian octave, octave-symbolic) is not installed";
    // Octave's symbolic package converts every term through Python: a
    // mid-size result takes it minutes.
    expect_consumer_reads(FORMAT_MATLAB, ".m", octave_values, false);
}

// Sizes: a sympy polynomial of 500 terms or more is written as rows (its
// values are checked by the consumers above); a result of more than 2000
// terms is not typeset, and latex says so in its place and on the report.
TEST(FormatLayout, LargeResults) {
    std::vector<NetlistReport> mid = analyse({RC_LADDER_8});
    RenderOptions options;
    options.format = FORMAT_SYMPY;
    const std::string sympy = rendered(mid, options);
    // The numerator is 1, so only the denominator is written as rows, with its symbols listed once
    // at the front.
    EXPECT_NE(sympy.find("z21 = _ratio(1, _poly((c1, c2, "), std::string::npos) << sympy.substr(0, 2000);
    std::vector<NetlistReport> small = analyse({SALLEN_KEY});
    EXPECT_EQ(rendered(small, options).find("_poly"), std::string::npos) << "small results stay readable";

    std::string ladder_10;
    for (int k = 1; k <= 10; ++k)
        ladder_10 += "r" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(k + 1) + "\nc" +
                     std::to_string(k) + " " + std::to_string(k + 1) + " 0\n";
    ladder_10 += "f 1 0 11 0\np z21\nend\n";
    // ladder_10 is a named string because the circuit holds only a pointer to its text, which must
    // stay valid while analyse runs.
    std::vector<NetlistReport> large = analyse({{"rc_ladder_10.in", ladder_10.c_str(), {1, 0, 11, 0}, {}}});
    options.format = FORMAT_LATEX;
    const std::string latex = rendered(large, options);
    // 6766 is the numerator's single term plus 6765 in the denominator, one for each spanning tree
    // of the ten capacitors to ground and the resistors r2 to r10 between them. r1 carries the
    // whole port current and does not enter z21.
    EXPECT_NE(latex.find("z_{21} &= \\text{6766 terms, too many to typeset"), std::string::npos) << latex;
    ASSERT_EQ(large[0].diagnostics.size(), 1u);
    EXPECT_EQ(large[0].diagnostics[0].code, DC_REPORT_TOO_LARGE_TO_TYPESET);
    EXPECT_EQ(large[0].diagnostics[0].severity, SEVERITY_WARNING);
}

// The lines a reader sees, for the cases that show a rule of the formats.
TEST(FormatLayout, NamesSignsAndNumbersAsWritten) {
    std::vector<NetlistReport> one = analyse({INVERTING});
    RenderOptions options;
    options.format = FORMAT_EXPR;
    EXPECT_NE(rendered(one, options).find("\ng21 = (-rf)/(rin)  # v(3,0)/v(1,0) for i(3,0)=0\n"), std::string::npos)
        << rendered(one, options);
    options.format = FORMAT_MAXIMA;
    EXPECT_NE(rendered(one, options).find("\ng21: (-rf)/(rin);\n"), std::string::npos);
    options.format = FORMAT_LATEX;
    EXPECT_NE(rendered(one, options)
                  .find("g_{21} &= \\frac{-\\mathrm{rf}}{\\mathrm{rin}} && \\text{v(3,0)/v(1,0) for i(3,0)=0}"),
              std::string::npos)
        << rendered(one, options);

    // Values substituted exactly: 10e3 * 4.7e-9 etc. print as the decimals they are.
    std::vector<NetlistReport> valued = analyse({SALLEN_KEY_VALUES});
    options.format = FORMAT_EXPR;
    options.finish.values = true;
    EXPECT_NE(rendered(valued, options).find("g21 = (1.5)/(1 + 8.5e-06*s + 1.034e-09*s^2)"), std::string::npos)
        << rendered(valued, options);
    options.format = FORMAT_MATLAB;
    const std::string matlab = rendered(valued, options);
    // Coefficients run from the highest power down, as polyval expects, the reverse of the
    // ascending order in the expr line above.
    EXPECT_NE(matlab.find("g21_num = [1.5];\ng21_den = [1.034e-09 8.5e-06 1];\n"), std::string::npos) << matlab;
    EXPECT_EQ(matlab.find("syms"), std::string::npos) << "numeric results need no symbolic package";

    // Several netlists: suffixes; clashing names get an underscore in each language.
    std::vector<NetlistReport> two = analyse({INVERTING, CLASH});
    // Clears finish.values, set for the valued circuit, before the symbolic circuits are rendered.
    options = {};
    options.format = FORMAT_MAXIMA;
    const std::string maxima = rendered(two, options);
    // z21 keeps its name as a symbol here, since the suffix already makes the result z21_2 a
    // different identifier; only und, a Maxima word, is renamed. The suffix is the netlist's
    // position in the file, counted from 1.
    EXPECT_NE(maxima.find("/* symbols: und_=und r2 r4 z21 r3 */"), std::string::npos) << maxima;
    EXPECT_NE(maxima.find("\ng21_1: "), std::string::npos);
    EXPECT_NE(maxima.find("\nz21_2: "), std::string::npos);
    std::vector<NetlistReport> clash = analyse({CLASH});
    options.format = FORMAT_SYMPY;
    const std::string sympy = rendered(clash, options);
    // With one netlist there is no suffix, so result and symbol would both be z21. The result
    // gives way and the symbol keeps its name.
    EXPECT_NE(sympy.find("\nz21_ = "), std::string::npos) << "the result must not overwrite the symbol z21\n" << sympy;
    EXPECT_NE(sympy.find("z21 = sp.Symbol('z21')"), std::string::npos);

    // A parameter that does not exist (zero denominator) is said so, never divided by zero.
    std::vector<NetlistReport> series =
        analyse({{"series.in", "r1 1 2\nf 1 0 2 0\np z11 p y21\nend\n", {1, 0, 2, 0}, {}}});
    options.format = FORMAT_MAXIMA;
    const std::string open_port = rendered(series, options);
    // With the output open no current can flow through r1, so i(1,0) is zero and z11 has no value.
    // The comment takes the place of an assignment, while y21 = -1/r1 in the same file is still
    // written.
    EXPECT_NE(
        open_port.find(
            "/* z11: v(1,0)/i(1,0) for i(2,0)=0 */\n/* does not exist for this network (its denominator is zero) */\n"),
        std::string::npos)
        << open_port;
    EXPECT_NE(open_port.find("\ny21: (-1)/(r1);\n"), std::string::npos) << open_port;
}

TEST(FormatJson, SchemaAndNumbersAtFrequencies) {
    std::vector<NetlistReport> reports = analyse({SALLEN_KEY_VALUES, NAMES});
    // A quote, a tab and a control character each need escaping in JSON; the parser would reject
    // the raw control character.
    reports[0].title = "Sallen-Key \"lowpass\"\t\x01";
    reports[0].diagnostics.push_back(
        {DC_SPICE_PARASITIC_IGNORED, SEVERITY_WARNING, "sallen_key_values.cir", 3, 7, {}, "a \\ warning", "a hint"});
    reports[0].values.push_back({"c1", 1.0});  // a later value of a name does not count
    RenderOptions options;
    options.format = FORMAT_JSON;
    options.at_hz = {10.0, 1234.5, 1e5};
    options.poles_zeros = true;
    // Taken after the edits above and before rendering, so the expected numbers come from reports
    // that rendering has not touched.
    const std::vector<NetlistReport> original = reports;
    const std::string text = rendered(reports, options);
    const nlohmann::json j = nlohmann::json::parse(text);  // throws on anything that is not JSON

    ASSERT_EQ(j["kelvane"], "47a");
    ASSERT_EQ(j["netlists"].size(), 2u);
    const nlohmann::json& first = j["netlists"][0];
    for (const char* key : {"title", "ports", "values", "results", "diagnostics"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(first["title"], "Sallen-Key \"lowpass\"\t\x01");
    EXPECT_TRUE(j["netlists"][1]["title"].is_null());
    EXPECT_EQ(first["ports"], nlohmann::json::parse(R"([["1","3"],["2","3"]])"));
    EXPECT_EQ(first["values"]["c1"].get<double>(), 4.7e-9);
    const nlohmann::json& d = first["diagnostics"][0];
    EXPECT_EQ(d["severity"], "warning");
    EXPECT_EQ(d["line"], 3);
    EXPECT_EQ(d["message"], "a \\ warning");

    // Terms: symbolic (values not substituted), reading back to the engine's ratio.
    const nlohmann::json& g21 = first["results"][0];
    EXPECT_EQ(g21["name"], "g21");
    EXPECT_EQ(g21["definition"], "v(2,3)/v(1,3) for i(2,3)=0");
    for (const nlohmann::json& term : g21["denominator"]) {
        EXPECT_EQ(term.size(), 3u);
        EXPECT_TRUE(term["s"].is_number_integer());
        EXPECT_TRUE(term["coef"].is_number());
        EXPECT_TRUE(term["symbols"].is_object());
    }
    // The gain U appears once with exponent 1 and no power of s, although the report carries the
    // value 1.5 for it: the terms stay symbolic and only the responses use the values.
    EXPECT_EQ(g21["numerator"], nlohmann::json::parse(R"([{"s": 0, "coef": 1, "symbols": {"U": 1}}])"));

    // Responses at the frequencies against the engine's ratio at s = j 2 pi f.
    const Point base = point_for(original, 0.0);
    ASSERT_EQ(g21["at"].size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const nlohmann::json& p = g21["at"][k];
        Point at = base;
        at.s = {0.0, 2.0 * std::numbers::pi * options.at_hz[k]};
        const std::complex<double> want = classic_values({original[0]}, at)[0];
        const std::complex<double> got{p["re"].get<double>(), p["im"].get<double>()};
        EXPECT_EQ(p["freq_hz"].get<double>(), options.at_hz[k]);
        // Tighter than the 1e-9 used for the consumers, because here the numbers come straight
        // from the renderer.
        EXPECT_LE(std::abs(got - want), 1e-12 * std::abs(want));
        EXPECT_NEAR(p["db"].get<double>(), 20.0 * std::log10(std::abs(want)), 1e-9);
        EXPECT_NEAR(p["deg"].get<double>(), std::arg(want) * 180.0 / std::numbers::pi, 1e-9);
    }
    // The denominator is of second order in s and the numerator is constant, hence two poles and
    // no zeros.
    EXPECT_EQ(g21["poles"].size(), 2u);
    EXPECT_EQ(g21["zeros"].size(), 0u);

    // Scattering results carry their reference; results without values carry no numbers, and say why.
    const nlohmann::json& second = j["netlists"][1];
    // Results do not follow the order of the requests: the netlist asks for s11, s21 and g21, yet
    // g21 is at index 0 and s11 at index 1.
    const nlohmann::json& s11 = second["results"][1];
    EXPECT_EQ(s11["name"], "s11");
    EXPECT_EQ(s11["reference_mode"], "Y0");
    EXPECT_EQ(s11["references"], nlohmann::json::parse(R"(["Y0","Y0"])"));
    EXPECT_FALSE(s11.contains("at"));
    EXPECT_FALSE(second["results"][0].contains("reference_mode")) << "g21 is no scattering parameter";
    bool said = false;
    // The reason is looked for on the report itself, where rendering adds it; this netlist has no
    // values, so its responses cannot be computed.
    for (const Diagnostic& diag : reports[1].diagnostics) said = said || diag.code == DC_REPORT_NUMBERS_NEED_VALUES;
    EXPECT_TRUE(said) << second["diagnostics"].dump();
}

TEST(FormatNumbers, CsvAndTablesAgreeWithTheClassicResult) {
    std::vector<NetlistReport> reports = analyse({SALLEN_KEY_VALUES, NUMERIC_Z11});
    const std::vector<NetlistReport> original = reports;
    RenderOptions options;
    options.format = FORMAT_CSV;
    options.sweep = true;
    options.sweep_start_hz = 10.0;
    options.sweep_stop_hz = 1e5;
    // Nine points over the four decades from 10 Hz to 100 kHz make eight steps of half a decade.
    // Row 3, counted from 0, is at 10 * 10^1.5, about 316.2 Hz.
    options.sweep_points = 9;
    const std::string csv = rendered(reports, options);
    std::istringstream in(csv);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "freq_hz,g21_1_re,g21_1_im,g21_1_db,g21_1_deg,z11_2_re,z11_2_im,z11_2_db,z11_2_deg");
    const Point base = point_for(original, 0.0);
    std::string row;
    int rows = 0;
    while (std::getline(in, row)) {
        std::vector<double> cells;
        std::istringstream cell_in(row);
        std::string cell;
        while (std::getline(cell_in, cell, ',')) cells.push_back(std::strtod(cell.c_str(), nullptr));
        // One frequency and four columns for each of two results. Result k starts at column 1 +
        // 4*k, so z11 has its real part in column 5 and its imaginary part in column 6.
        ASSERT_EQ(cells.size(), 9u) << row;
        EXPECT_NEAR(cells[0], 10.0 * std::pow(10.0, rows * 0.5), 1e-9 * cells[0]);
        Point at = base;
        // Uses the frequency as printed in the row, so rounding in that column cannot count as an
        // error of the response.
        at.s = {0.0, 2.0 * std::numbers::pi * cells[0]};
        const std::vector<std::complex<double>> want = classic_values(original, at);
        for (size_t k = 0; k < 2; ++k) {
            const std::complex<double> got{cells[1 + 4 * k], cells[2 + 4 * k]};
            EXPECT_LE(std::abs(got - want[k]), 1e-12 * std::abs(want[k])) << row;
            EXPECT_NEAR(cells[3 + 4 * k], 20.0 * std::log10(std::abs(want[k])), 1e-9);
        }
        ++rows;
    }
    // Without this count, a table with too few rows, or none, would pass the loop above.
    EXPECT_EQ(rows, 9);

    // The text table: at least 9 significant digits of the same numbers.
    options.format = FORMAT_TEXT;
    options.sweep = false;
    options.at_hz = {1234.5};
    std::vector<NetlistReport> again = original;
    const std::string table = rendered(again, options);
    Point at = base;
    at.s = {0.0, 2.0 * std::numbers::pi * 1234.5};
    const std::complex<double> want = classic_values({original[0]}, at)[0];
    std::vector<std::complex<double>> rows_read;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        double f = 0.0, re = 0.0, im = 0.0;
        // Headings and other text fail to read as three numbers and are passed over; the frequency
        // must also read back as exactly 1234.5. Two rows are expected, one for each circuit's
        // result, and the first is compared with g21.
        if (words >> f >> re >> im && f == 1234.5) rows_read.push_back({re, im});
    }
    ASSERT_EQ(rows_read.size(), 2u) << table;
    EXPECT_LE(std::abs(rows_read[0] - want), 1e-9 * std::abs(want)) << table;
}

TEST(FormatNumbers, NumbersWithoutValuesAreAnError) {
    std::vector<NetlistReport> reports = analyse({SALLEN_KEY});
    RenderOptions options;
    options.format = FORMAT_CSV;
    options.at_hz = {100.0};
    FILE* sink = std::fopen("/dev/null", "w");
    // Calls the full entry point instead of the rendered helper, because the return value is under
    // test: 1 when numbers are asked for and symbols have no value.
    EXPECT_EQ(render_reports(reports, options, sink), 1);
    std::fclose(sink);
    ASSERT_FALSE(reports[0].diagnostics.empty());
    const Diagnostic& d = reports[0].diagnostics.back();
    EXPECT_EQ(d.code, DC_REPORT_NUMBERS_NEED_VALUES);
    EXPECT_EQ(d.severity, SEVERITY_ERROR);
    // The symbols it concerns are data; the words are the table's, as users read them.
    ASSERT_EQ(d.args.size(), 2u);
    // The order of the names is part of the expectation, and the message below lists them in the
    // same order. std::get throws if the argument holds another type than a list of strings.
    EXPECT_EQ(std::get<std::vector<std::string>>(d.args[1].value),
              (std::vector<std::string>{"U", "r1", "c1", "c2", "r2"}));
    EXPECT_EQ(d.message, "g21: numbers need a value for every symbol; no value for U, r1, c1, c2, r2");
}

TEST(FormatText, ShortestDecimalsAndUtf8) {
    EXPECT_EQ(format_shortest(0.1), "0.1");
    EXPECT_EQ(format_shortest(1.0 / 3.0), "0.3333333333333333");
    EXPECT_EQ(format_shortest(2200.0), "2200");
    EXPECT_EQ(format_shortest(-1e-6), "-1e-06");
    // This sum is not the double nearest to 0.3 and needs 17 digits, so the test is an exact round
    // trip; a shorter text would read back as a neighbouring double.
    EXPECT_EQ(std::strtod(format_shortest(0.1 + 0.2).c_str(), nullptr), 0.1 + 0.2);
    // The two-byte é is valid and stays. The byte ff cannot occur in UTF-8 and becomes U+FFFD, the
    // three bytes ef bf bd, while the text around it is kept.
    EXPECT_EQ(format_utf8("ok \xc3\xa9 \xff end"), "ok \xc3\xa9 \xef\xbf\xbd end");
    // Digits at the end become a subscript, and a stem of several letters is set upright so that
    // it does not read as a product. In X1.r_b the digit is not at the end, so there is no
    // subscript, and the underscore is escaped.
    EXPECT_EQ(format_latex_symbol("r1"), "r_{1}");
    EXPECT_EQ(format_latex_symbol("gm12"), "\\mathrm{gm}_{12}");
    EXPECT_EQ(format_latex_symbol("X1.r_b"), "\\mathrm{X1.r\\_b}");
}

}  // namespace
