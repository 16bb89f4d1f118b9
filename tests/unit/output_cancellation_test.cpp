// Common-factor cancellation and literal evaluation over a numerator and a
// denominator record.
#include "output/cancellation.h"

#include <climits>

#include "output/polynomial.h"
#include "output_fixture.h"

using namespace output_test;

namespace {

struct Cancellation : ::testing::Test {
    TermRecord num{}, den{};
    void SetUp() override { use_branches({"R1", "C1", "R2"}); }  // branches 2, 3, 4
    void TearDown() override {
        release(num);
        release(den);
        for (double& v : net.value) v = 0.0;
    }
    void make(const std::vector<TermShape>& n, const std::vector<TermShape>& d) {
        build_working(num, n, 4);
        build_working(den, d, 4);
    }
    void cancel() {
        combineinit();
        makecancellationlist(num);
        makecancellationlist(den);
    }
    std::string evaluate() {
        return capture([&] {
            evaluateliterals(num);
            evaluateliterals(den);
        });
    }
    // Value of the term at row j of group k.
    double value(TermRecord& rec, int k, int j) { return rec.termvalue[poly_at(rec, j, k)]; }
};

// Numerator 2·R1·C1 (group 1) + 4·R1 (group 0); denominator -2·R1·R2
// (group 0) - 6·R1·C1·R2 (group 1).
const std::vector<TermShape> example_num = {{0, 4, {{2, 1}}}, {1, 2, {{2, 1}, {3, 1}}}};
const std::vector<TermShape> example_den = {{0, -2, {{2, 1}, {4, 1}}}, {1, -6, {{2, 1}, {3, 1}, {4, 1}}}};

TEST_F(Cancellation, WorkedExample) {
    make(example_num, example_den);
    cancel();
    EXPECT_EQ(cancellation.min_exponent[2], 1);
    for (int i = 0; i < MULT_COUNT; ++i)
        if (i != 2) {
            EXPECT_EQ(cancellation.min_exponent[i], 0) << i;
        }
    EXPECT_EQ(cancellation.divisor, 2u);
    EXPECT_EQ(cancellation.sign, 1);
    EXPECT_EQ(cancellation.lowest_power, 0);

    net.trace = ADMITT_UNITS;
    std::string listing = "common factors to cancel in all terms of both num and denom:\n+2  R1   \n";
    EXPECT_EQ(evaluate(), listing + listing);
    EXPECT_EQ(value(num, 0, 0), 2.0);
    EXPECT_EQ(value(num, 1, 0), 1.0);
    EXPECT_EQ(value(den, 0, 0), -1.0);
    EXPECT_EQ(value(den, 1, 0), -3.0);
    EXPECT_EQ(capture([&] { print_poly(num); }),
              "\n + s^0  (\n         2\n        )\n + s^1  (\n         1 C1   \n        )\n");
    EXPECT_EQ(capture([&] { print_poly(den); }),
              "\n + s^0  (\n         -1 R2   \n        )\n + s^1  (\n         -3 C1    R2   \n        )\n");
}

TEST_F(Cancellation, NumericValueIsMultipliedIn) {
    net.value[3] = 1e-06;  // C1
    net.value[2] = 5.0;    // R1, common to every term: divided out, never multiplied in
    make(example_num, example_den);
    cancel();
    evaluate();
    EXPECT_EQ(value(num, 1, 0), 1e-06);
    EXPECT_EQ(value(den, 1, 0), -3e-06);
    EXPECT_EQ(capture([&] { print_poly(den); }),
              "\n + s^0  (\n         -1 R2   \n        )\n + s^1  (\n         -3e-06 R2   \n        )\n");
}

TEST_F(Cancellation, AllNegativeCoefficientsPrintPositive) {
    make({{0, -2, {{2, 1}}}}, {{0, -4, {{3, 1}}}, {0, -6, {{4, 1}}}});
    cancel();
    EXPECT_EQ(cancellation.sign, -1);
    evaluate();
    EXPECT_EQ(value(num, 0, 0), 1.0);
    EXPECT_EQ(value(den, 0, 0), 2.0);
    EXPECT_EQ(value(den, 0, 1), 3.0);
}

TEST_F(Cancellation, ValuedBranchPowersAndMergedTerms) {
    // R2 = 10 at multiplicity 2 multiplies by 100; the terms R1·R2^2 and R1
    // then differ only in R2 and become one term of value 100 + 3.
    net.value[4] = 10.0;
    make({{0, 1, {{2, 1}, {4, 2}}}, {0, 3, {{2, 1}}}, {0, 0, {{2, 2}, {4, 1}}}}, {{0, 1, {{3, 1}}}});
    cancel();
    evaluate();
    // The zero-coefficient term R1^2 is evaluated to 0, sorts first and is
    // not printed.
    ASSERT_EQ(num.polycount[0], 2);
    EXPECT_EQ(value(num, 0, 0), 0.0);
    EXPECT_EQ(value(num, 0, 1), 103.0);
    EXPECT_EQ(mult_at(num, 0, 1, 2), 1);
    EXPECT_EQ(mult_at(num, 0, 1, 4), 0);
    EXPECT_EQ(capture([&] { print_poly(num); }), "\n + s^0  (\n         103 R1   \n        )\n");
}

TEST_F(Cancellation, LowestPowerAndCommonBranchPower) {
    // Lowest non-zero group 2 in the numerator and 3 in the denominator;
    // C1^2 is common to every non-zero term. Group 0's zero term does not count.
    make({{0, 0, {{2, 1}}}, {2, 3, {{3, 2}}}, {4, 6, {{3, 3}, {4, 1}}}}, {{3, 9, {{3, 2}, {2, 1}}}});
    cancel();
    EXPECT_EQ(cancellation.lowest_power, 2);
    EXPECT_EQ(cancellation.min_exponent[3], 2);
    EXPECT_EQ(cancellation.divisor, 3u);
    net.trace = ADMITT_UNITS;
    std::string listing = "common factors to cancel in all terms of both num and denom:\n+3  C1^2 \n";
    EXPECT_EQ(evaluate(), listing + listing);
    EXPECT_EQ(capture([&] { print_poly(num); }),
              "\n + s^0  (\n         1\n        )\n + s^2  (\n         2 C1    R2   \n        )\n");
    EXPECT_EQ(capture([&] { print_poly(den); }), "\n + s^1  (\n         3 R1   \n        )\n");
    // The unevaluated group keeps its value 0.0 and its multiplicities.
    EXPECT_EQ(num.termvalue[0], 0.0);
    EXPECT_EQ(term_mult(num, 0, 2), 1);
}

TEST_F(Cancellation, NoNonZeroCoefficientAnywhere) {
    make({{0, 0, {{2, 1}}}}, {});
    cancel();
    EXPECT_EQ(cancellation.divisor, 0u);
    net.trace = ADMITT_UNITS;
    std::string listing = "common factors to cancel in all terms of both num and denom:\n-1 \n";
    EXPECT_EQ(evaluate(), listing + listing);
    EXPECT_EQ(cancellation.divisor, 1u);
    EXPECT_EQ(capture([&] { print_poly(num); }), "\n        0\n");
}

TEST_F(Cancellation, ExtremeCoefficientsDivideWithoutOverflow) {
    make({{0, INT_MIN, {{2, 1}}}, {1, INT_MAX, {{3, 1}}}}, {{0, 1, {}}});
    cancel();
    EXPECT_EQ(cancellation.divisor, 1u);
    evaluate();
    EXPECT_EQ(value(num, 0, 0), -2147483648.0);
    EXPECT_EQ(value(num, 1, 0), 2147483647.0);
}

}  // namespace
