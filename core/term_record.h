// Term records: the terms of one topological formula, or of one working
// polynomial of the output stage.
//
// A term is a product of branch symbols with an integer coefficient. Its
// entry holds the multiplicity of every canonical branch index (entries 0
// and 1 always 0), the coefficient and a corrected flag. Entries are never
// moved once stored: a term's number is its index in termlist. Terms are
// filed in power groups: column k of poly, rows 0..polycount[k]-1, lists
// the numbers of the terms of group k. In formula records group k holds the
// trees with k reactive branches and each column is kept in descending
// lexicographic order of the multiplicity vectors.
#pragma once
#include <cstdint>

constexpr int MULT_COUNT = 134;       // multiplicities by canonical branch index
constexpr int FORMULA_GROUPS = 43;    // power groups of a formula record (reactive count 0..42)
// Power groups of the working records. Unit correction can raise a term's
// power of s above 42 (the converted inductive impedances add to it): at
// most the tree size plus every inductive edge, well below this.
constexpr int WORK_GROUPS = 192;

struct TermEntry {
    int32_t mult[MULT_COUNT];
    int32_t coef;
    int32_t corrected;
};
static_assert(sizeof(TermEntry) == 544, "a term entry is 136 words");

struct TermRecord {
    TermEntry* termlist;              // maxtermlist entries, 0..toterms-1 in use
    double* termvalue;                // one value per term entry
    int32_t* poly;                    // maxpoly rows of `groups` term numbers
    int32_t polycount[WORK_GROUPS];   // terms per power group
    int32_t maxtermlist;
    int32_t maxpoly;
    int32_t toterms;
    int32_t groups;                   // columns per poly row
};

inline int32_t& poly_at(TermRecord& r, int row, int group) { return r.poly[row * r.groups + group]; }

constexpr int FORMULA_RECORDS = 8;    // records 0..7: one per topological formula
constexpr int NUMERATOR_RECORD = 8;   // working records of the output stage
constexpr int DENOMINATOR_RECORD = 9;

extern TermRecord term_records[10];
