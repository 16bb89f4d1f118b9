// Term combination: the working copies, the regrouping insertion, the
// duplicate sweep and the final combination.
#include "output/combination.h"

#include "output_fixture.h"

using namespace output_test;

namespace {

struct Combination : ::testing::Test {
    TermRecord src{}, rec{};
    void SetUp() override { use_branches({"R1", "C1", "R2", "L3"}); }  // branches 2..5
    void TearDown() override {
        release(src);
        release(rec);
    }
    // A working record holding the given terms, all already corrected.
    void make_corrected(const std::vector<TermSpec>& terms, int rows) {
        build_record(rec, terms, rows, WORK_GROUPS);
        for (int t = 0; t < rec.toterms; ++t) rec.termlist[t].corrected = 1;
    }
};

TEST_F(Combination, CopyNegatesOnlyTheWorkingCopy) {
    build_record(src, {{0, 1, {{2, 1}}}, {1, -1, {{3, 1}}}, {1, 0, {{4, 1}}}}, 2);
    ASSERT_EQ(copyformula(-1, rec, src), 0);
    EXPECT_EQ(rec.groups, WORK_GROUPS);
    EXPECT_EQ(rec.maxpoly, 2);
    EXPECT_EQ(rec.maxtermlist, 3);
    EXPECT_EQ(rec.toterms, 3);
    EXPECT_EQ(rec.termlist[0].coef, -1);
    EXPECT_EQ(rec.termlist[1].coef, 1);
    EXPECT_EQ(rec.termlist[2].coef, 0);
    EXPECT_EQ(rec.termlist[1].mult[3], 1);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0}));
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({1, 2}));
    // The columns beyond the formula's are empty in every row.
    for (int r = 0; r < rec.maxpoly; ++r)
        for (int k = FORMULA_GROUPS; k < WORK_GROUPS; ++k) EXPECT_EQ(poly_at(rec, r, k), 0);
    for (int k = FORMULA_GROUPS; k < WORK_GROUPS; ++k) EXPECT_EQ(rec.polycount[k], 0);
    // The source keeps its coefficients for the next parameter that uses it.
    EXPECT_EQ(src.termlist[0].coef, 1);
    EXPECT_EQ(src.termlist[1].coef, -1);
}

TEST_F(Combination, CopyFailuresReportAndLeaveNothingAllocated) {
    build_record(src, {{0, 1, {{2, 1}}}}, 1);
    const char* messages[] = {"can't allocate space for termlist\n", "can't allocate space for termvalue\n",
                              "can't allocate space for poly\n"};
    for (int fail = 1; fail <= 3; ++fail) {
        rec = TermRecord{};
        int status = -1;
        alloc_hook_arm(fail, false);
        std::string out = capture([&] { status = copyformula(1, rec, src); });
        alloc_hook_arm(0, false);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, messages[fail - 1]);
        EXPECT_EQ(rec.termlist, nullptr);
        EXPECT_EQ(rec.termvalue, nullptr);
        EXPECT_EQ(rec.poly, nullptr);
    }
}

TEST_F(Combination, RegroupMergesOnlyIntoCorrectedEqualTerms) {
    // Group 1 holds the moving term C1 (term 0); group 2 holds an equal
    // corrected term (1). Group 3 holds an equal uncorrected term (3); term 2
    // moves there and must be appended, not merged.
    make_corrected({{1, 5, {{3, 1}}}, {2, 2, {{3, 1}}}, {1, 7, {{4, 1}}}, {3, 1, {{4, 1}}}}, 4);
    rec.termlist[3].corrected = 0;
    ASSERT_EQ(regroupterm(rec, 1, 0, 2), 0);
    EXPECT_EQ(rec.termlist[1].coef, 7);
    EXPECT_EQ(group_terms(rec, 2), std::vector<int>({1}));
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({2}));  // the next term now stands at row 0
    ASSERT_EQ(regroupterm(rec, 1, 0, 3), 0);
    EXPECT_EQ(group_terms(rec, 3), std::vector<int>({3, 2}));
    EXPECT_EQ(rec.termlist[3].coef, 1);
    EXPECT_EQ(rec.polycount[1], 0);
    // Into an empty group: row 0.
    ASSERT_EQ(regroupterm(rec, 3, 1, 60), 0);
    EXPECT_EQ(group_terms(rec, 60), std::vector<int>({2}));
    EXPECT_EQ(group_terms(rec, 3), std::vector<int>({3}));
}

TEST_F(Combination, RegroupGrowsPolyAndClearsTheNewRows) {
    // Group 0 holds maxpoly - 1 = 1 entries; appending to it needs a new row.
    make_corrected({{0, 1, {{2, 1}}}, {1, 1, {{3, 1}}}}, 2);
    net.trace = PRINT_STATS;
    std::string out = capture([&] { EXPECT_EQ(regroupterm(rec, 1, 0, 0), 0); });
    EXPECT_EQ(out.rfind("resizing poly\n", 0), 0u) << out;
    EXPECT_EQ(rec.maxpoly, 4);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0, 1}));
    for (int r = 2; r < 4; ++r)
        for (int k = 0; k < WORK_GROUPS; ++k) EXPECT_EQ(poly_at(rec, r, k), 0);
}

TEST_F(Combination, RegroupGrowthFailureKeepsTheRecord) {
    make_corrected({{0, 1, {{2, 1}}}, {1, 1, {{3, 1}}}}, 2);
    alloc_hook_arm(1, true);
    std::string out = capture([&] { EXPECT_EQ(regroupterm(rec, 1, 0, 0), 1); });
    alloc_hook_arm(0, false);
    EXPECT_EQ(out, "resize failed for insufficient memory\n");
    EXPECT_EQ(rec.maxpoly, 2);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0}));
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({1}));
}

TEST_F(Combination, PowerOutsideTheGroupsIsDropped) {
    make_corrected({{1, 0, {{5, -1}}}, {1, 3, {{3, 1}}}}, 2);
    // A zero-coefficient term of negative power disappears silently.
    EXPECT_EQ(capture([&] { EXPECT_EQ(regroupterm(rec, 1, 0, -1), 0); }), "");
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({1}));
    // A non-zero term beyond the last group is reported, never written.
    std::string out = capture([&] { EXPECT_EQ(regroupterm(rec, 1, 0, WORK_GROUPS), 0); });
    EXPECT_EQ(out, "term of power 192 beyond the power groups 0 to 191 dropped\n");
    EXPECT_EQ(rec.polycount[1], 0);
}

TEST_F(Combination, SweepMergesEqualCorrectedTerms) {
    // Group 0 in term order with a duplicate at the end; group 1's duplicate
    // is uncorrected and stays.
    make_corrected({{0, 1, {{2, 2}}}, {0, 2, {{2, 1}}}, {0, 3, {{3, 1}}}, {0, 4, {{2, 1}}},
                    {1, 1, {{4, 1}}}, {1, 1, {{4, 1}}}},
                   5);
    rec.termlist[5].corrected = 0;
    sweepgroups(rec);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(rec.termlist[1].coef, 6);
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({4, 5}));
}

TEST_F(Combination, FinalCombinationSortsAndMergesOnSymbols) {
    // R2 (branch 4) has a numeric value: terms differing only in it merge.
    net.value[4] = 10.0;
    make_corrected({{0, 1, {{3, 1}}}, {0, 1, {{2, 1}}}, {0, 1, {{3, 1}, {4, 2}}}, {0, 1, {}}, {0, 1, {{2, 1}}},
                    {2, 1, {{5, 1}}}},
                   6);
    double values[] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
    for (int t = 0; t < 6; ++t) rec.termvalue[t] = values[t];
    combinegroups(rec);
    // R1 before C1 before the empty product.
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({1, 0, 3}));
    EXPECT_EQ(rec.termvalue[1], 18.0);
    EXPECT_EQ(rec.termvalue[0], 5.0);
    EXPECT_EQ(rec.termvalue[3], 8.0);
    EXPECT_EQ(group_terms(rec, 2), std::vector<int>({5}));
    EXPECT_EQ(rec.termvalue[5], 32.0);
}

}  // namespace
