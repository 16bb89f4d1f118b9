// Two-port parameter catalogue: 32 constant rows, one per parameter function.
#pragma once
#include "core/limits.h"

// Terminal selectors index the port designator: 0 = i, 1 = j, 2 = k, 3 = l.
struct CatalogueRow {
    int id;  // 12..19: scattering group (s, F); others ordinary
    const char* letter;
    int port_terminals[4];
    const char* numerator_quantity;  // "v", "i", "-i"; " " for scattering rows
    int numerator_terminals[2];
    const char* denominator_quantity;
    int denominator_terminals[2];
    const char* condition_quantity;
    int condition_terminals[2];
    int sign;               // result = sign * numerator / denominator
    int numerator_formula;  // topological formula index 0..7
    int denominator_formula;
};

constexpr int CATALOGUE_ROWS = PARAM_ROWS;

enum FormulaIndex {
    FORMULA_V = 0,
    FORMULA_WIJKL = 1,
    FORMULA_WIJIJ = 2,
    FORMULA_WKLKL = 3,
    FORMULA_WKLIJ = 4,
    FORMULA_UIJKL = 5,
    FORMULA_UNCONJ_UIJKL = 6,
    FORMULA_UNCONJ_WIJKL = 7
};

extern const CatalogueRow catalogue[CATALOGUE_ROWS];
extern const char* const formula_name[FORMULA_COUNT];
// Names 0..31 are the primary spellings in row order, 32..63 the alternatives.
extern const char* const parameter_name[2 * CATALOGUE_ROWS];

bool is_scattering_row(const CatalogueRow& row);

// Row named by a p entry's token (primary names first), or -1.
int catalogue_row_of_name(const char* token);

// 1 for V, 3 for the U formulas, 2 for the others.
int formula_tree_order(int formula);

// Port number (1 or 2) of a terminal selector.
int selector_port(int selector);
