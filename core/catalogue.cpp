// The two-port parameter catalogue and the topological formula names.
#include "core/catalogue.h"

#include <cstring>

namespace {
constexpr int I = 0, J = 1, K = 2, L = 3;
}

// clang-format off
const CatalogueRow catalogue[CATALOGUE_ROWS] = {
    {20, "g", {I, J, I, J}, "i", {I, J}, "v", {I, J}, "i", {K, L}, +1, 0, 2},
    { 3, "g", {I, J, K, L}, "i", {I, J}, "i", {K, L}, "v", {I, J}, -1, 4, 2},
    { 0, "g", {K, L, I, J}, "v", {K, L}, "v", {I, J}, "i", {K, L}, +1, 1, 2},
    {21, "g", {K, L, K, L}, "v", {K, L}, "i", {K, L}, "v", {I, J}, +1, 5, 2},
    {22, "h", {I, J, I, J}, "v", {I, J}, "i", {I, J}, "v", {K, L}, +1, 5, 3},
    { 1, "h", {I, J, K, L}, "v", {I, J}, "v", {K, L}, "i", {I, J}, +1, 4, 3},
    { 2, "h", {K, L, I, J}, "i", {K, L}, "i", {I, J}, "v", {K, L}, -1, 1, 3},
    {23, "h", {K, L, K, L}, "i", {K, L}, "v", {K, L}, "i", {I, J}, +1, 0, 3},
    { 4, "y", {I, J, I, J}, "i", {I, J}, "v", {I, J}, "v", {K, L}, +1, 3, 5},
    { 6, "y", {I, J, K, L}, "i", {I, J}, "v", {K, L}, "v", {I, J}, -1, 4, 5},
    { 5, "y", {K, L, I, J}, "i", {K, L}, "v", {I, J}, "v", {K, L}, -1, 1, 5},
    { 7, "y", {K, L, K, L}, "i", {K, L}, "v", {K, L}, "v", {I, J}, +1, 2, 5},
    { 8, "z", {I, J, I, J}, "v", {I, J}, "i", {I, J}, "i", {K, L}, +1, 2, 0},
    {10, "z", {I, J, K, L}, "v", {I, J}, "i", {K, L}, "i", {I, J}, +1, 4, 0},
    { 9, "z", {K, L, I, J}, "v", {K, L}, "i", {I, J}, "i", {K, L}, +1, 1, 0},
    {11, "z", {K, L, K, L}, "v", {K, L}, "i", {K, L}, "i", {I, J}, +1, 3, 0},
    {24, "A", {K, L, I, J}, "v", {I, J}, "v", {K, L}, "i", {K, L}, +1, 2, 1},
    {25, "B", {K, L, I, J}, "v", {I, J}, "-i", {K, L}, "v", {K, L}, +1, 5, 1},
    {26, "C", {K, L, I, J}, "i", {I, J}, "v", {K, L}, "i", {K, L}, +1, 0, 1},
    {27, "D", {K, L, I, J}, "i", {I, J}, "-i", {K, L}, "v", {K, L}, +1, 3, 1},
    {28, "a", {I, J, K, L}, "v", {K, L}, "v", {I, J}, "i", {I, J}, +1, 3, 4},
    {29, "b", {I, J, K, L}, "v", {K, L}, "-i", {I, J}, "v", {I, J}, +1, 5, 4},
    {30, "c", {I, J, K, L}, "i", {K, L}, "v", {I, J}, "i", {I, J}, +1, 0, 4},
    {31, "d", {I, J, K, L}, "i", {K, L}, "-i", {I, J}, "v", {I, J}, +1, 2, 4},
    {12, "s", {I, J, I, J}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, -1, 3, 6},
    {13, "s", {I, J, K, L}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, +1, 4, 6},
    {14, "s", {K, L, I, J}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, +1, 1, 6},
    {15, "s", {K, L, K, L}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, -1, 2, 6},
    {16, "F", {I, J, I, J}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, -1, 0, 7},
    {17, "F", {I, J, K, L}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, -1, 3, 7},
    {18, "F", {K, L, I, J}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, +1, 2, 7},
    {19, "F", {K, L, K, L}, " ", {0, 0}, " ", {0, 0}, " ", {0, 0}, +1, 5, 7},
};
// clang-format on

const char* const formula_name[FORMULA_COUNT] = {
    "V", "Wijkl", "Wijij", "Wklkl", "Wklij", "Uijkl", "unconjugated Uijkl", "unconjugated Wijkl",
};

// The position is the only link between a name and its row, so both halves must follow the order
// of catalogue. For example "h21" is entry 6 and "H21" entry 38, and both mean row 6, the h row
// with terminals {K, L, I, J}. Reordering rows without the names would make requests select the
// wrong parameter.
const char* const parameter_name[2 * CATALOGUE_ROWS] = {
    "g11", "g12", "g21", "g22", "h11", "h12", "h21", "h22", "y11", "y12", "y21", "y22", "z11", "z12", "z21", "z22",
    "A",   "B",   "C",   "D",   "a",   "b",   "c",   "d",   "s11", "s12", "s21", "s22", "f11", "f12", "f21", "f22",
    "G11", "G12", "G21", "G22", "H11", "H12", "H21", "H22", "Y11", "Y12", "Y21", "Y22", "Z11", "Z12", "Z21", "Z22",
    "A21", "B21", "C21", "D21", "a12", "b12", "c12", "d12", "S11", "S12", "S21", "S22", "F11", "F12", "F21", "F22",
};

// This tests the id, not the row index: the scattering rows sit at indices 24 to 31, while index
// 12 is z11 with id 8. In these rows the quantities are blanks and their terminals zeros, which
// carry no meaning.
bool is_scattering_row(const CatalogueRow& row) { return row.id >= 12 && row.id <= 19; }

// The match is exact and keeps case, because "A" (row 16) and "a" (row 20) are different
// parameters. The token must not be null.
int catalogue_row_of_name(const char* token) {
    // The remainder folds the alternative spellings onto the primary ones: "G11" at 32 gives row
    // 0.
    for (int n = 0; n < 2 * CATALOGUE_ROWS; ++n)
        if (std::strcmp(token, parameter_name[n]) == 0) return n % CATALOGUE_ROWS;
    return -1;
}

// The argument is not range checked; a value outside FormulaIndex also yields 2.
int formula_tree_order(int formula) {
    if (formula == FORMULA_V) return 1;
    if (formula == FORMULA_UIJKL || formula == FORMULA_UNCONJ_UIJKL) return 3;
    return 2;
}

// Selectors 0 and 1 give port 1, 2 and 3 give port 2.
int selector_port(int selector) { return selector <= J ? 1 : 2; }
