// The split search of the scattering pass (circuitry subsets times the
// network's common trees, the network trees kept for the netlist) against
// the direct search of each whole graph pair: whole runs in one binary with
// the split switched on and off, compared byte for byte. The test build
// also takes every split tree's sign from its matchings and checks it
// against the sign the split derives (an assertion inside the search), so
// these runs check the signs tree by tree as well as the printed results.
#include "topology/split_search.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "core/memory.h"
#include "driver/filter_run.h"
#include "input/lexer.h"
#include "test_io.h"

namespace {

// Everything one whole run prints, the elapsed time left out.
std::string run(const std::string& input, bool split) {
    split_search_enabled = split ? 1 : 0;
    const Capture c = capture_begin();
    lex_set_source(input.data(), input.size());
    kelvane_run();
    lex_set_source(nullptr, 0);
    std::string out = capture_end(c);
    split_search_enabled = 1;
    const size_t at = out.rfind("{elapsed time: ");
    if (at != std::string::npos) out.erase(at);
    return out;
}

// A random netlist of every element kind, every parameter asked for (no p
// entry), sometimes with a normalization mode or a normalizing network.
std::string random_netlist(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int nodes = 3 + pick(4);
    auto node = [&] { return pick(nodes); };
    static const char* const one_ports[] = {"r", "l", "c", "g", "y", "z"};
    static const char* const two_ports[] = {"gm", "gy", "o", "u", "b", "rm", "m"};
    std::ostringstream s;
    int serial = 0;
    for (int n = 1; n < nodes; ++n) s << one_ports[pick(6)] << ++serial << ' ' << n - 1 << ' ' << n << '\n';
    int mutuals = 0;
    for (int k = 2 + pick(5); k > 0; --k) {
        if (pick(2) == 0) {
            const char* kind = two_ports[pick(7)];
            if (kind[0] == 'm' && kind[1] == 0 && ++mutuals > 1) kind = "gm";
            s << kind << ++serial;
            for (int t = 0; t < 4; ++t) s << ' ' << node();
        } else {
            s << one_ports[pick(6)] << ++serial << ' ' << node() << ' ' << node();
        }
        s << '\n';
    }
    const int i = node(), j = (i + 1 + pick(nodes - 1)) % nodes;
    const int k = pick(3) == 0 ? i : node(), l = k == i ? j : (k + 1 + pick(nodes - 1)) % nodes;
    s << "f " << i << ' ' << j << ' ' << k << ' ' << l << '\n';
    if (pick(3) == 0) s << "n " << pick(3) << '\n';
    if (pick(8) == 0) s << "n1 81 82\nrn1 81 82\ncn1 82 " << i << '\n';
    s << "end\n";
    return s.str();
}

TEST(SplitSearch, PrintsWhatTheWholeSearchPrints) {
    struct Case {
        const char* netlist;
        bool shared;  // the scattering formulas meet the ordinary pass's network pairs again
    };
    // A tuned transformer stage with a transistor, an op-amp filter, both
    // ports on one node pair, references Y0, Z0 and unit ones; normalizing
    // networks at either port, which the ordinary pass leaves out and whose
    // capacitors are conjugated for the numerators: nothing to share there.
    const Case cases[] = {
        {"rs 1 2\nl1 2 0\nm1 2 0 3 0\nl2 3 0\nc1 3 0\nrp 3 4\ncp 3 4\ngm 5 4 3 4\nro 5 4\nre 4 0\nl3 5 6\n"
         "m2 6 0 7 0\nl4 7 0\nrl 7 0\nf 1 0 7 0\n",
         true},
        {"r1 1 2\nr2 2 3\nc1 2 4\nc2 3 0\no1 4 0 3 4\nr3 4 5\nu1 6 0 5 0\nf 1 0 6 0\nn 1\n", true},
        {"r1 1 0\ngm1 1 0 2 0\nc1 2 0\nl1 1 2\nf 1 0 1 0\nn 2\n", true},
        {"r1 1 2\nc1 2 0\nb1 3 0 2 0\nr2 3 0\nf 1 0 3 0\nn1 81 82\nr01 81 82\nc01 82 83\nr02 83 81\n", false},
        {"r1 1 0\ngm1 2 0 1 0\nr2 2 0\nc1 1 2\nf 1 0 2 0\nn1 81 82\nn2 83 84\nr01 81 85\nc01 85 82\n"
         "r02 83 84\nl02 84 83\n",
         false},
    };
    split_counts = SplitCounts{};
    for (const Case& c : cases) {
        const std::string netlist = std::string(c.netlist) + "end\n";
        const SplitCounts before = split_counts;
        const std::string split = run(netlist, true);
        EXPECT_EQ(split, run(netlist, false)) << netlist;
        EXPECT_NE(split.find("s( 1, 0; 1, 0)"), std::string::npos) << split;
        if (c.shared) {
            EXPECT_GT(split_counts.reused - before.reused, split_counts.searches - before.searches) << netlist;
        }
    }
    std::mt19937 rng(20261217);
    for (int n = 0; n < 200 && !testing::Test::HasFailure(); ++n) {
        const std::string netlist = random_netlist(rng);
        EXPECT_EQ(run(netlist, true), run(netlist, false)) << netlist;
    }
    // The split did the work, and the formulas shared their network trees.
    EXPECT_GT(split_counts.formulas, 1000);
    EXPECT_GT(split_counts.reused, 500);
}

TEST(SplitSearch, NotTakenWhereNoScatteringParameterIsAsked) {
    const std::string netlist = "r1 1 2\nc1 2 0\ngm1 3 0 2 0\nr2 3 0\nf 1 0 3 0\n";
    split_counts = SplitCounts{};
    run(netlist + "p z21 p y11\nend\n", true);
    EXPECT_EQ(split_counts.formulas, 0);
    run(netlist + "p z21 p s21\nend\n", true);
    EXPECT_GT(split_counts.formulas, 0);
}

TEST(SplitSearch, MemoryFailureReportsAsTheWholeSearch) {
    // When the store runs out of memory under the split, the formula is
    // evaluated again by the whole search, whose report names the tree
    // where it fails; nothing the split's store said shows. A grid whose
    // scattering numerator has 55,000 terms: budgets that stop the store
    // at several points, then one that lets it through.
    const std::string netlist =
        "r1 1 2 r2 1 4 r3 2 3 r4 2 5 r5 3 6 r6 4 5 r7 4 7 r8 5 6 r9 5 8 r10 6 9 r11 7 8 r12 8 9\n"
        "gm1 5 0 2 9 r0 9 0 c1 3 0 c2 7 0 c3 1 0 l1 2 0 c4 4 0 c5 6 0 c6 8 0\nf 1 0 7 0\np s21\nend\n";
    const MemoryBudget saved = memory_budget;
    int failed = 0, stored = 0;
    for (size_t limit = size_t{1} << 18; limit <= size_t{5} << 18; limit += size_t{1} << 18) {
        memory_budget = MemoryBudget{0, 0, 0, 0, false};
        memory_set_limit(limit);
        const std::string split = run(netlist, true);
        memory_budget = MemoryBudget{0, 0, 0, 0, false};
        memory_set_limit(limit);
        const std::string plain = run(netlist, false);
        EXPECT_EQ(split, plain) << "limit " << limit;
        const bool fails = split.find("insufficient memory for combining admittance terms") != std::string::npos;
        failed += fails;
        stored += !fails;
    }
    memory_budget = saved;
    EXPECT_GT(failed, 0);
    EXPECT_GT(stored, 0);
}

}  // namespace
