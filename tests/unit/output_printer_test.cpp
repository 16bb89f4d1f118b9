// Result printer: framing, trace lines and the memory-failure paths of one
// parameter printed from two hand-built formula records.
#include "output/printer.h"

#include <random>

#include "output_fixture.h"

using namespace output_test;

namespace {

struct Printer : ::testing::Test {
    TermRecord& wijkl = term_records[FORMULA_WIJKL];
    TermRecord& v = term_records[FORMULA_V];
    void SetUp() override {
        use_branches({"L1", "C1", "R1"});  // branches 2, 3, 4
        // Numerator 1/(s L1) + s C1, denominator 1/R1 + s C1, in tree units.
        build_formula(wijkl, {{1, 1, {{2, 1}}}, {1, 1, {{3, 1}}}});
        build_formula(v, {{0, 1, {{4, 1}}}, {1, 1, {{3, 1}}}});
    }
    void TearDown() override {
        release(wijkl);
        release(v);
    }
    std::string print(int sign, int* status = nullptr) {
        return capture([&] {
            int s = print_tree_buf(sign, FORMULA_WIJKL, FORMULA_V);
            if (status) *status = s;
        });
    }
};

// -(1/(s L1) + s C1) / (1/R1 + s C1), both multiplied by s L1 R1.
const std::string numerator_text =
    "\n + s^0  (\n         -1 R1   \n        )\n + s^2  (\n         -1 L1    C1    R1   \n        )\n";
const std::string denominator_text =
    "\n + s^1  (\n         1 L1   \n        )\n + s^2  (\n         1 L1    C1    R1   \n        )\n";

TEST_F(Printer, NormalForm) {
    int status = -1;
    EXPECT_EQ(print(-1, &status),
              "\n Numerator:\n" + numerator_text + "\n Denominator:\n" + denominator_text + "\n End:\n\n");
    EXPECT_EQ(status, 0);
    // The formula records are only read: a second parameter sees them unchanged.
    EXPECT_EQ(term_coef(wijkl, 0), 1);
    EXPECT_EQ(term_mult(wijkl, 0, 2), 1);
    EXPECT_EQ(wijkl.polycount[1], 2);
    EXPECT_EQ(print(-1), "\n Numerator:\n" + numerator_text + "\n Denominator:\n" + denominator_text + "\n End:\n\n");
}

TEST_F(Printer, RationalForm) {
    net.trace = POLYNOMIAL_PRINT;
    EXPECT_EQ(print(1),
              "\n Function =\n  ((\n"
              "\n + s^0  * (\n         +1 *  R1   \n        )\n"
              " + s^2  * (\n         +1 *  L1    *  C1    *  R1   \n        )\n"
              "\n )/(\n"
              "\n + s^1  * (\n         +1 *  L1   \n        )\n"
              " + s^2  * (\n         +1 *  L1    *  C1    *  R1   \n        )\n"
              "\n ))\n\n\n End:\n\n");
}

TEST_F(Printer, TraceLinesInOrder) {
    net.trace = PRINT_TRACE | ADMITT_UNITS;
    std::string factors = "common factors to cancel in all terms of both num and denom:\n+1 \n";
    EXPECT_EQ(print(-1),
              "print_tree_buf entered\n"
              "Topological formula: -(Wijkl, 2-trees) / (V, 1-trees)\n"
              "copy numerator called\n"
              "copy denominator called\n"
              "combineinit called\n"
              "fixup called\n"
              "fixup entered, eval_branchtag for numerator called\n"
              "eval_branchtag for denominator called\n"
              "correctunits for numerator called\n"
              "correctunits for denominator called\n"
              "makecancellationlist for numerator called\n"
              "makecancellationlist for denominator called\n"
              "evaluateliterals for numerator called\n" +
                  factors + "evaluateliterals for denominator called\n" + factors + "\n Numerator:\n" +
                  numerator_text + "\n Denominator:\n" + denominator_text + "\n End:\n\n");
}

TEST_F(Printer, FormulaHeaderOnlyUnderItsBits) {
    net.trace = INPUT_DUMP;
    EXPECT_EQ(print(1).find("Topological formula"), std::string::npos);
    net.trace = RAW_TREES;
    EXPECT_EQ(print(1).rfind("Topological formula:  (Wijkl, 2-trees) / (V, 1-trees)\n", 0), 0u);
}

TEST_F(Printer, Bit512PrintsOnlyTheEnd) {
    net.trace = DEBUG_512;
    EXPECT_EQ(print(1), "\n End:\n\n");
}

TEST_F(Printer, CopyFailuresPrintOnlyTheirMessage) {
    const char* messages[] = {"can't allocate space for termlist\n", "can't allocate space for termvalue\n",
                              "can't allocate space for poly\n"};
    for (int fail = 1; fail <= 6; ++fail) {
        int status = -1;
        alloc_hook_arm(fail, false);
        std::string out = print(1, &status);
        alloc_hook_arm(0, false);
        EXPECT_EQ(out, messages[(fail - 1) % 3]) << fail;
        EXPECT_EQ(status, 1);
    }
}

TEST_F(Printer, PolyGrowthFailurePrintsTheEmptyFraming) {
    // One poly row per formula: the first regrouped term needs a second row.
    release(wijkl);
    build_formula(wijkl, {{1, 1, {{2, 1}}}, {0, 1, {{4, 1}}}});
    for (uint32_t bits : {0u, static_cast<uint32_t>(POLYNOMIAL_PRINT)}) {
        net.trace = bits;
        int status = -1;
        alloc_hook_arm(7, true);  // after the six allocations of the two copies
        std::string out = print(1, &status);
        alloc_hook_arm(0, false);
        EXPECT_EQ(out,
                  "resize failed for insufficient memory\n"
                  "insufficient memory to complete processing\n"
                  "\n Numerator:\n\n Denominator:\n\n End:\n\n");
        EXPECT_EQ(status, 1);
    }
}

}  // namespace

namespace {

// The derived working records (the formula's terms read through the sign
// and a transform) print every result exactly as explicit records do: unit
// correction moving terms between groups, zero and negative coefficients,
// numeric values merging terms, in both forms and with the factor listings.
TEST(DerivedRecords, PrintLikeExplicitRecords) {
    std::mt19937 random(20240611);
    const std::initializer_list<const char*> names = {"R1", "C1", "L1", "g1", "R2", "C2", "m3"};  // branches 2..8
    const double numbers[] = {2.0, 0.5, 1e-06, 3.0};
    const uint32_t traces[] = {0, MIXED_UNITS, ADMITT_UNITS, POLYNOMIAL_PRINT, MIXED_UNITS | ADMITT_UNITS};
    auto random_terms = [&](int count) {
        std::vector<TermShape> terms;
        for (int i = 0; i < count; ++i) {
            TermShape s{0, static_cast<int>(random() % 7) - 3, {}};
            for (int b = 2; b <= 8; ++b) {
                const int m = static_cast<int>(random() % 4) == 0 ? 1 + static_cast<int>(random() % 2) : 0;
                if (m == 0) continue;
                s.factors.push_back({b, m});
                s.group += maps.powermap[b] * m;
            }
            terms.push_back(s);
        }
        return terms;
    };
    TermRecord& wijkl = term_records[FORMULA_WIJKL];
    TermRecord& v = term_records[FORMULA_V];
    for (int round = 0; round < 80; ++round) {
        use_branches(names);
        const std::vector<TermShape> num = random_terms(1 + static_cast<int>(random() % 12));
        const std::vector<TermShape> den = random_terms(1 + static_cast<int>(random() % 12));
        double value[MULT_COUNT] = {};
        for (int b = 2; b <= 8; ++b)
            if (random() % 5 == 0) value[b] = numbers[random() % 4];
        const uint32_t trace = traces[random() % 5];
        const int sign = random() % 2 == 0 ? 1 : -1;
        std::string printed[2];
        for (int form = 0; form < 2; ++form) {
            use_branches(names);  // fresh ohm-unit counts
            for (int b = 2; b <= 8; ++b) net.value[b] = value[b];
            build_formula(wijkl, num);
            build_formula(v, den);
            // Without the uniqueness mark the copies are explicit.
            if (form == 1) wijkl.unique = v.unique = 0;
            net.trace = trace;
            printed[form] = capture([&] { print_tree_buf(sign, FORMULA_WIJKL, FORMULA_V); });
            net.trace = 0;
            release(wijkl);
            release(v);
        }
        EXPECT_EQ(printed[0], printed[1]) << "round " << round;
    }
}

}  // namespace

namespace {

// Groups of 64 rows and more print the factors of neighbouring one-bit
// columns as one piece: such groups, read through the transforms of unit
// correction (which counts the resistors downwards) and literal evaluation,
// with or without lists, must print exactly as explicit records do.
TEST(DerivedRecords, LargeGroupsPrintLikeExplicitRecords) {
    std::mt19937 random(777);
    const std::initializer_list<const char*> names = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "C1", "L1"};
    const uint32_t traces[] = {0, POLYNOMIAL_PRINT, MIXED_UNITS, ADMITT_UNITS};
    TermRecord& wijkl = term_records[FORMULA_WIJKL];
    TermRecord& v = term_records[FORMULA_V];
    for (int round = 0; round < 16; ++round) {
        use_branches(names);  // branches 2..11; C1 is 10, L1 11
        const bool inductor = round % 2 == 1;
        auto random_terms = [&](int count) {
            std::vector<TermShape> terms;
            for (int i = 0; i < count; ++i) {
                TermShape s{0, 1 + static_cast<int>(random() % 3), {}};
                for (int b = 2; b <= (inductor ? 11 : 10); ++b) {
                    if (random() % (b >= 10 ? 4 : 2) != 0) continue;
                    s.factors.push_back({b, 1});
                    s.group += maps.powermap[b];
                }
                terms.push_back(s);
            }
            return terms;
        };
        const std::vector<TermShape> num = random_terms(150);
        const std::vector<TermShape> den = random_terms(120);
        const double r3 = round % 4 == 2 ? 2.0 : 0.0;
        const uint32_t trace = traces[(round / 2) % 4];
        std::string printed[2];
        for (int form = 0; form < 2; ++form) {
            use_branches(names);
            net.value[4] = r3;
            build_formula(wijkl, num);
            build_formula(v, den);
            if (form == 1) wijkl.unique = v.unique = 0;
            net.trace = trace;
            printed[form] = capture([&] { print_tree_buf(round % 3 == 0 ? -1 : 1, FORMULA_WIJKL, FORMULA_V); });
            net.trace = 0;
            release(wijkl);
            release(v);
        }
        net.value[4] = 0.0;
        EXPECT_GT(printed[0].size(), 3000u) << "round " << round;
        EXPECT_EQ(printed[0], printed[1]) << "round " << round;
    }
}

}  // namespace
