// Term combination: the working copies, the regrouping of unit correction,
// the duplicate sweep and the final combination.
#include "output/combination.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "output/polynomial.h"
#include "output/units.h"

#include "output_fixture.h"

using namespace output_test;

namespace {

struct Combination : ::testing::Test {
    TermRecord src{}, rec{};
    void SetUp() override { use_branches({"R1", "C1", "R2", "L3"}); }  // branches 2..5
    void TearDown() override {
        release(rec);
        free_term_record(src);
        net.value[4] = 0.0;
    }
    // A working record holding the given terms, all already corrected.
    void make_corrected(const std::vector<TermShape>& terms, int rows) {
        build_working(rec, terms, rows);
        for (int t = 0; t < rec.toterms; ++t) working_term(rec, t).corrected = 1;
    }
};

TEST_F(Combination, CopyNegatesOnlyTheWorkingCopy) {
    // R2 in a group of one reactive branch: the copy is explicit.
    build_formula(src, {{0, 1, {{2, 1}}}, {1, -1, {{3, 1}}}, {1, 0, {{4, 1}}}});
    ASSERT_EQ(copyformula(-1, rec, src), 0);
    EXPECT_FALSE(rec.w.derived);
    EXPECT_EQ(rec.groups, WORK_GROUPS);
    EXPECT_EQ(rec.maxpoly, 2);
    EXPECT_EQ(rec.maxtermlist, 3);
    EXPECT_EQ(rec.toterms, 3);
    EXPECT_EQ(term_coef(rec, 0), -1);
    EXPECT_EQ(term_coef(rec, 1), 1);
    EXPECT_EQ(term_coef(rec, 2), 0);
    EXPECT_EQ(term_mult(rec, 1, 3), 1);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0}));
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({1, 2}));
    for (int k = FORMULA_GROUPS; k < WORK_GROUPS; ++k) EXPECT_EQ(rec.polycount[k], 0);
    // The source keeps its coefficients for the next parameter that uses it.
    EXPECT_EQ(term_coef(src, 0), 1);
    EXPECT_EQ(term_coef(src, 1), -1);
}

TEST_F(Combination, DerivedCopyReadsTheFormulaThroughTheSign) {
    // Each group holds the terms with that many reactive branches: the
    // copy keeps the terms in the formula record.
    build_formula(src, {{1, 1, {{3, 1}, {2, 1}}}, {0, 2, {{2, 1}, {4, 1}}}, {1, -1, {{3, 1}, {4, 1}}}});
    ASSERT_EQ(copyformula(-1, rec, src), 0);
    EXPECT_TRUE(rec.w.derived);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({1}));
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({0, 2}));  // R1 C1 before C1 R2
    EXPECT_EQ(term_coef(rec, 1), -2);
    EXPECT_EQ(term_coef(rec, 2), 1);
    EXPECT_EQ(term_mult(rec, 2, 4), 1);
    EXPECT_EQ(term_mult(rec, 2, 2), 0);
    // Written out, it is the same record.
    materialize_record(rec);
    EXPECT_FALSE(rec.w.derived);
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({0, 2}));
    EXPECT_EQ(term_coef(rec, 1), -2);
    EXPECT_EQ(term_mult(rec, 0, 3), 1);
    EXPECT_EQ(term_mult(rec, 2, 4), 1);
}

TEST_F(Combination, DerivedRecordsGroupAndOrderLikeExplicitOnes) {
    // Unit correction moves the L3 terms, which gives the derived record
    // lists; without that and without numeric values its final combination
    // is left to be done when it is read. Either way its groups must read
    // exactly like those of an explicit copy, and so must its values; with a
    // numeric value terms are merged the same way.
    const std::vector<TermShape> all = {{0, 1, {{2, 1}, {4, 1}}}, {1, -2, {{3, 1}, {2, 1}}}, {1, 3, {{3, 1}, {4, 1}}},
                                       {0, 0, {{4, 2}}}, {1, 1, {{5, 1}}}, {2, 1, {{3, 1}, {5, 1}}}};
    for (int round = 0; round < 4; ++round) {
        const bool inductor = round >= 2;
        const double r2 = round % 2 == 0 ? 0.0 : 4.0;
        const std::vector<TermShape> terms(all.begin(), all.begin() + (inductor ? 6 : 4));
        use_branches({"R1", "C1", "R2", "L3"});
        net.value[4] = r2;
        build_formula(src, terms);
        TermRecord ex{};
        ASSERT_EQ(copyformula(1, rec, src), 0);
        src.unique = 0;
        ASSERT_EQ(copyformula(1, ex, src), 0);
        src.unique = 1;
        ASSERT_TRUE(rec.w.derived);
        ASSERT_FALSE(ex.w.derived);
        for (TermRecord* r : {&rec, &ex}) {
            use_branches({"R1", "C1", "R2", "L3"});
            net.value[4] = r2;
            combineinit();
            eval_branchtag(*r);
            ASSERT_EQ(correctunits(*r), 0);
            makecancellationlist(*r);
            evaluateliterals(*r);
        }
        EXPECT_EQ(rec.w.deferred, !inductor && r2 == 0.0 ? 1 : 0);
        for (int k = 0; k < WORK_GROUPS; ++k) {
            ASSERT_EQ(group_terms(rec, k), group_terms(ex, k)) << "group " << k;
            for (int t : group_terms(ex, k)) {
                EXPECT_EQ(term_value(rec, t), term_value(ex, t));
                for (int b = 2; b <= 5; ++b) EXPECT_EQ(term_mult(rec, t, b), term_mult(ex, t, b));
            }
        }
        release(ex);
        release(rec);
        free_term_record(src);
    }
}

TEST_F(Combination, CopyFailuresReportAndLeaveNothingAllocated) {
    build_formula(src, {{0, 1, {{2, 1}}}});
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

// Regrouping, as unit correction does it: R1 (branch 2) counted once, so
// that its multiplicity m becomes 1 - m; the power of s is the sum of the
// C1 and L3 multiplicities.
int convert_with_r1(TermRecord& rec) {
    int count[MULT_COUNT] = {};
    count[2] = 1;
    return convert_units(rec, count, maps.powermap);
}

TEST_F(Combination, RegroupMergesOnlyIntoCorrectedEqualTerms) {
    // Group 0 holds three uncorrected terms that all change power. C1 becomes
    // R1·C1 and meets the equal, already corrected term 1 in group 1: they
    // merge. C1^2 becomes R1·C1^2, equal to the uncorrected term 3 of group 2
    // as it stands: it is appended, not merged (term 3 becomes C1^2 when its
    // own turn comes). R1·C1^3 goes into the empty group 3.
    build_working(rec, {{0, 5, {{3, 1}}}, {1, 2, {{2, 1}, {3, 1}}}, {0, 7, {{3, 2}}}, {2, 1, {{2, 1}, {3, 2}}},
                        {0, 4, {{2, 1}, {3, 3}}}},
                  8);
    working_term(rec, 1).corrected = 1;
    ASSERT_EQ(convert_with_r1(rec), 0);
    EXPECT_EQ(rec.polycount[0], 0);
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({1}));
    EXPECT_EQ(term_coef(rec, 1), 7);
    EXPECT_EQ(term_mult(rec, 1, 2), 1);  // corrected before: not converted again
    EXPECT_EQ(group_terms(rec, 2), std::vector<int>({3, 2}));  // stayer first, then the mover
    EXPECT_EQ(term_coef(rec, 3), 1);
    EXPECT_EQ(term_mult(rec, 3, 2), 0);
    EXPECT_EQ(term_coef(rec, 2), 7);
    EXPECT_EQ(term_mult(rec, 2, 2), 1);
    EXPECT_EQ(group_terms(rec, 3), std::vector<int>({4}));
    EXPECT_EQ(term_mult(rec, 4, 2), 0);
    for (int t = 0; t < rec.toterms; ++t) EXPECT_EQ(term_corrected(rec, t), 1) << t;
}

TEST_F(Combination, RegroupGrowsPolyAtTheLastRow) {
    // Group 0 holds maxpoly - 1 = 1 entries; R2 moves there from group 1 and
    // needs a new row.
    make_corrected({{0, 1, {{2, 1}}}, {1, 1, {{4, 1}}}}, 2);
    working_term(rec, 1).corrected = 0;
    net.trace = PRINT_STATS;
    int count[MULT_COUNT] = {};
    std::string out = capture([&] { EXPECT_EQ(convert_units(rec, count, maps.powermap), 0); });
    net.trace = 0;
    EXPECT_EQ(out.rfind("resizing poly\n  orig size =2, orig  ptr =0x", 0), 0u) << out;
    EXPECT_NE(out.find("\n  new size =4, pointer  =0x"), std::string::npos) << out;
    EXPECT_EQ(rec.maxpoly, 4);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0, 1}));
}

TEST_F(Combination, RegroupGrowthFailureStopsTheConversion) {
    make_corrected({{0, 1, {{2, 1}}}, {1, 1, {{4, 1}}}}, 2);
    working_term(rec, 1).corrected = 0;
    int count[MULT_COUNT] = {};
    alloc_hook_arm(1, true);
    std::string out = capture([&] { EXPECT_EQ(convert_units(rec, count, maps.powermap), 1); });
    alloc_hook_arm(0, false);
    EXPECT_EQ(out, "resize failed for insufficient memory\n");
    EXPECT_EQ(rec.maxpoly, 2);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0}));
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({1}));
}

TEST_F(Combination, PowerOutsideTheGroupsIsDropped) {
    // A zero-coefficient term of power -1 disappears silently; a non-zero
    // term of power 192, beyond the last group, is reported, never written.
    build_working(rec, {{1, 0, {{5, -1}}}, {1, 3, {{4, 1}, {5, 1}}}, {1, 2, {{3, 96}, {5, 96}}}}, 4);
    int count[MULT_COUNT] = {};
    std::string out = capture([&] { EXPECT_EQ(convert_units(rec, count, maps.powermap), 0); });
    EXPECT_EQ(out, "term of power 192 beyond the power groups 0 to 191 dropped\n");
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({1}));
    for (int k = 0; k < WORK_GROUPS; ++k) {
        if (k == 1) continue;
        EXPECT_EQ(rec.polycount[k], 0) << k;
    }
}

TEST_F(Combination, SweepMergesEqualCorrectedTerms) {
    // Group 0 in term order with a duplicate at the end; group 1's duplicate
    // is uncorrected and stays.
    make_corrected({{0, 1, {{2, 2}}}, {0, 2, {{2, 1}}}, {0, 3, {{3, 1}}}, {0, 4, {{2, 1}}},
                    {1, 1, {{4, 1}}}, {1, 1, {{4, 1}}}},
                   5);
    working_term(rec, 5).corrected = 0;
    sweep_terms(rec);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(term_coef(rec, 1), 6);
    EXPECT_EQ(group_terms(rec, 1), std::vector<int>({4, 5}));
}

TEST_F(Combination, FinalCombinationSortsAndMergesOnSymbols) {
    // R2 (branch 4) has a numeric value: terms differing only in it merge,
    // their values added in row order.
    net.value[4] = 10.0;
    make_corrected({{0, 1, {{3, 1}}}, {0, 1, {{2, 1}}}, {0, 1, {{3, 1}, {4, 2}}}, {0, 1, {}}, {0, 1, {{2, 1}}},
                    {2, 1, {{5, 1}}}},
                   6);
    double values[] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
    for (int t = 0; t < 6; ++t) rec.termvalue[t] = values[t];
    combine_terms(rec);
    // R1 before C1 before the empty product.
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({1, 0, 3}));
    EXPECT_EQ(rec.termvalue[1], 18.0);
    EXPECT_EQ(rec.termvalue[0], 5.0);
    EXPECT_EQ(rec.termvalue[3], 8.0);
    EXPECT_EQ(group_terms(rec, 2), std::vector<int>({5}));
    EXPECT_EQ(rec.termvalue[5], 32.0);
}

TEST_F(Combination, FinalCombinationAddsInRowOrder) {
    // 1e16 + 1 + 1 is 1e16 in doubles when added left to right, 1e16 + 2
    // otherwise: the merge must keep the row order of the three equal terms.
    net.value[4] = 10.0;
    make_corrected({{0, 1, {{4, 1}}}, {0, 1, {{3, 1}}}, {0, 1, {{4, 2}}}, {0, 1, {}}}, 4);
    double values[] = {1e16, 5.0, 1.0, 1.0};
    for (int t = 0; t < 4; ++t) rec.termvalue[t] = values[t];
    combine_terms(rec);
    EXPECT_EQ(group_terms(rec, 0), std::vector<int>({1, 0}));
    EXPECT_EQ(rec.termvalue[0], 1e16);
}

TEST(WideKeys, CombinationLeftToTheReadingPrintsLikeExplicitRecords) {
    // 58 one-bit fields and 200 terms: the sort key and the term number
    // take 66 bits, more than a word holds. The combination is still left
    // to the reading, which puts the rows in order of the two top key bits
    // first; they must print exactly as the explicit copy's rows do. The
    // resistors are counted downwards by unit correction, the conductances
    // upwards, and no two terms are equal.
    std::vector<std::string> names;
    for (int i = 1; i <= 30; ++i) names.push_back(std::string(1, 'R').append(std::to_string(i)));
    for (int i = 1; i <= 28; ++i) names.push_back(std::string(1, 'G').append(std::to_string(i)));
    std::mt19937 random(58);
    std::vector<TermShape> terms;
    std::set<std::vector<std::pair<int, int>>> seen;
    while (terms.size() < 200) {
        TermShape s{0, random() % 2 ? 1 : -1, {}};
        // Few distinct leading factors, so that the top bits form long runs.
        for (int b = 2; b < 2 + 58; ++b)
            if (b < 4 ? random() % 8 == 0 : random() % 2 == 0) s.factors.push_back({b, 1});
        if (seen.insert(s.factors).second) terms.push_back(s);
    }
    std::string printed[2];
    for (int form = 0; form < 2; ++form) {
        use_branch_names(names);
        TermRecord src{}, rec{};
        build_formula(src, terms);
        if (form == 1) src.unique = 0;  // an explicit copy
        ASSERT_EQ(copyformula(1, rec, src), 0);
        combineinit();
        eval_branchtag(rec);
        ASSERT_EQ(correctunits(rec), 0);
        makecancellationlist(rec);
        evaluateliterals(rec);
        if (form == 0) {
            EXPECT_TRUE(rec.w.derived);
            EXPECT_EQ(rec.w.deferred, 1);
        }
        printed[form] = capture([&] { print_poly(rec); });
        release(rec);
        free_term_record(src);
    }
    int lines = 0;  // term lines: nine blanks and a signed number
    for (size_t at = printed[0].find("\n         "); at != std::string::npos; at = printed[0].find("\n         ", at + 1))
        lines += printed[0][at + 10] == '-' || (printed[0][at + 10] >= '0' && printed[0][at + 10] <= '9');
    EXPECT_EQ(lines, 200);
    EXPECT_EQ(printed[0], printed[1]);
}

}  // namespace
