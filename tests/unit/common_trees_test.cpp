// The direct common-tree search against Minty's search in the same binary:
// whole runs with each search forced, compared byte for byte. With trace
// bit 256 every qualified tree is printed in the order met, with its
// accepted edges, reactive count and sign (each search keeps the sign from
// its own determinant parities), so equal outputs mean the same trees in
// the same order with the same signs. Also: a formula record copied from
// its twin's (same port edges, same graph pair) against one evaluated.
#include "topology/common_trees.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "driver/filter_run.h"
#include "input/lexer.h"
#include "topology/setup.h"

namespace {

// Everything one whole run of the input prints, with the given search.
std::string run_with(int choice, const std::string& input) {
    search_choice = choice;
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(file), 1);
    lex_set_source(input.data(), input.size());
    kelvane_run();
    lex_set_source(nullptr, 0);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    search_choice = SEARCH_AUTO;
    std::rewind(file);
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
    std::fclose(file);
    // The elapsed time is the one line that may differ.
    const size_t at = out.rfind("{elapsed time: ");
    if (at != std::string::npos) out.erase(at);
    return out;
}

// A random netlist of every element kind on a few nodes: a chain of
// one-ports that keeps it connected more often than not, then one-ports
// and two-ports between random nodes, a port designator and a few
// parameters.
std::string random_netlist(std::mt19937& rng, const char* trace) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int nodes = 3 + pick(5);
    std::vector<int> label;
    for (int n = 0; n < nodes; ++n) label.push_back(n == 0 ? 0 : 10 + 3 * n);
    auto node = [&] { return label[static_cast<size_t>(pick(nodes))]; };
    static const char* const one_ports[] = {"r", "l", "c", "g", "y", "z"};
    static const char* const two_ports[] = {"gm", "gy", "o", "u", "b", "rm", "m"};
    std::ostringstream s;
    int serial = 0;
    // A third of the names repeat an earlier one: equal names are one symbol.
    auto number = [&] { return pick(3) == 0 ? 1 : ++serial; };
    if (pick(3) != 0)
        for (size_t n = 1; n < label.size(); ++n)
            s << one_ports[pick(6)] << number() << ' ' << label[n - 1] << ' ' << label[n] << '\n';
    const int count = 2 + pick(6);
    int mutuals = 0;
    for (int k = 0; k < count; ++k) {
        if (pick(20) == 0) s << "x ";
        if (pick(2) == 0) {
            const char* kind = two_ports[pick(7)];
            if (kind[0] == 'm' && kind[1] == 0 && ++mutuals > 1) kind = "gm";
            s << kind << number();
            for (int t = 0; t < 4; ++t) s << ' ' << node();
        } else {
            s << one_ports[pick(6)] << number() << ' ' << node() << ' ' << node();
        }
        s << '\n';
    }
    const int i = node(), j = node();
    const bool same_port = pick(4) == 0;
    const int k = same_port ? i : node(), l = same_port ? j : node();
    s << "f " << i << ' ' << j << ' ' << k << ' ' << l << '\n';
    static const char* const params[] = {"z21", "y12", "g21", "h11", "A", "d", "z22", "s21", "f12"};
    s << "p " << params[pick(9)] << " p " << params[pick(9)] << '\n' << trace << "end\n";
    return s.str();
}

// Netlists that reach the corners of the direct search: op amps alone
// making the tree, op amps whose outputs close a loop, parallel ports, a
// shorted element, a single real node, elements of equal names, negation.
const char* const corner_cases[] = {
    "o1 2 0 1 0\nr1 1 2\nf 1 0 2 0\np g21 p y11\n",
    "o1 2 0 1 0\no2 2 0 3 0\nr1 1 3\nr2 3 2\nf 1 0 2 0\np g21 p z11\n",
    "r1 1 0\nc1 1 0\nf 1 0 1 0\np z11 p s11\n",
    "r9 0 0\nr1 1 0\ngm1 1 0 1 0\nf 1 0 1 0\np y11\n",
    "r1 1 1\nf 1 1 1 1\np z11\n",
    "gy1 1 0 2 0\nr1 1 2\nr1 2 0\nf 1 0 2 0\np z21 p y12\n",
    "x r1 1 2\nx gm2 2 0 1 0\nc3 2 0\nf 1 0 2 0\np z21\n",
    "m1 1 0 2 0\nl1 1 0\nl2 2 0\nf 1 0 2 0\np z21 p y21\n",
    "rm1 2 0 1 0\nb2 3 0 2 0\nu3 4 0 3 0\nr4 4 1\nf 1 0 4 0\np g21 p z12\n",
};

TEST(DirectSearch, SameTreesOrderAndSignsAsMinty) {
    std::mt19937 rng(20261215);
    search_counts = SearchCounts{};
    int compared = 0;
    auto compare = [&](const std::string& netlist) {
        const std::string minty = run_with(SEARCH_MINTY, netlist);
        const std::string direct = run_with(SEARCH_DIRECT, netlist);
        ASSERT_EQ(direct, minty) << netlist;
        ++compared;
    };
    for (const char* c : corner_cases) compare(std::string(c) + "t 256\nend\n");
    for (int n = 0; n < 400 && !testing::Test::HasFatalFailure(); ++n) compare(random_netlist(rng, "t 256\n"));
    // The direct search did the work, on enough trees of both signs.
    EXPECT_GT(search_counts.trees, 5000);
    EXPECT_GT(search_counts.include_trials + search_counts.exclude_trials, 500);
    EXPECT_GT(search_counts.include_failed + search_counts.exclude_failed, 50);
    EXPECT_EQ(compared, 409);
}

TEST(DirectSearch, ChosenOnlyWhereNoTraceShowsMintysSearch) {
    // An op amp makes the graphs differ: without trace bits, or with bits
    // that show nothing of the search, the direct search runs.
    const std::string netlist = "o1 2 0 0 3\nr1 1 3\nr2 2 3\nc1 2 3\nf 1 0 2 0\np g21\n";
    for (const char* trace : {"", "t 1\n", "t 4\n", "t 16\n", "t 32\n", "t 128\n", "t 512\n", "t 4096\n"}) {
        search_counts = SearchCounts{};
        run_with(SEARCH_AUTO, netlist + trace + "end\n");
        EXPECT_GT(search_counts.trees, 0) << trace;
    }
    // Raw trees, their count, matchings and per-tree lines are Minty's.
    for (const char* trace : {"t 2\n", "t 8\n", "t 64\n", "t 256\n"}) {
        search_counts = SearchCounts{};
        run_with(SEARCH_AUTO, netlist + trace + "end\n");
        EXPECT_EQ(search_counts.trees, 0) << trace;
    }
    // A passive network has one graph: Minty's search wastes nothing there.
    search_counts = SearchCounts{};
    run_with(SEARCH_AUTO, "r1 1 2\nr2 2 0\nc1 1 0\nf 1 0 1 0\np z11\nend\n");
    EXPECT_EQ(search_counts.trees, 0);
}

TEST(DirectSearch, MemoryFailureReportsMintysCounts) {
    // The store fails at the same tree whichever search feeds it, and the
    // report counts the raw i-trees Minty's search would have met by then.
    // A 3x3 grid of resistors (nodes 1..9 row by row) with a transconductance
    // and an op amp: one formula has 151 terms of one power, so the store
    // grows while trees arrive.
    const std::string netlist =
        "r1 1 2 r2 1 4 r3 2 3 r4 2 5 r5 3 6 r6 4 5 r7 4 7 r8 5 6 r9 5 8 r10 6 9 r11 7 8 r12 8 9\n"
        "gm1 5 0 2 9 o1 6 0 4 8 r0 9 0\nf 1 0 7 0\np g21 p y11\nend\n";
    alloc_hook_arm(LONG_MAX, false);
    run_with(SEARCH_AUTO, netlist);
    const long allocations = alloc_hook.count;
    alloc_hook_arm(0, false);
    int failures = 0;
    for (long at = 1; at <= allocations; ++at) {
        for (bool for_good : {false, true}) {
            alloc_hook_arm(at, for_good);
            const std::string minty = run_with(SEARCH_MINTY, netlist);
            alloc_hook_arm(at, for_good);
            const std::string direct = run_with(SEARCH_DIRECT, netlist);
            alloc_hook_arm(0, false);
            ASSERT_EQ(direct, minty) << "allocation " << at << (for_good ? " and later" : "") << " failing";
            failures += direct.find("insufficient memory for combining admittance terms") != std::string::npos;
        }
    }
    EXPECT_GT(failures, 0);  // some runs failed inside the store
}

// Without a p entry every parameter is asked for, the scattering ones
// among them: Uijkl and Wijkl follow their unconjugated twins.
TEST(TwinFormulas, CopiedRecordsPrintAsEvaluatedOnes) {
    struct Case {
        const char* netlist;
        int copies;  // records copied from a twin's
    };
    const Case cases[] = {
        // Resistive references: conjugation changes nothing, both twins copied.
        {"r1 1 0\ngm1 2 0 1 0\nr2 2 0\nc1 1 2\nf 1 0 2 0\n", 2},
        {"r1 1 3\nl1 3 2\nm1 3 0 4 0\nl2 4 0\nr3 4 2\nf 1 0 2 0\nn1 81 82\nr01 81 82\n", 2},
        // A capacitor in a normalizing network is conjugated: the numerators'
        // graph pairs gain a converter and are evaluated.
        {"r1 1 0\ngm1 2 0 1 0\nr2 2 0\nc1 1 2\nf 1 0 2 0\nn1 81 82\nn2 83 84\nr01 81 85\nc01 85 82\n"
         "r02 83 84\nl02 84 83\n",
         0},
    };
    for (const Case& c : cases) {
        const std::string netlist = std::string(c.netlist) + "end\n";
        reuse_twin_records = 0;
        const std::string evaluated = run_with(SEARCH_AUTO, netlist);
        reuse_twin_records = 1;
        const int64_t before = formula_copies;
        const std::string copied = run_with(SEARCH_AUTO, netlist);
        EXPECT_EQ(formula_copies - before, c.copies) << c.netlist;
        EXPECT_EQ(copied, evaluated) << c.netlist;
        EXPECT_NE(evaluated.find("s( 2, 0; 1, 0)"), std::string::npos) << evaluated;
    }
    // Random netlists of every element kind, all parameters asked for; a
    // trace bit switches the copy off.
    std::mt19937 rng(1215);
    const int64_t before = formula_copies;
    for (int n = 0; n < 150 && !testing::Test::HasFailure(); ++n) {
        std::string netlist = random_netlist(rng, n % 5 == 0 ? "t 1\n" : "");
        const size_t p = netlist.find("\np ");
        netlist.erase(p + 1, netlist.find('\n', p + 1) - p);
        reuse_twin_records = 0;
        const std::string evaluated = run_with(SEARCH_AUTO, netlist);
        reuse_twin_records = 1;
        EXPECT_EQ(run_with(SEARCH_AUTO, netlist), evaluated) << netlist;
    }
    EXPECT_GT(formula_copies - before, 100);
}

}  // namespace
