// Term store and compaction: combining equal terms, column order, growth, resize fallback, squeeze.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/driver.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/term_record.h"
#include "core/trace.h"
#include "topology/compaction.h"
#include "topology/setup.h"
#include "topology/term_store.h"

namespace {

// Stdout capture around a call; addresses are masked to "0x*".
struct Capture {
    FILE* file;
    int saved;
};

Capture capture_begin() {
    std::fflush(stdout);
    Capture c{std::tmpfile(), dup(1)};
    dup2(fileno(c.file), 1);
    return c;
}

std::string capture_end(Capture c) {
    std::fflush(stdout);
    dup2(c.saved, 1);
    close(c.saved);
    std::string text;
    std::rewind(c.file);
    for (int ch; (ch = std::fgetc(c.file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(c.file);
    std::string masked;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "0x") == 0) {
            masked += "0x*";
            for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]));) ++i;
        } else {
            masked.push_back(text[i++]);
        }
    }
    return masked;
}

// Edge e of the formula graph names canonical branch e, so the accepted
// edges of a test term are simply its branches (repeat one for a power).
class TermStore : public ::testing::Test {
protected:
    void SetUp() override {
        net.trace = 0;
        for (int e = 0; e < EDGE_CAP; ++e) graph.dbranchmap[e] = e;
        ASSERT_EQ(allocate_term_record(rec), 0);
    }
    void TearDown() override {
        alloc_hook_arm(0, false);
        net.trace = 0;
        free_term_record(rec);
    }
    int store(int sign, int reactive, const std::vector<int>& edges) {
        return store_term(sign, reactive, static_cast<int>(edges.size()), edges.data(), rec);
    }
    const TermEntry& row(int r, int group) { return rec.termlist[poly_at(rec, r, group)]; }
    // True when column `group` is in strictly descending lexicographic order.
    bool column_descending(int group) {
        for (int r = 1; r < rec.polycount[group]; ++r)
            if (!std::lexicographical_compare(row(r, group).mult, row(r, group).mult + MULT_COUNT,
                                              row(r - 1, group).mult, row(r - 1, group).mult + MULT_COUNT))
                return false;
        return true;
    }
    TermRecord rec{};
};

TEST_F(TermStore, FreshRecordIsClearedAtInitialCapacities) {
    EXPECT_EQ(rec.groups, FORMULA_GROUPS);
    EXPECT_EQ(rec.maxtermlist, 5762);
    EXPECT_EQ(rec.maxpoly, 134);
    EXPECT_EQ(rec.toterms, 0);
    for (int k = 0; k < FORMULA_GROUPS; ++k) EXPECT_EQ(rec.polycount[k], 0);
    for (int t : {0, 5761}) {
        EXPECT_EQ(rec.termvalue[t], 0.0);
        EXPECT_EQ(rec.termlist[t].coef, 0);
        EXPECT_EQ(rec.termlist[t].mult[133], 0);
    }
    EXPECT_EQ(poly_at(rec, 133, 42), 0);
}

TEST_F(TermStore, EqualTermsAddTheirSigns) {
    struct {
        std::vector<int> signs;
        int coef;
    } cases[] = {{{1, 1, -1}, 1}, {{1, -1}, 0}, {{-1, -1}, -2}};
    for (const auto& c : cases) {
        free_term_record(rec);
        ASSERT_EQ(allocate_term_record(rec), 0);
        for (int s : c.signs) ASSERT_EQ(store(s, 2, {4, 9}), 0);
        EXPECT_EQ(rec.toterms, 1);  // a zero coefficient keeps its term
        EXPECT_EQ(rec.polycount[2], 1);
        EXPECT_EQ(row(0, 2).coef, c.coef);
        EXPECT_EQ(row(0, 2).mult[4], 1);
        EXPECT_EQ(row(0, 2).mult[9], 1);
    }
}

TEST_F(TermStore, EdgesOfOneNameRaiseOneMultiplicity) {
    graph.dbranchmap[20] = 5;  // the second half of a gyrator named like branch 5
    ASSERT_EQ(store(1, 0, {3, 5, 20}), 0);
    EXPECT_EQ(rec.termlist[0].mult[5], 2);
    EXPECT_EQ(rec.termlist[0].mult[3], 1);
    EXPECT_EQ(rec.termlist[0].mult[20], 0);
}

TEST_F(TermStore, FirstTermOfEachGroupGoesToRowZero) {
    ASSERT_EQ(store(1, 3, {2, 3}), 0);
    ASSERT_EQ(store(-1, 0, {2, 3}), 0);  // same product, other group: a term of its own
    ASSERT_EQ(store(1, 3, {2, 2}), 0);   // sorts before term 0
    EXPECT_EQ(rec.toterms, 3);
    EXPECT_EQ(rec.polycount[0], 1);
    EXPECT_EQ(poly_at(rec, 0, 0), 1);
    EXPECT_EQ(rec.polycount[3], 2);
    EXPECT_EQ(poly_at(rec, 0, 3), 2);
    EXPECT_EQ(poly_at(rec, 1, 3), 0);
    EXPECT_EQ(rec.termlist[1].coef, -1);
}

TEST_F(TermStore, ColumnOrderDoesNotDependOnArrival) {
    // Descending lexicographic order, lowest branch most significant.
    const std::vector<std::vector<int>> sorted = {{2, 2}, {2, 3}, {2}, {3}, {}};
    std::vector<int> order = {0, 1, 2, 3, 4};
    do {
        free_term_record(rec);
        ASSERT_EQ(allocate_term_record(rec), 0);
        for (int i : order) ASSERT_EQ(store(1, 1, sorted[i]), 0);
        for (int i : order) ASSERT_EQ(store(-1, 1, sorted[i]), 0);  // found again, not inserted
        ASSERT_EQ(rec.toterms, 5);
        ASSERT_EQ(rec.polycount[1], 5);
        for (int r = 0; r < 5; ++r) {
            // Column row r holds the r-th key; termlist keeps arrival order.
            const int t = poly_at(rec, r, 1);
            ASSERT_EQ(order[t], r);
            EXPECT_EQ(rec.termlist[t].coef, 0);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(TermStore, DebugBitsTraceAndSuppressStoring) {
    net.trace = DEBUG_256 | DEBUG_512;
    net.netlist_counter = 3;
    analysis.evalseq = 7;
    Capture c = capture_begin();
    const int rc = store(-1, 2, {5, 12});
    EXPECT_EQ(capture_end(c), " 3, 7, 0, 0, 2,-1:,  5, 12\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rec.toterms, 0);
    EXPECT_EQ(rec.polycount[2], 0);
}

TEST_F(TermStore, ReactiveCountOutsideTheGroupsIsRefused) {
    Capture c = capture_begin();
    EXPECT_EQ(store(1, FORMULA_GROUPS, {2}), 1);
    EXPECT_EQ(store(1, -1, {2}), 1);
    capture_end(c);
    EXPECT_EQ(rec.toterms, 0);
}

TEST_F(TermStore, TermlistGrowsAtThe5762ndDistinctTerm) {
    // Distinct products {a, b}, a <= b, spread over all groups.
    std::vector<std::vector<int>> keys;
    for (int a = 2; a < MULT_COUNT && keys.size() < 5762; ++a)
        for (int b = a; b < MULT_COUNT && keys.size() < 5762; ++b) keys.push_back({a, b});
    for (int i = 0; i < 5761; ++i) ASSERT_EQ(store(1, i % FORMULA_GROUPS, keys[i]), 0);
    EXPECT_EQ(rec.maxtermlist, 5762);

    net.trace = PRINT_STATS;
    Capture c = capture_begin();
    ASSERT_EQ(store(1, 5761 % FORMULA_GROUPS, keys[5761]), 0);
    EXPECT_EQ(capture_end(c),
              "resizing termlist and termvalue\n"
              "  orig size =5762, orig ptr1 =0x*, orig ptr2 =0x*\n"
              "  new  size =11524, pointer1 =0x*, pointer2 =0x*\n");
    EXPECT_EQ(rec.maxtermlist, 11524);
    EXPECT_EQ(rec.toterms, 5762);
    for (int t = 5762; t < 11524; ++t) {
        ASSERT_EQ(rec.termvalue[t], 0.0);
        ASSERT_EQ(rec.termlist[t].coef, 0);
        for (int m : rec.termlist[t].mult) ASSERT_EQ(m, 0);
    }
    EXPECT_EQ(rec.termlist[5761].mult[keys[5761][0]] + rec.termlist[5761].mult[keys[5761][1]], 2);
    for (int k = 0; k < FORMULA_GROUPS; ++k) EXPECT_TRUE(column_descending(k)) << k;
}

TEST_F(TermStore, PolyGrowsAtThe133rdTermOfOneGroup) {
    for (int i = 0; i < 132; ++i) ASSERT_EQ(store(1, 7, {2 + i}), 0);
    EXPECT_EQ(rec.maxpoly, 134);
    net.trace = PRINT_STATS;
    Capture c = capture_begin();
    ASSERT_EQ(store(1, 7, {2, 2}), 0);
    EXPECT_EQ(capture_end(c),
              "resizing poly\n"
              "  orig size =134, orig  ptr =0x*\n"
              "  new size =268, pointer  =0x*\n");
    EXPECT_EQ(rec.maxpoly, 268);
    EXPECT_EQ(rec.polycount[7], 133);
    EXPECT_EQ(poly_at(rec, 0, 7), 132);  // {2, 2} heads the column
    EXPECT_TRUE(column_descending(7));
    for (int r = 134; r < 268; ++r)
        for (int k = 0; k < FORMULA_GROUPS; ++k) ASSERT_EQ(poly_at(rec, r, k), 0);
}

TEST_F(TermStore, FreeFormulaRecordsReleasesEvaluatedOnly) {
    for (int f = 0; f < FORMULA_RECORDS; ++f) analysis.formula_evaluated[f] = 0;
    ASSERT_EQ(allocate_term_record(term_records[2]), 0);
    ASSERT_EQ(allocate_term_record(term_records[5]), 0);
    analysis.formula_evaluated[2] = 1;
    free_formula_records();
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
        EXPECT_EQ(allocate_term_record(rec), 1) << fail_at;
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
        const int rc = resize(capacity, b1, sizeof(int32_t), c.two_buffers ? &b2 : nullptr, sizeof(double));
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
    EXPECT_EQ(resize(capacity, b1, 1, nullptr, 0), 1);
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
    squeeze(rec);
    EXPECT_EQ(rec.maxtermlist, 3);
    EXPECT_EQ(rec.maxpoly, 2);
    EXPECT_EQ(poly_at(rec, 0, 0), 0);
    EXPECT_EQ(poly_at(rec, 1, 0), 2);
    EXPECT_EQ(poly_at(rec, 0, 1), 1);
    EXPECT_EQ(poly_at(rec, 1, 1), 0);  // below the column's count, as allocation left it
    EXPECT_EQ(rec.termlist[2].coef, -1);
    EXPECT_EQ(rec.termlist[2].mult[4], 1);
}

TEST_F(TermStore, SqueezeLeavesAnEmptyRecordUntouched) {
    TermEntry* list = rec.termlist;
    int32_t* poly = rec.poly;
    net.trace = PRINT_TRACE;
    Capture c = capture_begin();
    squeeze(rec);
    const std::string out = capture_end(c);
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
    ASSERT_EQ(store(1, 0, {3}), 0);
    TermEntry* list = rec.termlist;
    alloc_hook_arm(1, false);  // only the termlist shrink fails
    squeeze(rec);
    alloc_hook_arm(0, false);
    EXPECT_EQ(rec.termlist, list);
    EXPECT_EQ(rec.maxtermlist, 2);  // set by the termvalue shrink, within both buffers
    EXPECT_EQ(rec.maxpoly, 2);
}

}  // namespace
