// Polynomial printer: the exact text of the normal and the rational form.
#include "output/polynomial.h"

#include <cmath>

#include "output_fixture.h"

using namespace output_test;

namespace {

struct PolyPrint : ::testing::Test {
    TermRecord rec{};
    void SetUp() override {
        use_branches({"R1", "C1", "R2", "L3"});  // branches 2, 3, 4, 5
        cancellation.lowest_power = 0;
    }
    void TearDown() override { release(rec); }
    // A working record whose term t gets values[t].
    void make(const std::vector<TermShape>& terms, const std::vector<double>& values) {
        build_working(rec, terms, 4);
        for (size_t t = 0; t < values.size(); ++t) rec.termvalue[t] = values[t];
    }
    std::string printed() { return capture([&] { print_poly(rec); }); }
};

TEST_F(PolyPrint, WorkedExampleInBothForms) {
    make({{0, 1, {{2, 1}}}, {1, -2, {{3, 1}, {4, 2}}}, {1, 1, {{5, 1}}}}, {1, -2, 1});
    EXPECT_EQ(printed(),
              "\n + s^0  (\n"
              "         1 R1   \n"
              "        )\n + s^1  (\n"
              "         -2 C1    R2^2 \n"
              "         1 L3   \n"
              "        )\n");
    net.trace = POLYNOMIAL_PRINT;
    EXPECT_EQ(printed(),
              "\n + s^0  * (\n"
              "         +1 *  R1   \n"
              "        )\n + s^1  * (\n"
              "         -2 *  C1    *  R2^2 \n"
              "         +1 *  L3   \n"
              "        )\n");
}

TEST_F(PolyPrint, ZeroAndNotANumberValuesAreNotPrinted) {
    // Group 0 holds only a zero value: no header at all. Group 2 keeps its power.
    make({{0, 1, {{2, 1}}}, {2, 1, {{3, 1}}}, {2, 1, {{4, 1}}}}, {0.0, std::nan(""), 0.5});
    EXPECT_EQ(printed(), "\n + s^2  (\n         0.5 R2   \n        )\n");
}

TEST_F(PolyPrint, EmptyOrAllZeroPrintsTheZeroLine) {
    make({}, {});
    EXPECT_EQ(printed(), "\n        0\n");
    release(rec);
    make({{0, 0, {{2, 1}}}}, {0.0});
    EXPECT_EQ(printed(), "\n        0\n");
    net.trace = POLYNOMIAL_PRINT;
    EXPECT_EQ(printed(), "\n        0\n");
}

TEST_F(PolyPrint, TwoDigitPowersAndLowestPowerShift) {
    // Group 14 printed as power 12 after a lowest power of 2; a multiplicity
    // of 12 and a power of 12 keep one blank after them.
    make({{14, 3, {{2, 12}, {3, 1}}}, {3, 1, {{5, 10}}}}, {3, 1e-06});
    cancellation.lowest_power = 2;
    EXPECT_EQ(printed(),
              "\n + s^1  (\n         1e-06 L3^10\n        )"
              "\n + s^12 (\n         3 R1^12 C1   \n        )\n");
}

TEST_F(PolyPrint, SuppressedUnderBit2048) {
    make({{0, 1, {{2, 1}}}}, {1});
    net.trace = DEBUG_2048 | POLYNOMIAL_PRINT;
    EXPECT_EQ(printed(), "expression printing suppressed\n");
}

}  // namespace
