// SPICE decks against the nodal solver: every element and syntax form the
// reader knows, exports in the styles of the common schematic tools,
// subcircuits, and ports by portnum, by inference and by option.
//
// Each deck is read by the front end in this process; its printed results
// are parsed and evaluated with the values the reader took from the deck
// (the report's values), at three complex frequencies. The reference is the
// nodal solver on a native netlist written by hand for the same circuit,
// with the values written out by hand: so both the translation (topology,
// orientation, sensing chains, couplings) and the reading of the values
// (suffixes, parameters, expressions, k*sqrt(L1*L2)) answer to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>

#include "cli_run.h"
#include "cli/options.h"
#include "cli/front_end.h"
#include "nodal_solver.h"
#include "parameter_definitions.h"
#include "result_parser.h"
#include "test_io.h"

namespace {

// Checks a table of decks with one parameterized test, each row feeding two separate paths. File
// name, deck, arguments and parameters go through run_deck, which returns the structured reports
// and the printed text, while the native netlist and its values go to the nodal solver. The test
// body then pairs results with requested parameters by position. Symbol names may differ between
// the paths, because each is evaluated with its own value map.
struct DeckCase {
    const char* name;
    const char* file_name;       // its extension picks the language
    const char* deck;
    std::vector<std::string> args;  // before the file
    // Separated by commas without spaces, because split() keeps blanks as part of a name.
    const char* parameters;      // -p, in catalogue order
    // Nodes are renumbered by hand and the f entry lists port 1's pair, then port 2's: "f 1 0 8 0"
    // puts port 2 across nodes 8 and 0.
    const char* native;          // the same circuit as a native netlist, with its f entry
    const char* native_values;   // "name value ..." for the native netlist
    // These are the reader's symbols, so a source can be G1 here and gmG1 in the native values.
    const char* expected_values; // "symbol value ..." the report must hold (a subset)
};

// Native values are worked out from the deck. In the transformer, mK1 is 0.9 * sqrt(1m * 4m) =
// 0.0018. In the two sections, X2 passes r = 2 * 1k, so its R1 is 2000 and its R2, r/2, is 1000.
// With m=2 the 1e3 resistor counts as two in parallel, 500. Where F1 and H1 both sense Vs, the
// extra node 9 splits the branch from 4 to 5, so that each senses the same current on a piece of
// its own.
const DeckCase deck_cases[] = {
    {"rc_ports_inferred", "rc.cir",
     "RC lowpass\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 10n\n.ac dec 10 1 1meg\n.print ac vdb(out)\n.end\n",
     {}, "g21,y21,z11", "R1 1 2\nC1 2 0\nf 1 0 2 0\n", "R1 1000 C1 1e-8", "R1 1000 C1 1e-8"},
    {"controlled_sources_and_sensing_chain", "cs.cir",
     "controlled sources\n"
     "V1 1 0 ac 1 portnum 1\nR1 1 2 1k\nR7 2 0 3.3k\nG1 3 0 2 0 2m\nR2 3 0 5k\nE1 4 0 3 0 3\n"
     "Vs 4 5 0\nR3 5 0 2k\nF1 6 0 Vs 4\nR4 6 0 1k\nH1 7 0 Vs 500\nR5 7 8 1k\nR6 8 0 3k\n"
     "V2 8 0 portnum 2\n.end\n",
     {}, "g21,y11,y22,z21",
     "R1 1 2\nR7 2 0\ngmG1 3 0 2 0\nR2 3 0\nuE1 4 0 3 0\nR3 5 0\nbF1 6 0 4 9\nR4 6 0\nrmH1 7 0 9 5\n"
     "R5 7 8\nR6 8 0\nf 1 0 8 0\n",
     "R1 1000 R7 3300 gmG1 0.002 R2 5000 uE1 3 R3 2000 bF1 4 R4 1000 rmH1 500 R5 1000 R6 3000",
     "G1 0.002 E1 3 F1 4 rH1 500 Z0 50"},
    {"transformer_coupling", "xfmr.sp",
     "transformer\nV1 1 0 ac 1 portnum 1 z0 75\nR1 1 2 10\nL1 2 0 1m\nL2 3 0 4m\nK1 L1 L2 0.9\n"
     "R2 3 0 100\nV2 3 0 portnum 2 z0 75\n.end\n",
     {}, "g21,z11,z21,z22",
     "R1 1 2\nL1 2 9\nmK1 9 0 10 0\nL2 3 10\nR2 3 0\nf 1 0 3 0\n",
     "R1 10 L1 0.001 mK1 0.0018 L2 0.004 R2 100", "mK1 0.0018 L1 0.001 L2 0.004 Z0 75"},
    {"subcircuits_parameters_expressions", "sections.cir",
     "two sections\n.param rbase=1k\n.subckt section a b params: r=1k c=1n\nR1 a mid {r}\nR2 mid b {r/2}\n"
     "C1 b 0 {c}\n.ends section\nX1 1 2 section\nX2 2 3 section r={2*rbase} c=2n\nV1 1 0 ac 1\n"
     ".print ac v(3)\n.end\n",
     {}, "g21,z22",
     "R1_X1 1 11\nR2_X1 11 2\nC1_X1 2 0\nR1_X2 2 12\nR2_X2 12 3\nC1_X2 3 0\nf 1 0 3 0\n",
     "R1_X1 1000 R2_X1 500 C1_X1 1e-9 R1_X2 2000 R2_X2 1000 C1_X2 2e-9",
     "R1_X1 1000 R2_X2 1000 C1_X2 2e-9"},
    {"nested_subcircuits", "nested.cir",
     "nested\n.subckt leg a b\nR1 a b 2k\n.ends\n.subckt pair x y\nXa x m leg\nXb m y leg\nC1 m 0 1n\n.ends\n"
     "X1 in out pair\nR9 out 0 1k\nV1 in 0 ac 1\n.print ac v(out)\n.end\n",
     {}, "g21",
     "R1_X1_Xa 1 5\nR1_X1_Xb 5 2\nC1_X1 5 0\nR9 2 0\nf 1 0 2 0\n",
     "R1_X1_Xa 2000 R1_X1_Xb 2000 C1_X1 1e-9 R9 1000", "R1_X1_Xa 2000"},
    {"kicad_export", "kicad.cir",
     ".title KiCad schematic\n.include \"/usr/share/kicad/models/lm358.lib\"\n"
     "R1 /in Net-(R1-Pad2) 10k\nC1 Net-(R1-Pad2) GND 100n\nR2 Net-(R1-Pad2) /out 4.7k\nC2 /out GND 22n\n"
     "V1 /in GND dc 0 ac 1 sin(0 1 1k)\n.ac dec 10 1 100k\n.end\n",
     {"--port2", "/out,GND"}, "g21,z11",
     "R1 1 2\nC1 2 0\nR2 2 3\nC2 3 0\nf 1 0 3 0\n", "R1 1e4 C1 1e-7 R2 4700 C2 2.2e-8", "C2 2.2e-8"},
    {"ltspice_export", "inverting.net",
     "* C:\\Users\\me\\inverting.asc\r\nV1 in 0 AC 1\r\nR1 in N001 1k\r\nR2 N001 out 10k\r\n"
     "C1 N001 out 1.5\xC2\xB5 ; feedback\r\nXU1 0 N001 out opamp Aol=100K\r\n+ GBW=10Meg\r\n.lib opamp.sub\r\n"
     ".ac dec 100 1 1Meg\r\n.backanno\r\n.end\r\n",
     {"--spice", "--port2", "out,0"}, "g21,y21",
     "R1 1 2\nR2 2 3\nC1 2 3\no 3 0 0 2\nf 1 0 3 0\n", "R1 1000 R2 1e4 C1 1.5e-6", "C1 1.5e-6"},
    {"ideal_amplifiers_shorts_and_opens", "amps.cir",
     "ideal amplifiers\nV1 1 0 ac 1\nR1 1 2 1k\nR2 2 3 2k\nEamp 3 0 0 2 inf\nVshort 3 4 0\nR3 4 5 1k\n"
     "R4 5 6 3k\nN1 6 0 0 5\nIbias 6 0 dc 1m\nR5 6 7 10k\nXn 8 0 0 7 nullor\nR6 7 8 5k\nR8 8 0 1k\n"
     ".print ac v(8)\n.end\n",
     {}, "g21,z11,z22",
     "R1 1 2\nR2 2 3\no 3 0 0 2\nR3 3 5\nR4 5 6\no 6 0 0 5\nR5 6 7\no 8 0 0 7\nR6 7 8\nR8 8 0\nf 1 0 8 0\n",
     "R1 1000 R2 2000 R3 1000 R4 3000 R5 1e4 R6 5000 R8 1000", "R5 1e4"},
    {"ports_by_option_override_portnum", "override.cir",
     "bridge\nV1 1 0 ac 1 portnum 1\nR1 1 2 1k\nR2 1 3 2k\nR3 2 3 1.5k\nR4 2 0 3k\nR5 3 0 2.2k\n"
     "V2 3 0 portnum 2\n.end\n",
     {"--port1", "1,0", "--port2", "2,3"}, "y12,z11,z21,z22",
     "R1 1 2\nR2 1 3\nR3 2 3\nR4 2 0\nR5 3 0\nf 1 0 2 3\n", "R1 1000 R2 2000 R3 1500 R4 3000 R5 2200",
     "R3 1500"},
    {"suffixes_continuations_comments", "suffix.cir",
     "suffixes\n* a comment line\nR1 1 2 1kOhm $ a comment\nR2 2 0\n+ 2.2K\nC1 2 0 10uF ; farads\n"
     "L1 1 3 100uH\nC2 3 0 .5n\nR3 3 0 1e3 m=2\nV1 1 0 ac 1\n.tf v(3) V1\n.end\n",
     {}, "g21,y11",
     "R1 1 2\nR2 2 0\nC1 2 0\nL1 1 3\nC2 3 0\nR3 3 0\nf 1 0 3 0\n",
     "R1 1000 R2 2200 C1 1e-5 L1 1e-4 C2 5e-10 R3 500", "R1 1000 R2 2200 C1 1e-5 L1 1e-4 C2 5e-10 R3 500"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in DeckCase's namespace;
// failures then show the row's name.
void PrintTo(const DeckCase& c, std::ostream* os) { *os << c.name; }

// The second point lies off the imaginary axis, so agreement is not limited to sinusoidal steady
// state.
const cplx frequencies[3] = {cplx(0.0, 2.0e3), cplx(-300.0, 7.0e3), cplx(0.0, 1.0e5)};

// The front end's run of one deck, in this process: its reports and the text it printed.
std::vector<NetlistReport> run_deck(const DeckCase& c, std::string* text) {
    std::string dir = cli_temp_dir();
    std::string path = dir + "/" + c.file_name;
    cli_write_file(path, c.deck);
    std::vector<std::string> args = {"kelvane"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-p");
    args.push_back(c.parameters);
    args.push_back(path);
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must be complete by now: a later
    // push_back could move the strings and leave argv dangling.
    for (std::string& a : args) argv.push_back(a.data());
    FrontendOptions o;
    Diagnostic error{};
    // An ASSERT would not compile here, as it returns void from a function that returns a value; a
    // failed parse is recorded and the run goes on.
    EXPECT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), &o, &error, stdout), PARSE_RUN) << error.message;
    FILE* out = std::tmpfile();
    std::vector<NetlistReport> reports = frontend_run(o, out);
    // Going from writing to reading on one stream needs a repositioning call, and the reading has
    // to start at the first byte.
    std::rewind(out);
    char buf[4096];
    size_t n;
    text->clear();
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text->append(buf, n);
    std::fclose(out);
    // The deck goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir.c_str());
    return reports;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    // With <=, the piece after the last comma is kept even when empty, so an empty list gives one
    // empty name. For "g21,z22" start goes 0, 4, 8 and stops past the size of 7.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

class SpiceCrossCheck : public ::testing::TestWithParam<DeckCase> {};

TEST_P(SpiceCrossCheck, ResultsMatchTheNodalSolveOfTheSameCircuit) {
    const DeckCase& c = GetParam();
    std::string text;
    std::vector<NetlistReport> reports = run_deck(c, &text);
    ASSERT_EQ(reports.size(), 1u);
    // Notes and warnings are let through; only errors fail the case.
    for (const Diagnostic& d : reports[0].diagnostics) EXPECT_NE(d.severity, SEVERITY_ERROR) << d.message;
    std::map<std::string, double> printed(reports[0].values.begin(), reports[0].values.end());
    for (const auto& [name, value] : parse_values(c.expected_values)) {
        ASSERT_TRUE(printed.count(name)) << "no value for " << name;
        // The tolerance is relative, leaving room for rounding in suffixes and expressions; an
        // expected value of zero would have to match exactly.
        EXPECT_NEAR(printed[name], value, 1e-12 * std::fabs(value)) << name;
    }
    NodalNetwork nw = nodal_read_netlist(c.native);
    ASSERT_TRUE(nw.error.empty()) << nw.error;
    std::map<std::string, double> values = parse_values(c.native_values);
    ParsedOutput parsed = parse_results(text);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error << "\n" << text;
    std::vector<std::string> names = split(c.parameters);
    // Both sizes are asserted before the loop, which uses k to index all three lists.
    ASSERT_EQ(parsed.functions.size(), names.size()) << text;
    ASSERT_EQ(reports[0].results.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(reports[0].results[k].name, names[k]);
        ParameterDefinition def;
        ASSERT_TRUE(parameter_definition(names[k], &def)) << names[k];
        for (const cplx& s : frequencies) {
            // The printed polynomials take the values the reader reported, while the solver below
            // takes the handwritten ones, so a misread value shows up as a mismatch.
            PolyValue num = evaluate_poly(parsed.functions[k].numerator, s, printed);
            PolyValue den = evaluate_poly(parsed.functions[k].denominator, s, printed);
            ASSERT_TRUE(num.missing.empty() && den.missing.empty()) << num.missing << den.missing;
            NodalResult r = nodal_parameter(nw, values, s, def);
            ASSERT_NE(r.status, NODAL_MISSING_VALUE) << names[k] << " " << r.missing;
            if (r.status == NODAL_SINGULAR) {  // the parameter does not exist: its denominator is zero
                // Terms that cancel leave a rounding residue, so zero is judged against the
                // polynomial's scale.
                EXPECT_LE(std::abs(den.value), 1e-9 * den.scale) << names[k] << " at s = " << s;
                // The structured result has to be exactly empty, not just small at this frequency.
                EXPECT_TRUE(reports[0].results[k].denominator.terms.empty()) << names[k];
                // Skips the division below, whose denominator is zero here.
                continue;
            }
            cplx value = num.value / den.value;
            // The absolute term matters when the solver gives 0, since a strict comparison with a
            // bound of 0 would fail even for an exact match. For a result of 0.5 the bound is
            // 5.01e-10.
            EXPECT_LT(std::abs(value - r.value), 1e-9 * std::abs(r.value) + 1e-12)
                << names[k] << " at s = " << s << ": printed " << value << ", solver " << r.value;
        }
    }
}

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Decks, SpiceCrossCheck, ::testing::ValuesIn(deck_cases),
                         [](const ::testing::TestParamInfo<DeckCase>& param) { return std::string(param.param.name); });

}  // namespace
