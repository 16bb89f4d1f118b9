// The parameter catalogue: name lookup and the invariants other stages rely on.
#include <gtest/gtest.h>

#include "core/catalogue.h"

// Case is ignored for names such as G21 and F11, but it separates A (row 16) from a (row 20).
// These two also accept one index pair each, A21 and a12, so a21 finds nothing, like the
// incomplete g1 and f.
TEST(Catalogue, NamesResolveToRows) {
    struct { const char* name; int row; } cases[] = {
        {"g11", 0}, {"G21", 2}, {"A", 16}, {"A21", 16}, {"a", 20}, {"a12", 20}, {"f11", 28},
        {"F11", 28}, {"s11", 24}, {"S11", 24}, {"z22", 15}, {"Y12", 9},  {"d12", 23},
        {"g1", -1}, {"a21", -1}, {"", -1},    {"f", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue_row_of_name(c.name), c.row) << c.name;
}

TEST(Catalogue, GroupsSignsAndFormulas) {
    int scattering = 0;
    for (int r = 0; r < CATALOGUE_ROWS; ++r) {
        const CatalogueRow& row = catalogue[r];
        EXPECT_TRUE(row.sign == 1 || row.sign == -1);
        if (is_scattering_row(row)) {
            ++scattering;
            EXPECT_GE(r, 24);
            EXPECT_EQ(row.denominator_formula, row.letter[0] == 's' ? 6 : 7);
            EXPECT_LE(row.numerator_formula, 5);
        } else {
            EXPECT_LE(row.numerator_formula, 5);
            EXPECT_LE(row.denominator_formula, 5);
        }
    }
    // Without this count the loop would also pass if no row were recognized as a scattering one,
    // since its checks on them would never run.
    EXPECT_EQ(scattering, 8);
    EXPECT_EQ(formula_tree_order(FORMULA_V), 1);
    EXPECT_EQ(formula_tree_order(FORMULA_UNCONJ_UIJKL), 3);
    EXPECT_EQ(formula_tree_order(FORMULA_UNCONJ_WIJKL), 2);
}
