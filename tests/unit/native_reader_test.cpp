// The front end reads the native language once: what its scan makes of a
// netlist must fill the engine's tables exactly as the engine's own reader
// fills them from the same text, entry order, values and quirks included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "core/out.h"
#include "netlist_tables.h"
#include "readers/native.h"

namespace {

// Every netlist of `text` the scan accepts, through both ways into the
// tables; the count compared, or a failure naming the first difference.
int compare_both_ways(const std::string& text, const std::string& what) {
    const OutputChannels saved = channels;
    for (FILE*& f : channels.sink) f = nullptr;
    int compared = 0;
    for (const NativeNetlist& n : native_scan("test.in", text, NativeAdditions{})) {
        if (n.failed || n.help) continue;
        EXPECT_EQ(scanned_versus_read(n, text), "") << what;
        ++compared;
    }
    channels = saved;
    return compared;
}

TEST(NativeReader, TheScanFillsTheTablesAsTheReaderDoes) {
    // Entry order decides node numbers and which element a v entry gives its
    // value to; names, negation, networks and requests each in their place.
    const char* netlists[] = {
        "r1 1 2 f 3 0 2 0 c1 2 3 v 4.7e-9 l1 3 0 end",                 // ports among the elements
        "p z21 v 5 r1 1 2 r2 2 0 f 1 0 2 0 end",                       // a value before its element
        "r1 1 0 f 1 0 1 0 p z11 v 7 end",                              // a value after the last element
        "v -11 y5 1 2 v 1e3 r2 2 0 f 1 0 2 0 end",                     // a value before any entry: the reserved branch
        "x v 3 c1 1 2 x gm1 2 0 1 0 r1 2 0 f 1 0 2 0 end",             // negation, with a value before it
        "r1 1 2 v 2 r1 2 0 v 5 R1 2 3 c3 3 0 f 1 0 3 0 end",           // one symbol, its first value
        "n1 7 8 r1 1 2 rn 7 8 cn 8 1 n 1 r2 2 0 f 1 0 2 0 p s21 end",  // a network before its elements
        "r{a comment}1 1 2 r2 2 0 f 1 0 2 0 t 4097 t 2 end",           // a comment inside a name; trace bits
        "rverylongname123 1 2 r2 2 0 f 1 0 2 0 end",                   // a name past 12 characters
        "o 1 2 0 3 u1 3 0 2 0 b1 3 4 4 0 rm1 4 0 3 0 m1 3 4 4 0 gy1 4 0 1 0 r 1 0 r 4 0 f 1 0 4 0 end",
        "r1 1 0 r2 1 2 f 1 0 2 0 v 1.5e-3 n 2 n1 1 2",               // no end entry
        "r1 1 0 f 1 0 1 0 {never closed",                            // an open comment
        "r1 1 2 v -4.7e3 r2 2 0 v .5 r3 2 0 v 1e400 f 1 0 2 0 end",  // numbers the reader scales
    };
    int compared = 0;
    for (const char* netlist : netlists) compared += compare_both_ways(netlist, netlist);
    EXPECT_EQ(compared, static_cast<int>(std::size(netlists)));
}

TEST(NativeReader, EveryBundledNetlistFillsTheTablesAsTheReaderDoes) {
    std::vector<std::filesystem::path> inputs;
    for (const char* dir : {"/examples", "/tests/cases", "/bench"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KELVANE_SOURCE_DIR) + dir))
            if (entry.path().extension() == ".in") inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    int compared = 0;
    for (const auto& path : inputs) compared += compare_both_ways(cli_read_file(path), path.string());
    EXPECT_GT(compared, 90);
}

}  // namespace
