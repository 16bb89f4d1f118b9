// Term store and compaction: combining equal terms, column order, growth, resize fallback, squeeze.
#include "terms/term_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/passes.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "term_reading.h"
#include "terms/capacity.h"
#include "terms/term_record.h"
#include "test_io.h"
#include "topology/setup.h"

namespace {

// A vector index from a signed count.
size_t idx(int i) { return static_cast<size_t>(i); }

// Edge e of the formula graph names canonical branch e, so the accepted
// edges of a test term are simply its branches; edge SECOND_2 is a second
// edge of branch 2, for a multiplicity of 2.
constexpr int SECOND_2 = 133;

class TermStore : public ::testing::Test {
protected:
    void SetUp() override {
        net.trace = 0;
        graph.edges = EDGE_CAP - 1;
        for (int e = 0; e < EDGE_CAP; ++e) {
            graph.dbranchmap[e] = e;
            graph.dmap[e] = 0;
            graph.dpowermap[e] = 0;
        }
        graph.dbranchmap[SECOND_2] = 2;
        ASSERT_EQ(allocate_term_record(rec, formula_term_edges()), 0);
    }
    void TearDown() override {
        alloc_hook_arm(0, false);
        net.trace = 0;
        free_term_record(rec);
    }
    int store(int sign, int reactive, const std::vector<int>& edges) {
        return store_term(sign, reactive, static_cast<int>(edges.size()), edges.data(), rec);
    }
    // Multiplicities of branches 0..133 of the term at row r of a group.
    std::vector<int> row(int r, int group) {
        std::vector<int> m;
        const int32_t t = poly_at(rec, r, group);
        for (int b = 0; b < MULT_COUNT; ++b) m.push_back(term_mult(rec, t, b));
        return m;
    }
    std::vector<int> key(const std::vector<int>& edges) {
        std::vector<int> m(MULT_COUNT, 0);
        for (int e : edges) ++m[idx(graph.dbranchmap[e])];
        return m;
    }
    // True when column `group` is in strictly descending lexicographic order.
    bool column_descending(int group) {
        for (int r = 1; r < rec.polycount[group]; ++r)
            if (!(row(r, group) < row(r - 1, group))) return false;
        return true;
    }
    TermRecord rec{};
};

TEST_F(TermStore, FreshRecordHasTheInitialCapacities) {
    EXPECT_EQ(rec.groups, FORMULA_GROUPS);
    EXPECT_EQ(rec.maxtermlist, 5762);
    EXPECT_EQ(rec.maxpoly, 134);
    EXPECT_EQ(rec.toterms, 0);
    for (int k = 0; k < FORMULA_GROUPS; ++k) EXPECT_EQ(rec.polycount[k], 0);
}

TEST_F(TermStore, EqualTermsAddTheirSigns) {
    struct {
        std::vector<int> signs;
        int coef;
    } cases[] = {{{1, 1, -1}, 1}, {{1, -1}, 0}, {{-1, -1}, -2}, {{1}, 1}};
    for (const auto& c : cases) {
        free_term_record(rec);
        ASSERT_EQ(allocate_term_record(rec, formula_term_edges()), 0);
        for (int s : c.signs) ASSERT_EQ(store(s, 2, {4, 9}), 0);
        EXPECT_EQ(rec.toterms, 1);  // a zero coefficient keeps its term
        EXPECT_EQ(rec.polycount[2], 1);
        EXPECT_EQ(term_coef(rec, 0), c.coef);
        EXPECT_EQ(term_mult(rec, 0, 4), 1);
        EXPECT_EQ(term_mult(rec, 0, 9), 1);
        EXPECT_EQ(term_mult(rec, 0, 5), 0);
    }
}

TEST_F(TermStore, EdgesOfOneNameRaiseOneMultiplicity) {
    graph.dbranchmap[20] = 5;  // the second half of a gyrator named like branch 5
    ASSERT_EQ(store(1, 0, {3, 5, 20}), 0);
    EXPECT_EQ(term_mult(rec, 0, 5), 2);
    EXPECT_EQ(term_mult(rec, 0, 3), 1);
    EXPECT_EQ(term_mult(rec, 0, 20), 0);
}

TEST_F(TermStore, EdgesWithoutAFactorAreRefused) {
    graph.dmap[7] = 1;  // an op amp
    std::string out;
    Capture c = capture_begin();
    EXPECT_EQ(store(1, 0, {3, 7}), 1);
    EXPECT_EQ(store(1, 0, {0}), 1);
    out = mask_addresses(capture_end(c));
    EXPECT_EQ(out, "edge 7 carries no factor of the formula\nedge 0 carries no factor of the formula\n");
    EXPECT_EQ(rec.toterms, 0);
}

TEST_F(TermStore, FirstTermOfEachGroupGoesToRowZero) {
    ASSERT_EQ(store(1, 3, {2, 3}), 0);
    ASSERT_EQ(store(-1, 0, {2, 3}), 0);        // same product, other group: a term of its own
    ASSERT_EQ(store(1, 3, {2, SECOND_2}), 0);  // sorts before term 0
    EXPECT_EQ(rec.toterms, 3);
    EXPECT_EQ(rec.polycount[0], 1);
    EXPECT_EQ(rec.polycount[3], 2);
    capacity_squeeze(rec);
    EXPECT_EQ(row(0, 0), key({2, 3}));
    EXPECT_EQ(term_coef(rec, poly_at(rec, 0, 0)), -1);
    EXPECT_EQ(row(0, 3), key({2, SECOND_2}));
    EXPECT_EQ(row(1, 3), key({2, 3}));
    EXPECT_EQ(term_coef(rec, poly_at(rec, 1, 3)), 1);
}

TEST_F(TermStore, ColumnOrderDoesNotDependOnArrival) {
    // Descending lexicographic order, lowest branch most significant. Keys
    // arriving in that order are checked against the latest one only; any
    // other order finds them through the hash table.
    const std::vector<std::vector<int>> sorted = {{2, SECOND_2}, {2, 3}, {2}, {3}, {}};
    std::vector<int> order = {0, 1, 2, 3, 4};
    do {
        free_term_record(rec);
        ASSERT_EQ(allocate_term_record(rec, formula_term_edges()), 0);
        for (int i : order) ASSERT_EQ(store(1, 1, sorted[idx(i)]), 0);
        for (int i : order) ASSERT_EQ(store(-1, 1, sorted[idx(i)]), 0);  // found again, not inserted
        ASSERT_EQ(rec.toterms, 5);
        ASSERT_EQ(rec.polycount[1], 5);
        capacity_squeeze(rec);
        for (int r = 0; r < 5; ++r) {
            ASSERT_EQ(row(r, 1), key(sorted[idx(r)]));
            EXPECT_EQ(term_coef(rec, poly_at(rec, r, 1)), 0);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(TermStore, EdgeOrderOtherThanBranchOrderStillListsInBranchOrder) {
    // Edges 2..7 belong to branches 7..2, one edge each, as the late
    // transconductances of an active network do; the search meets the trees
    // in descending order of their edge sets. Arriving so, the keys need no
    // hash table; in any order the sealed groups list the terms in branch
    // order, with their coefficients.
    graph.edges = 7;
    for (int e = 2; e <= 7; ++e) graph.dbranchmap[e] = 9 - e;
    std::vector<std::vector<int>> trees;  // every 3 of the 6 edges, descending
    for (int mask = 63; mask >= 0; --mask) {
        std::vector<int> t;
        for (int e = 2; e <= 7; ++e) {
            if (mask & (32 >> (e - 2))) t.push_back(e);
        }
        if (t.size() == 3) trees.push_back(t);
    }
    std::vector<std::vector<int>> expected;
    for (const auto& t : trees) expected.push_back(key(t));
    std::sort(expected.begin(), expected.end(), std::greater<>());

    const std::vector<size_t> rotations = {0, 7, 19};
    for (size_t rotation : rotations) {
        std::vector<std::vector<int>> arrival = trees;
        std::rotate(arrival.begin(), arrival.begin() + static_cast<long>(rotation), arrival.end());
        free_term_record(rec);
        ASSERT_EQ(allocate_term_record(rec, formula_term_edges()), 0);
        for (size_t i = 0; i < arrival.size(); ++i) {
            ASSERT_EQ(store(i % 2 ? -1 : 1, 0, arrival[i]), 0);
            if (i % 3 == 0) {
                ASSERT_EQ(store(1, 0, arrival[i]), 0);  // found again: coefficient 2 or 0
            }
        }
        EXPECT_EQ(rec.f.ordered, rotation == 0 ? 1 : 0) << rotation;
        capacity_squeeze(rec);
        ASSERT_EQ(rec.polycount[0], 20);
        for (int r = 0; r < 20; ++r) {
            ASSERT_EQ(row(r, 0), expected[static_cast<size_t>(r)]) << rotation << " row " << r;
            const auto at = std::find(arrival.begin(), arrival.end(), [&] {
                std::vector<int> t;
                for (int e = 2; e <= 7; ++e)
                    if (expected[static_cast<size_t>(r)][static_cast<size_t>(9 - e)]) t.push_back(e);
                return t;
            }());
            const size_t i = static_cast<size_t>(at - arrival.begin());
            EXPECT_EQ(term_coef(rec, poly_at(rec, r, 0)), (i % 2 ? -1 : 1) + (i % 3 == 0 ? 1 : 0)) << r;
        }
    }
}

TEST_F(TermStore, DebugBitsTraceAndSuppressStoring) {
    net.trace = DEBUG_256 | DEBUG_512;
    net.netlist_counter = 3;
    current_pass.evalseq = 7;
    Capture c = capture_begin();
    const int rc = store(-1, 2, {5, 12});
    EXPECT_EQ(mask_addresses(capture_end(c)), " 3, 7, 0, 0, 2,-1:,  5, 12\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rec.toterms, 0);
    EXPECT_EQ(rec.polycount[2], 0);
}

TEST_F(TermStore, ReactiveCountOutsideTheGroupsIsRefused) {
    Capture c = capture_begin();
    EXPECT_EQ(store(1, FORMULA_GROUPS, {2}), 1);
    EXPECT_EQ(store(1, -1, {2}), 1);
    mask_addresses(capture_end(c));
    EXPECT_EQ(rec.toterms, 0);
}

TEST_F(TermStore, TermlistGrowsAtThe5762ndDistinctTerm) {
    // Distinct products {a, b, c}, a < b < c, spread over all groups, with
    // signs that make the coefficients differ; once in order, once shuffled
    // (the hash table is rebuilt when the term list grows). The keys of a
    // graph of 132 edges take three words, those of one of 39 edges six bytes.
    for (int edges : {EDGE_CAP - 2, 40})
        for (bool shuffled : {false, true}) {
            graph.edges = edges;
            std::vector<std::vector<int>> keys;
            for (int a = 2; a <= edges && keys.size() < 5762; ++a)
                for (int b = a + 1; b <= edges && keys.size() < 5762; ++b)
                    for (int c = b + 1; c <= edges && keys.size() < 5762; ++c) keys.push_back({a, b, c});
            free_term_record(rec);
            ASSERT_EQ(allocate_term_record(rec, formula_term_edges()), 0);
            std::vector<int> order(5762);
            for (int i = 0; i < 5762; ++i) order[idx(i)] = shuffled ? (i * 2351) % 5762 : i;
            auto sign = [](int i) { return i % 3 == 0 ? -1 : 1; };
            for (int n = 0; n < 5761; ++n)
                ASSERT_EQ(store(sign(order[idx(n)]), order[idx(n)] % FORMULA_GROUPS, keys[idx(order[idx(n)])]), 0);
            EXPECT_EQ(rec.maxtermlist, 5762);

            net.trace = PRINT_STATS;
            Capture c = capture_begin();
            const int last = order[5761];
            ASSERT_EQ(store(sign(last), last % FORMULA_GROUPS, keys[idx(last)]), 0);
            EXPECT_EQ(mask_addresses(capture_end(c)),
                      "resizing termlist and termvalue\n"
                      "  orig size =5762, orig ptr1 =0x*, orig ptr2 =0x*\n"
                      "  new  size =11524, pointer1 =0x*, pointer2 =0x*\n");
            net.trace = 0;
            EXPECT_EQ(rec.maxtermlist, 11524);
            EXPECT_EQ(rec.toterms, 5762);
            // Every term is found again after the growth.
            for (int i = 0; i < 5762; ++i) ASSERT_EQ(store(1, i % FORMULA_GROUPS, keys[idx(i)]), 0);
            EXPECT_EQ(rec.toterms, 5762);
            capacity_squeeze(rec);
            // The rows of a group are its terms in storage order: each group
            // descends, and every term kept its group and coefficient.
            std::map<std::vector<int>, int> index;
            for (int i = 0; i < 5762; ++i) index[keys[idx(i)]] = i;
            std::vector<std::vector<int>> previous(FORMULA_GROUPS);
            for (int32_t t = 0; t < rec.toterms; ++t) {
                std::vector<int> m(MULT_COUNT);
                std::vector<int> branches;
                for (int b = 0; b < MULT_COUNT; ++b) {
                    m[idx(b)] = term_mult(rec, t, b);
                    if (m[idx(b)] == 1) branches.push_back(b);
                }
                ASSERT_EQ(index.count(branches), 1u);
                const int i = index[branches];
                const int k = term_group(rec, t);
                EXPECT_EQ(k, i % FORMULA_GROUPS);
                EXPECT_EQ(term_coef(rec, t), sign(i) + 1);
                if (!previous[idx(k)].empty()) {
                    EXPECT_LT(m, previous[idx(k)]) << "descending order in the group";
                }
                previous[idx(k)] = m;
            }
        }
}

TEST_F(TermStore, PolyGrowsAtThe133rdTermOfOneGroup) {
    for (int i = 0; i < 131; ++i) ASSERT_EQ(store(1, 7, {2 + i}), 0);
    ASSERT_EQ(store(1, 7, {3, 4}), 0);
    EXPECT_EQ(rec.maxpoly, 134);
    net.trace = PRINT_STATS;
    Capture c = capture_begin();
    ASSERT_EQ(store(1, 7, {2, 3}), 0);
    EXPECT_EQ(mask_addresses(capture_end(c)),
              "resizing poly\n"
              "  orig size =134, orig  ptr =0x*\n"
              "  new size =268, pointer  =0x*\n");
    net.trace = 0;
    EXPECT_EQ(rec.maxpoly, 268);
    EXPECT_EQ(rec.polycount[7], 133);
    capacity_squeeze(rec);
    EXPECT_EQ(rec.maxpoly, 133);
    EXPECT_EQ(row(0, 7), key({2, 3}));  // heads the column
    EXPECT_EQ(row(1, 7), key({2}));
    EXPECT_TRUE(column_descending(7));
}

TEST_F(TermStore, AGrowthFailureStopsTheStore) {
    // The termlist growth fails for good at the 5762nd term: the count stays.
    int stored = 0;
    for (int a = 2; a < 133 && stored < 5761; ++a)
        for (int b = a + 1; b < 133 && stored < 5761; ++b, ++stored) ASSERT_EQ(store(1, 0, {a, b}), 0);
    alloc_hook_arm(1, true);
    Capture c = capture_begin();
    EXPECT_EQ(store(1, 0, {131, 132}), 1);
    const std::string out = mask_addresses(capture_end(c));
    alloc_hook_arm(0, false);
    EXPECT_EQ(out, "resize failed for insufficient memory\n");
    EXPECT_EQ(rec.toterms, 5761);
    EXPECT_EQ(rec.maxtermlist, 5762);
}

TEST_F(TermStore, FreeFormulaRecordsReleasesEvaluatedOnly) {
    for (int f = 0; f < FORMULA_RECORDS; ++f) analysis.formula_evaluated[f] = 0;
    ASSERT_EQ(allocate_term_record(term_records[2], TermEdges{}), 0);
    ASSERT_EQ(allocate_term_record(term_records[5], TermEdges{}), 0);
    analysis.formula_evaluated[2] = 1;
    free_formula_records(analysis.formula_evaluated);
    EXPECT_EQ(term_records[2].termlist, nullptr);
    EXPECT_NE(term_records[5].termlist, nullptr);
    EXPECT_EQ(analysis.formula_evaluated[2], 1);
    analysis.formula_evaluated[2] = 0;
    free_term_record(term_records[5]);
}

TEST(TermRecordAllocation, FailureLeavesNothingAllocated) {
    for (long fail_at : {1L, 2L, 3L}) {
        TermRecord rec{};
        alloc_hook_arm(fail_at, false);
        EXPECT_EQ(allocate_term_record(rec, formula_term_edges()), 1) << fail_at;
        EXPECT_EQ(alloc_hook.count, fail_at);  // nothing tried after the failure
        alloc_hook_arm(0, false);
        EXPECT_EQ(rec.termlist, nullptr);
        EXPECT_EQ(rec.termvalue, nullptr);
        EXPECT_EQ(rec.poly, nullptr);
        EXPECT_EQ(rec.maxtermlist, 0);
    }
}

TEST(Resize, FallsBackToSmallerStepsWhenMemoryIsShort) {
    struct {
        long fail_at;
        bool every;
        bool two_buffers;
        int rc;
        int capacity;
        long calls;
    } cases[] = {
        {1, false, true, 0, 12, 3},   // doubling fails at once: 3/2
        {2, false, true, 0, 12, 4},   // second buffer fails: first is resized again
        {1, false, false, 0, 12, 2},  // single buffer
        {1, true, true, 1, 8, 4},     // 16, 12, 10, 9 all fail
        {2, true, true, 1, 8, 5},     // first buffer already enlarged when the rest fail
        {0, false, true, 0, 16, 0},   // no failure: doubled
    };
    for (const auto& c : cases) {
        int32_t capacity = 8;
        void* b1 = mem_alloc(8 * sizeof(int32_t));
        void* b2 = mem_alloc(8 * sizeof(double));
        for (int i = 0; i < 8; ++i) {
            static_cast<int32_t*>(b1)[i] = i;
            static_cast<double*>(b2)[i] = i + 0.5;
        }
        alloc_hook_arm(c.fail_at, c.every);
        Capture cap = capture_begin();
        const int rc = capacity_resize(capacity, b1, sizeof(int32_t), c.two_buffers ? &b2 : nullptr, sizeof(double));
        const long calls = alloc_hook.count;
        alloc_hook_arm(0, false);
        const std::string out = capture_end(cap);
        EXPECT_EQ(rc, c.rc) << c.fail_at;
        EXPECT_EQ(capacity, c.capacity) << c.fail_at;
        EXPECT_EQ(calls, c.calls) << c.fail_at;
        EXPECT_EQ(out, c.rc ? "resize failed for insufficient memory\n" : "");
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(static_cast<int32_t*>(b1)[i], i);
            EXPECT_EQ(static_cast<double*>(b2)[i], i + 0.5);
        }
        mem_free(b1);
        mem_free(b2);
    }
}

TEST(Resize, CapacityNeverPassesInt32Max) {
    int32_t capacity = INT32_MAX / 2 + 1;
    void* b1 = mem_alloc(16);
    alloc_hook_arm(1000, false);  // counts the attempts
    Capture cap = capture_begin();
    EXPECT_EQ(capacity_resize(capacity, b1, 1, nullptr, 0), 1);
    EXPECT_EQ(capture_end(cap), "resize failed for insufficient memory\n");
    EXPECT_EQ(alloc_hook.count, 0);
    alloc_hook_arm(0, false);
    EXPECT_EQ(capacity, INT32_MAX / 2 + 1);
    mem_free(b1);
}

TEST_F(TermStore, SqueezeTrimsToTermsAndLongestColumn) {
    ASSERT_EQ(store(1, 0, {2}), 0);
    ASSERT_EQ(store(1, 1, {3}), 0);
    ASSERT_EQ(store(-1, 0, {4}), 0);
    capacity_squeeze(rec);
    EXPECT_EQ(rec.maxtermlist, 3);
    EXPECT_EQ(rec.maxpoly, 2);
    EXPECT_EQ(poly_at(rec, 0, 0), 0);
    EXPECT_EQ(poly_at(rec, 1, 0), 2);
    EXPECT_EQ(poly_at(rec, 0, 1), 1);
    EXPECT_EQ(poly_at(rec, 1, 1), 0);  // below the column's count
    EXPECT_EQ(term_coef(rec, 2), -1);
    EXPECT_EQ(term_mult(rec, 2, 4), 1);
}

TEST_F(TermStore, SqueezeLeavesAnEmptyRecordUntouched) {
    unsigned char* list = rec.termlist;
    int32_t* poly = rec.poly;
    net.trace = PRINT_TRACE;
    Capture c = capture_begin();
    capacity_squeeze(rec);
    const std::string out = mask_addresses(capture_end(c));
    EXPECT_EQ(rec.maxtermlist, 5762);
    EXPECT_EQ(rec.maxpoly, 134);
    EXPECT_EQ(rec.termlist, list);
    EXPECT_EQ(rec.poly, poly);
    EXPECT_EQ(out,
              "squeeze entered\nbefore reclaim\n"
              "*ptermlist= 0x*; toterms=       0; maxtermlist=    5762\n"
              "*ptermvalue= 0x*\n"
              "*ppoly= 0x*; largestpoly=        0; maxpoly=     134\n"
              "reclaim entered\n"
              "orig ptr= 0x*; maxcount=       5762; currentcount=          0; module=     544\n"
              "reclaim exited\n"
              "new ptr= 0x*; maxcount=       5762; currentcount=          0; module=     544\n"
              "*ptermlist= 0x*; toterms=       0; maxtermlist=    5762\n"
              "reclaim entered\n"
              "orig ptr= 0x*; maxcount=       5762; currentcount=          0; module=       8\n"
              "reclaim exited\n"
              "new ptr= 0x*; maxcount=       5762; currentcount=          0; module=       8\n"
              "*ptermvalue= 0x*; toterms=       0; maxtermlist=    5762\n"
              "reclaim entered\n"
              "orig ptr= 0x*; maxcount=        134; currentcount=          0; module=     172\n"
              "reclaim exited\n"
              "new ptr= 0x*; maxcount=        134; currentcount=          0; module=     172\n"
              "*ppoly= 0x*; maxpoly=     134\n");
}

TEST_F(TermStore, FailedShrinkKeepsBufferAndCapacity) {
    ASSERT_EQ(store(1, 0, {2}), 0);
    ASSERT_EQ(store(-1, 0, {3}), 0);
    unsigned char* list = rec.termlist;
    alloc_hook_arm(1, false);  // only the termlist shrink fails
    capacity_squeeze(rec);
    alloc_hook_arm(0, false);
    EXPECT_EQ(rec.termlist, list);
    EXPECT_EQ(rec.maxtermlist, 2);  // set by the termvalue shrink, within both buffers
    EXPECT_EQ(rec.maxpoly, 2);
    // The terms are intact.
    EXPECT_EQ(term_coef(rec, poly_at(rec, 0, 0)), 1);
    EXPECT_EQ(term_coef(rec, poly_at(rec, 1, 0)), -1);
    EXPECT_EQ(term_mult(rec, poly_at(rec, 1, 0), 3), 1);
}

TEST_F(TermStore, CopyOfASealedRecordReadsTheSameAndOutlivesIt) {
    TermRecord copy{};
    EXPECT_EQ(copy_sealed_record(copy, rec), 1);  // not sealed yet
    EXPECT_EQ(copy.termlist, nullptr);
    // Out of order, with a coefficient other than +1, so that the copy needs
    // the sorted keys and the coefficients.
    ASSERT_EQ(store(1, 0, {2}), 0);
    ASSERT_EQ(store(1, 1, {3, 5}), 0);
    ASSERT_EQ(store(-1, 0, {4}), 0);
    ASSERT_EQ(store(-1, 0, {4}), 0);
    ASSERT_EQ(store(1, 1, {3, 5}), 0);
    capacity_squeeze(rec);
    alloc_hook_arm(1, false);
    EXPECT_EQ(copy_sealed_record(copy, rec), 1);  // memory short: nothing is held
    alloc_hook_arm(0, false);
    EXPECT_EQ(copy.termlist, nullptr);
    ASSERT_EQ(copy_sealed_record(copy, rec), 0);
    // Every row of both groups of the fixture's record: multiplicities, then coefficient.
    auto rows = [&] {
        std::vector<std::vector<int>> all;
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < rec.polycount[g]; ++r) {
                std::vector<int> t = row(r, g);
                t.push_back(term_coef(rec, poly_at(rec, r, g)));
                all.push_back(t);
            }
        return all;
    };
    const std::vector<std::vector<int>> terms = rows();
    free_term_record(rec);
    std::swap(rec, copy);  // the copy is read through the fixture's helpers
    const std::vector<std::vector<int>> copied = rows();
    EXPECT_EQ(copied, terms);
    EXPECT_EQ(copied.size(), 3u);
    EXPECT_EQ(copied[1][idx(MULT_COUNT)], -2);  // {4} twice, after {2}
    EXPECT_EQ(copied[2][idx(MULT_COUNT)], 2);   // {3, 5} twice, one reactive
}

// Sorts n random records of one shape and checks the order and that every
// key kept its satellite.
void check_key_sort(size_t stride, int words, size_t n) {
    const int shift = words == 1 ? 64 - 8 * static_cast<int>(stride) : 0;
    std::vector<unsigned char> base(n * stride + 8);
    std::vector<std::vector<uint64_t>> keys(n, std::vector<uint64_t>(3, 0));
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i < n; ++i) {
        for (int w = 0; w < words; ++w) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            uint64_t v = (x & 0x0300FFFF00FF0FFFull) << (w == 0 ? shift : 0);
            keys[i][static_cast<size_t>(w)] = v;
        }
        if (words == 1) {
            const uint64_t stored = keys[i][0] >> shift;
            std::memcpy(&base[i * stride], &stored, stride);
        } else {
            std::memcpy(&base[i * stride], keys[i].data(), 8 * static_cast<size_t>(words));
        }
    }
    std::vector<int32_t> satellite(n);
    for (size_t i = 0; i < n; ++i) satellite[i] = static_cast<int32_t>(i);
    sort_keys_descending(base.data(), n, stride, words, shift, satellite.data());
    for (size_t i = 0; i < n; ++i) {
        const std::vector<uint64_t>& want = keys[static_cast<size_t>(satellite[i])];
        std::vector<uint64_t> got(3, 0);
        if (words == 1) {
            uint64_t v = 0;
            std::memcpy(&v, &base[i * stride], stride);
            got[0] = v << shift;
        } else {
            std::memcpy(got.data(), &base[i * stride], 8 * static_cast<size_t>(words));
        }
        ASSERT_EQ(got, want) << "stride " << stride << " n " << n << " record " << i;  // moved with its satellite
        if (i > 0) {
            const std::vector<uint64_t>& before = keys[static_cast<size_t>(satellite[i - 1])];
            ASSERT_FALSE(before < want) << "stride " << stride << " n " << n << " record " << i;
        }
    }
}

struct Shape {
    size_t stride;
    int words;
};
const Shape key_shapes[] = {{4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {16, 2}, {24, 3}};

TEST(KeySort, DescendingWithSatellitesForEveryRecordSize) {
    // Compact one-word keys of 4 to 8 bytes (the top bytes of the word), and
    // two- and three-word keys, with many equal top bytes. 3000 records go
    // through the scratch passes and insertion runs; 100000 records are
    // first split in place, their buckets then sorted through the scratch.
    for (const Shape shape : key_shapes)
        for (const size_t n : {size_t{3000}, size_t{100000}}) check_key_sort(shape.stride, shape.words, n);
}

TEST(KeySort, InPlaceWhenNoScratchCanBeHad) {
    // Every allocation refused: the in-place passes sort everything.
    for (const Shape shape : key_shapes) {
        alloc_hook_arm(1, true);
        check_key_sort(shape.stride, shape.words, 3000);
        alloc_hook_arm(0, false);
    }
}

}  // namespace
