// Unit correction: ohm-unit counts, conversion with regrouping by the new
// power of s, and the mixed-unit listing.
#include "output/units.h"

#include "output/polynomial.h"
#include "output_fixture.h"

using namespace output_test;

namespace {

struct Units : ::testing::Test {
    TermRecord& num = term_records[NUMERATOR_RECORD];
    TermRecord& den = term_records[DENOMINATOR_RECORD];
    void TearDown() override {
        release(num);
        release(den);
    }
    void make(const std::vector<TermShape>& n, const std::vector<TermShape>& d, int rows = 4) {
        build_working(num, n, rows);
        build_working(den, d, rows);
    }
    std::string run_fixup() {
        combineinit();
        return capture([&] { EXPECT_EQ(fixup(), 0); });
    }
};

TEST_F(Units, InductorAndCapacitorBecomeOnePlusS2C1L1) {
    use_branches({"L1", "C1"});  // branches 2, 3
    make({{1, 1, {{2, 1}}}, {1, 1, {{3, 1}}}}, {});
    eval_branchtag(num);
    EXPECT_EQ(ohm_units.count[2], 1);
    EXPECT_EQ(ohm_units.count[3], 0);
    ASSERT_EQ(correctunits(num), 0);
    EXPECT_EQ(group_terms(num, 0), std::vector<int>({0}));
    EXPECT_EQ(group_terms(num, 1), std::vector<int>());
    EXPECT_EQ(group_terms(num, 2), std::vector<int>({1}));
    EXPECT_EQ(term_mult(num, 0, 2), 0);
    EXPECT_EQ(term_mult(num, 1, 2), 1);
    EXPECT_EQ(term_mult(num, 1, 3), 1);
    EXPECT_EQ(term_corrected(num, 0), 1);
    EXPECT_EQ(term_corrected(num, 1), 1);
}

TEST_F(Units, ResistorConversionKeepsPowersAndCountsSkipZeroTerms) {
    use_branches({"R1", "C1", "L2"});  // branches 2, 3, 4
    // The zero-coefficient terms hold R1^2 and L2^2 but raise no count.
    make({{0, 1, {{2, 1}}}, {1, 1, {{3, 1}}}, {0, 0, {{2, 2}}}, {2, 0, {{4, 2}}}, {1, 2, {{4, 1}}}}, {});
    eval_branchtag(num);
    EXPECT_EQ(ohm_units.count[2], 1);
    EXPECT_EQ(ohm_units.count[4], 1);
    ASSERT_EQ(correctunits(num), 0);
    // R1 -> L2 (power 1); C1 -> C1 R1 L2 (power 2); 0·R1^2 -> R1^-1 L2 (kept,
    // power 1); 0·L2^2 -> R1 L2^-1 (power -1: dropped); 2·L2 -> R1 (power 0).
    EXPECT_EQ(group_terms(num, 0), std::vector<int>({4}));
    EXPECT_EQ(group_terms(num, 1), std::vector<int>({0, 2}));
    EXPECT_EQ(group_terms(num, 2), std::vector<int>({1}));
    EXPECT_EQ(term_mult(num, 2, 2), -1);
    for (int k = 3; k < WORK_GROUPS; ++k) EXPECT_EQ(num.polycount[k], 0);
    // The counts keep growing across results until the maps are rebuilt.
    release(den);
    build_working(den, {{0, 1, {{2, 3}}}}, 1);
    eval_branchtag(den);
    EXPECT_EQ(ohm_units.count[2], 3);
}

TEST_F(Units, PowersAboveFortyTwoKeepTheirGroup) {
    use_branches({"L1", "L2", "C1"});  // branches 2, 3, 4
    // L1^21·L2^21 (power 42) sets both counts to 21; C1^5 then gains both
    // impedances and reaches power 47, C1 in the denominator power 43.
    make({{42, 1, {{2, 21}, {3, 21}}}, {5, 1, {{4, 5}}}}, {{1, 1, {{4, 1}}}});
    std::string out = run_fixup();
    EXPECT_EQ(out, "");
    EXPECT_EQ(group_terms(num, 47), std::vector<int>({1}));
    EXPECT_EQ(group_terms(den, 43), std::vector<int>({0}));
    EXPECT_EQ(capture([&] { print_poly(num); }),
              "\n + s^0  (\n         1\n        )\n + s^47 (\n         1 L1^21 L2^21 C1^5 \n        )\n");
    EXPECT_EQ(capture([&] { print_poly(den); }), "\n + s^43 (\n         1 L1^21 L2^21 C1   \n        )\n");
}

TEST_F(Units, MixedUnitListingDisablesTheConversion) {
    use_branches({"R1", "L2", "C3"});  // branches 2, 3, 4
    make({{0, 1, {{2, 1}}}}, {{2, 1, {{3, 2}}}, {1, 1, {{4, 1}}}});
    net.trace = MIXED_UNITS;
    EXPECT_EQ(run_fixup(),
              "these ohm-unit factors modify all terms of both num and denom:\n"
              " R1    L2^2 \n"
              "note that s*L, s*M, and R represent s/L, s/M, and 1/R in the following function:\n");
    EXPECT_EQ(ohm_units.count[2], 0);
    EXPECT_EQ(ohm_units.count[3], 0);
    // Mixed units: the multiplicities are as stored.
    EXPECT_EQ(term_mult(num, 0, 2), 1);
    EXPECT_EQ(term_mult(den, 0, 3), 2);
    EXPECT_EQ(group_terms(den, 2), std::vector<int>({0}));

    // Conductances and capacitors only: an empty factor line.
    use_branches({"g1", "c2", "y3"});
    release(num);
    release(den);
    make({{0, 1, {{2, 1}}}}, {{1, 1, {{3, 1}}}});
    net.trace = MIXED_UNITS;
    EXPECT_EQ(run_fixup(),
              "these ohm-unit factors modify all terms of both num and denom:\n\n"
              "note that s*L, s*M, and R represent s/L, s/M, and 1/R in the following function:\n");
}

}  // namespace
