// Whole runs of the command line: what goes to standard output, standard
// error and files, and the exit status.
#include <gtest/gtest.h>

#include "cli_run.h"
#include "result_parser.h"

namespace {

// Three resistors meet at node 3, with port 1 at nodes 1,0 and port 2 at nodes 2,0. Many tests
// below count the functions or compare their headers, and those expectations rest on this text
// asking for exactly one parameter, z21, and on this order of the ports.
const char t_network[] = "{T network}\nr1 1 3\nr2 3 2\nr3 3 0\nf 1 0 2 0\np z21\nend\n";

// Gives a test its own directory name and writes inputs into it. put returns the full path, so the
// result can go straight into an argument list; dir is also used alone to name outputs and a file
// that must not exist.
struct Files {
    std::string dir = cli_temp_dir();
    std::string put(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        cli_write_file(path, text);
        return path;
    }
};

TEST(FrontendCli, FileGivesResultsOnStdoutAndNothingElse) {
    Files f;
    std::string path = f.put("t.in", t_network);
    // The same netlist is run once by path and once as "-". The text is handed to cli_run both
    // times, so the single function expected below also shows that a run given a path does not
    // read that text as a second netlist.
    for (const auto& args : {std::vector<std::string>{path}, std::vector<std::string>{"-"}}) {
        CliRun r = cli_run(args, t_network);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match only at the very start, so this is a prefix test: a
        // banner or blank line ahead of the first block would fail it.
        EXPECT_EQ(r.out.rfind(" Function:\n z( 2, 0; 1, 0) = v( 2, 0)/i( 1, 0) for i( 2, 0)=0\n", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("input data"), std::string::npos);
        EXPECT_EQ(r.out.find("elapsed"), std::string::npos);
        ParsedOutput p = parse_results(r.out);
        ASSERT_TRUE(p.error.empty()) << p.error;
        ASSERT_EQ(p.functions.size(), 1u);
    }
}

TEST(FrontendCli, OutputFileTakesTheResults) {
    Files f;
    std::string in = f.put("t.in", t_network);
    std::string out = f.dir + "/results.txt";
    CliRun r = cli_run({"-o", out, in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // A second run without -o supplies the expected text, so the file has to equal what standard
    // output would have received, whatever the exact format of the results.
    CliRun plain = cli_run({in});
    EXPECT_EQ(cli_read_file(out), plain.out);
}

TEST(FrontendCli, ParametersTraceAndReferenceAddToTheNetlist) {
    Files f;
    std::string in = f.put("t.in", t_network);
    // -p adds to the netlist's p entries; blocks come in catalogue order.
    CliRun r = cli_run({"-p", "z11,y21", "-p", "A", in});
    ASSERT_EQ(r.status, 0) << r.err;
    ParsedOutput p = parse_results(r.out);
    // The netlist's own z21 plus z11, y21 and A make four. A second -p therefore adds to the first
    // instead of replacing it.
    ASSERT_EQ(p.functions.size(), 4u) << r.out;
    // The options asked for z11 before y21, yet y comes out first; then z11, z21 and last A.
    EXPECT_EQ(p.functions[0].letter, "y");
    EXPECT_EQ(p.functions[1].header, " z( 1, 0; 1, 0) = v( 1, 0)/i( 1, 0) for i( 2, 0)=0");
    EXPECT_EQ(p.functions[2].letter, "z");
    EXPECT_EQ(p.functions[3].letter, "A");
    // Traces go to standard error, never among the results.
    r = cli_run({"-t", "1", in});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Internal representation of data"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Internal representation"), std::string::npos);
    // -n sets the scattering reference.
    r = cli_run({"-n", "1", "-p", "s21", in});
    // The netlist's z21 is still computed in this run, so the s block is searched for anywhere in
    // the output and not at its start.
    EXPECT_NE(r.out.find("s( 2, 0; 1, 0) for Z0 normalization"), std::string::npos) << r.out;
}

TEST(FrontendCli, PortsByOptionReplaceTheDesignator) {
    Files f;
    std::string in = f.put("t.in", t_network);
    // The ports are given the other way round from the netlist's f line. If that line still won,
    // z21 would be headed z( 2, 0; 1, 0) as in the first test; here port 2 is node 1, so the
    // header is z( 1, 0; 2, 0).
    CliRun r = cli_run({"--port1", "2,0", "--port2", "1,0", in});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" z( 1, 0; 2, 0) = v( 1, 0)/i( 2, 0) for i( 1, 0)=0"), std::string::npos) << r.out;
    // Without an f line the two options are the only source of the ports.
    std::string no_port = f.put("n.in", "r1 1 3\nr2 3 2\nr3 3 0\np z21\nend\n");
    r = cli_run({"--port1", "1,0", "--port2", "2,0", no_port});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" z( 2, 0; 1, 0)"), std::string::npos);
}

// One command line that must be refused. err holds just the message; the program prefix and the
// closing hint line are the same for all cases and are added in the loop.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* err;
};

TEST(FrontendCli, UsageErrorsExitTwoWithOneLine) {
    // The file x.in is not created here, and none of the expected texts mentions it, so the
    // arguments have to be refused before any input is opened. The two sweep cases break different
    // limits: 100:10 has STOP below START, while 10:100:1 asks for one point where two are the
    // minimum.
    const UsageCase cases[] = {
        {"format",
         {"--format", "xml", "x.in"},
         "unknown format 'xml': the formats are text, expr, latex, sympy, matlab, maxima, json, csv"},
        {"unknown_long", {"--bogus", "x.in"}, "unknown option --bogus"},
        {"near_long", {"--spise", "x.in"}, "unknown option --spise (did you mean --spice?)"},
        {"unknown_short", {"-q", "x.in"}, "unknown option -q"},
        {"missing_argument", {"x.in", "-o"}, "option -o needs an argument"},
        // Long-only options are named as typed, not by their internal code.
        {"missing_long_argument", {"x.in", "--at"}, "option --at needs an argument"},
        {"unexpected_long_argument", {"--values=3", "x.in"}, "option --values takes no argument"},
        {"parameter", {"-p", "z21,z31", "x.in"}, "unknown parameter 'z31' in -p (did you mean z11?)"},
        {"trace", {"-t", "4k", "x.in"}, "-t needs a trace bitmap, a number such as 4096, not '4k'"},
        {"reference",
         {"-n", "3", "x.in"},
         "-n needs a scattering reference mode: 0 (Y0), 1 (Z0) or 2 (unity), not '3'"},
        {"port", {"--port1", "in", "x.in"}, "--port1 needs two node names separated by a comma (P,N), not 'in'"},
        {"memory",
         {"--max-memory", "lots", "x.in"},
         "--max-memory needs a size such as 2G, 512M or 1000000, not 'lots'"},
        {"normalize", {"--normalize", "hf", "x.in"}, "--normalize takes dc, not 'hf'"},
        {"at", {"--at", "1k,x", "x.in"}, "--at needs frequencies in Hz such as 1000,10k, not 'x'"},
        {"sweep",
         {"--sweep", "100:10", "x.in"},
         "--sweep needs START:STOP[:POINTS] with 0 < START < STOP (Hz) and 2 to 100000 points, not '100:10'"},
        {"sweep_points",
         {"--sweep", "10:100:1", "x.in"},
         "--sweep needs START:STOP[:POINTS] with 0 < START < STOP (Hz) and 2 to 100000 points, not '10:100:1'"},
    };
    for (const UsageCase& c : cases) {
        CliRun r = cli_run(c.args);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // Comparing the whole of standard error means a run must stop at its first usage error: a
        // second message would fail the case.
        EXPECT_EQ(r.err, std::string("kelvane: ") + c.err + "\nTry 'kelvane --help' for the options.\n") << c.name;
    }
}

TEST(FrontendCli, HelpListsEveryOption) {
    CliRun r = cli_run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Plain substrings of the help text. Besides options the list holds the exit status heading
    // and the three size limits, so a change to those limits in the help has to be made here too.
    for (const char* option : {"--spice",     "--native",          "--port1",          "--port2",
                               "--param",     "--output",          "--trace",          "--reference",
                               "--format",    "--max-memory",      "--help",           "--version",
                               "Exit status", "--values",          "--normalize",      "--cancel",
                               "--at",        "--sweep",           "--poles-zeros",    "--plot",
                               "33 nodes",    "88 one-port edges", "29 two-port edges"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(FrontendCli, InputErrorsExitOneAndTheOtherNetlistsStillRun) {
    Files f;
    std::string good = f.put("good.in", t_network);
    // Two netlists in one file: the first ends at its own "end" after the faulty r1 line, and the
    // second is the good T network. This shows that reading resumes after a netlist with an error.
    std::string bad = f.put("bad.in", "r1 1 2 v 10k\nr2 2 0\nf 1 0 2 0\nend\n" + std::string(t_network));
    CliRun r = cli_run({bad, good, f.dir + "/missing.in"});
    // One failed input is enough for status 1, even though two netlists gave results.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(parse_results(r.out).functions.size(), 2u) << r.out;  // bad.in's second netlist and good.in
    // Messages follow the order of the arguments. The 1:10 is line and column: in "r1 1 2 v 10k"
    // the number starts at the tenth character. The unreadable file has no position to report, so
    // only its path is given.
    EXPECT_EQ(r.err, bad +
                         ":1:10: error: number '10k' is followed by letters: it would read as 10\n"
                         "    hint: write it with an exponent (10meg as 10e6, 4.7k as 4.7e3), or use a SPICE "
                         "file, which understands suffixes\n" +
                         f.dir + "/missing.in: error: cannot read the file: No such file or directory\n");
}

TEST(FrontendCli, LanguageByNameOrOption) {
    Files f;
    // The deck has no port entry and no port option is passed below; the ports come from the
    // source V1 and the .print line.
    const char deck[] = "divider\nR1 1 2 1k\nR2 2 0 2k\nV1 1 0 ac 1\n.print ac v(2)\n.end\n";
    std::string cir = f.put("d.cir", deck);
    // Same text under a name that does not end in .cir, so only --spice can make it read as SPICE.
    std::string txt = f.put("d.txt", deck);
    CliRun by_name = cli_run({"-p", "g21", cir});
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    CliRun by_option = cli_run({"--spice", "-p", "g21", txt});
    EXPECT_EQ(by_option.out, by_name.out);
    // Guards the comparison above, which two empty outputs would also satisfy.
    EXPECT_EQ(parse_results(by_name.out).functions.size(), 1u);
    // --native wins over the .cir name. SPICE takes the first line as a title, but the native
    // reader treats "divider" as an entry, hence the error at 1:1.
    CliRun forced_native = cli_run({"--native", cir});
    EXPECT_EQ(forced_native.status, 1);
    EXPECT_NE(forced_native.err.find("d.cir:1:1: error: unknown entry 'divider'"), std::string::npos)
        << forced_native.err;
}

TEST(FrontendCli, OtherFormatsComeFromTheReportsAlone) {
    Files f;
    std::string deck =
        f.put("rc.cir", "RC lowpass\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 10n\n.print ac v(out)\n.end\n");
    CliRun r = cli_run({"--format", "json", "-p", "g21", deck});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(" Function:"), std::string::npos) << r.out;  // no classic text among it
    EXPECT_NE(r.out.find("\"title\": \"RC lowpass\""), std::string::npos) << r.out;
    // Ports keep the node names of the deck, while the definition checked below uses numbers: in
    // is 1, out is 2 and ground is 0.
    EXPECT_NE(r.out.find("\"ports\": [[\"in\", \"0\"], [\"out\", \"0\"]]"), std::string::npos) << r.out;
    // SPICE suffixes are resolved before output: 1k becomes 1000 and 10n becomes 1e-08.
    EXPECT_NE(r.out.find("\"values\": {\"R1\": 1000, \"C1\": 1e-08}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"definition\": \"v(2,0)/v(1,0) for i(2,0)=0\""), std::string::npos) << r.out;
}

// A netlist that failed writes nothing to standard output in the formats
// other than JSON (which lists it with its diagnostics); beside one that ran,
// only the one that ran is written.
TEST(FrontendCli, FailedNetlistsWriteNothing) {
    Files f;
    // The transistor Q1 is what makes this netlist fail.
    std::string bad = f.put("bad.cir", "amp\nR1 in out 1k\nQ1 out b 0 npn1\n.end\n");
    std::string good = f.put("rc.cir", "RC lowpass\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 10n\n.print ac v(out)\n.end\n");
    for (const char* format : {"latex", "sympy", "expr", "maxima", "matlab"}) {
        SCOPED_TRACE(format);
        CliRun alone = cli_run({"--format", format, bad});
        EXPECT_EQ(alone.status, 1);
        EXPECT_EQ(alone.out, "");
        EXPECT_NE(alone.err.find("bipolar transistor"), std::string::npos) << alone.err;
        // The failing file comes first, so this also shows that it does not stop the one after it.
        // The file name stands in the output of a netlist that ran, which is why searching for the
        // names tells the two apart.
        CliRun both = cli_run({"--format", format, "-p", "g21", bad, good});
        EXPECT_EQ(both.status, 1);
        EXPECT_EQ(both.out.find("bad.cir"), std::string::npos) << both.out;
        EXPECT_NE(both.out.find("rc.cir"), std::string::npos) << both.out;
    }
    CliRun json = cli_run({"--format", "json", bad});
    EXPECT_NE(json.out.find("\"severity\": \"error\""), std::string::npos) << json.out;
}

// The numbers of an RC lowpass (pole at 1/(2 pi R C) = 15915.49 Hz) through
// the command line: finished values, the value at the corner, a csv sweep,
// the pole, and a plot file.
TEST(FrontendCli, NumbersValuesAndPlotOptions) {
    Files f;
    std::string deck =
        f.put("rc.cir", "RC lowpass\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 10n\n.print ac v(out)\n.end\n");
    CliRun r = cli_run({"--format", "expr", "--values", "-p", "g21", deck});
    EXPECT_EQ(r.status, 0) << r.err;
    // R C = 1e3 * 10e-9 = 1e-05, the coefficient of s once the values are put in.
    EXPECT_NE(r.out.find("g21 = (1)/(1 + 1e-05*s)"), std::string::npos) << r.out;

    // At this frequency s R C = j, so g21 = 1/(1 + j): magnitude 1/sqrt(2), or -10 log10(2) =
    // -3.0103 dB, and phase -45 degrees.
    r = cli_run({"--format", "json", "--at", "15915.494309189533", "-p", "g21", deck});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"at\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-3.0102999"), std::string::npos) << r.out;  // dB at the corner
    EXPECT_NE(r.out.find("-45"), std::string::npos) << r.out;         // degrees

    // The suffix must be read as mega: taken as milli, STOP would lie below START and the sweep
    // would be refused.
    r = cli_run({"--format", "csv", "--sweep", "10:1meg:3", "-p", "g21", deck});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("freq_hz,g21_re,g21_im,g21_db,g21_deg\n", 0), 0u) << r.out;
    // Counts line ends: one header and three points give 4, provided the last row is terminated as
    // well.
    int rows = 0;
    for (char c : r.out) rows += c == '\n';
    EXPECT_EQ(rows, 4) << r.out;

    // The pole is s = -1/(R C) = -100000 rad/s; divided by 2 pi its size is 15915.49 Hz.
    r = cli_run({"--poles-zeros", "-p", "g21", deck});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-100000"), std::string::npos) << r.out;   // the pole in rad/s
    EXPECT_NE(r.out.find("15915.49"), std::string::npos) << r.out;  // and in Hz

    // Only the presence of SVG in the file is checked here; the drawing itself is tested on
    // rendered pixels in frontend_bode_test.cpp.
    const std::string svg = f.dir + "/bode.svg";
    r = cli_run({"--plot", svg, "-p", "g21", deck});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(cli_read_file(svg).find("<svg"), std::string::npos);
}

TEST(FrontendCli, MemoryBudgetAbandonsFormulasAndTheRunGoesOn) {
    Files f;
    std::string in = f.put("t.in", t_network);
    // 4K counts in units of 1024, as the "4 KiB" in the hint shows, and is too small even for this
    // little network.
    CliRun r = cli_run({"--max-memory", "4K", "-p", "z11", in});
    // Running out of the budget is a warning, not an error, so the status stays 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(": warning: insufficient memory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("hint: the memory budget is 4 KiB; --max-memory SIZE sets it"), std::string::npos) << r.err;
}

}  // namespace
