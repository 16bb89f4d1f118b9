// The command line parsed in this process: what each option sets, that a
// second parse starts afresh, and the sizes --max-memory takes. The usage
// errors, as the program prints them, are frontend_cli_test's.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Parsed {
    ParseOutcome outcome;
    FrontendOptions options;
    Diagnostic error{};
    std::string printed;  // what went to the output stream (help, version)
};

// Takes the arguments by value because argv needs writable char pointers. They point into these
// strings, so the vector must not change until the parser has returned.
Parsed parse(std::vector<std::string> args) {
    std::string program = "kelvane";
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    // Mirrors the argv of main, which ends in a null pointer. The count passed below leaves it
    // out: for "-p y22" argv has 4 entries and argc is 3.
    argv.push_back(nullptr);
    Parsed p;
    FILE* out = std::tmpfile();
    p.outcome = parse_options(static_cast<int>(argv.size()) - 1, argv.data(), &p.options, &p.error, out);
    // A stream that was written to must be repositioned before it is read, and the reading has to
    // start at the first byte.
    std::rewind(out);
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(out)) != EOF;) p.printed += static_cast<char>(c);
    std::fclose(out);
    return p;
}

TEST(Options, EveryValueKindIsTaken) {
    Parsed p = parse(
        {"-p",           "z21,y11",   "--param",       "A",        "-t",          "4096",    "-t",       "1",
         "-n",           "2",         "--port1",       "in,0",     "--port2",     "out,gnd", "--format", "json",
         "--max-memory", "2M",        "--values",      "--cancel", "--normalize", "DC",      "--at",     "1k,2.5meg,0",
         "--sweep",      "10:1meg:7", "--poles-zeros", "--plot",   "b.svg",       "-o",      "r.txt",    "--spice",
         "a.cir",        "b.cir"});
    // Stops on a failed parse, since the fields checked below are only meaningful after success;
    // the message shows the reason.
    ASSERT_EQ(p.outcome, PARSE_RUN) << p.error.message;
    const FrontendOptions& o = p.options;
    // Comma lists and repeated options add up in the order given, under either spelling of the
    // option.
    EXPECT_EQ(o.parameters, (std::vector<std::string>{"z21", "y11", "A"}));
    // The two -t options combine, 4096 and 1 giving 4097; if the last one simply won, the result
    // would be 1.
    EXPECT_EQ(o.trace, 4097u);
    EXPECT_TRUE(o.reference_given);
    EXPECT_EQ(o.reference_mode, 2);
    EXPECT_TRUE(o.port[0].given && o.port[1].given);
    // Joined with a separator so that one comparison covers the four terminals and a failure shows
    // them together.
    EXPECT_EQ(o.port[0].plus + "|" + o.port[0].minus + "|" + o.port[1].plus + "|" + o.port[1].minus, "in|0|out|gnd");
    EXPECT_EQ(o.format, "json");
    EXPECT_TRUE(o.max_memory_given);
    EXPECT_EQ(o.max_memory, size_t{2} << 20);
    EXPECT_TRUE(o.render.finish.values && o.render.finish.cancel && o.render.finish.normalize_dc);
    EXPECT_EQ(o.render.at_hz, (std::vector<double>{1e3, 2.5e6, 0.0}));
    EXPECT_TRUE(o.render.sweep);
    EXPECT_EQ(o.render.sweep_start_hz, 10.0);
    // The sweep argument reads start:stop:points, and meg scales by 1e6, so 10:1meg:7 runs from 10
    // Hz to 1e6 Hz with 7 points.
    EXPECT_EQ(o.render.sweep_stop_hz, 1e6);
    EXPECT_EQ(o.render.sweep_points, 7);
    EXPECT_TRUE(o.render.poles_zeros);
    EXPECT_EQ(o.render.plot_file, "b.svg");
    EXPECT_EQ(o.output_file, "r.txt");
    EXPECT_EQ(o.language, LANGUAGE_SPICE);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.cir", "b.cir"}));
}

TEST(Options, DefaultsAndAFreshScanEachCall) {
    // Sets options that the second call leaves out, so a value surviving between calls would show
    // up there.
    Parsed first = parse({"-p", "z11", "-t", "8", "--native", "--sweep", "1:10", "x.in"});
    ASSERT_EQ(first.outcome, PARSE_RUN) << first.error.message;
    EXPECT_EQ(first.options.render.sweep_points, 0);  // the default density
    EXPECT_EQ(first.options.language, LANGUAGE_NATIVE);
    // Nothing of the first call is left, and the scan starts at the first argument again.
    Parsed second = parse({"-p", "y22"});
    ASSERT_EQ(second.outcome, PARSE_RUN) << second.error.message;
    EXPECT_EQ(second.options.parameters, std::vector<std::string>{"y22"});
    EXPECT_EQ(second.options.trace, 0u);
    EXPECT_EQ(second.options.language, LANGUAGE_BY_NAME);
    EXPECT_EQ(second.options.format, "text");
    EXPECT_FALSE(second.options.render.sweep);
    EXPECT_FALSE(second.options.max_memory_given);
    // With no file argument the list holds the single entry "-".
    EXPECT_EQ(second.options.files, std::vector<std::string>{"-"});
    // After "--" every argument is a file.
    Parsed files = parse({"--", "-p", "x.in"});
    ASSERT_EQ(files.outcome, PARSE_RUN) << files.error.message;
    EXPECT_EQ(files.options.files, (std::vector<std::string>{"-p", "x.in"}));
}

TEST(Options, HelpAndVersionPrintAndStopAtTheFirstError) {
    // The scan ends at --version, so the unknown option after it is not reported.
    Parsed version = parse({"--version", "--bogus"});
    EXPECT_EQ(version.outcome, PARSE_DONE);
    EXPECT_EQ(version.printed, "kelvane 47a\n");
    Parsed help = parse({"-h"});
    EXPECT_EQ(help.outcome, PARSE_DONE);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(help.printed.rfind("Usage: kelvane [OPTIONS] FILE...\n", 0), 0u) << help.printed;
    // The first bad option is the one reported, and nothing is printed.
    Parsed bad = parse({"-n", "7", "--format", "xml", "--help"});
    EXPECT_EQ(bad.outcome, PARSE_USAGE_ERROR);
    EXPECT_EQ(bad.error.code, DC_OPTION_REFERENCE);
    // The stored error keeps the offending argument, and the message quotes it as '7'.
    EXPECT_EQ(usage_error_text(bad.error),
              "-n needs a scattering reference mode: 0 (Y0), 1 (Z0) or 2 (unity), not '7'");
    EXPECT_EQ(bad.printed, "");
}

TEST(Options, Sizes) {
    const struct {
        const char* text;
        bool ok;
        size_t bytes;
    } cases[] = {
        {"100000", true, 100000},
        {"0", true, 0},
        {"4G", true, size_t{4} << 30},
        {"512m", true, size_t{512} << 20},
        {"1KiB", true, 1024},
        {"2MB", true, size_t{2} << 20},
        {"7b", true, 7},
        {"G", false, 0},
        {"3Q", false, 0},
        {"1kx", false, 0},
        {"-1", false, 0},
        {"16777216T", false, 0},  // 2^64 bytes does not fit
    };
    for (const auto& c : cases) {
        // A start value that no row expects, so a successful parse that failed to store its result
        // would be noticed, even for "0".
        size_t bytes = 12345;
        EXPECT_EQ(parse_size(c.text, &bytes), c.ok) << c.text;
        // After a rejected size the content of bytes is left unchecked.
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

}  // namespace
