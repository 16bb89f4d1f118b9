// Working records: the numerator and denominator of one result as the
// output stage converts, cancels, combines and prints them.
//
// This is the only interface through which the output stage reads or
// changes terms. It decides what happens (which branches are counted, which
// factors cancel, what a line looks like); the representation behind it
// (derived or explicit form, key fields, group lists, see
// terms/term_record.h) and the rules that depend on it (moving a term to
// the group of its new power, merging equal terms, the order of a group)
// live in terms/working.cpp.
#pragma once
#include <cstdint>
#include <type_traits>

#include "terms/term_record.h"

// ---- the working copy ----------------------------------------------------------

enum CopyStatus : int {
    COPY_DONE = 0,
    COPY_NO_TERMLIST,  // nothing allocated
    COPY_NO_TERMVALUE,
    COPY_NO_POLY,
};

// Copies formula record src into dst with every coefficient times sign
// (+1 or -1). The copy has a multiplicity for every branch the formula's
// terms hold and every branch with extra[branch] set (by branch index,
// MULT_COUNT entries); its capacities are the formula's. A formula record
// that was never squeezed is sealed first. dst may read src's terms: src
// must outlive dst. On a failure nothing is left allocated in dst.
CopyStatus copy_working(int sign, TermRecord& dst, TermRecord& src, const bool* extra);

// ---- surveys -------------------------------------------------------------------

// Over the terms with a non-zero coefficient, by branch index: the largest
// and smallest multiplicity (0 for a branch the record has no column for),
// and the lowest group holding such a term. `any` is false, and the rest
// unset, when every coefficient is 0.
struct TermExtremes {
    bool any;
    int lowest_group;
    int largest[MULT_COUNT];
    int smallest[MULT_COUNT];
};
void term_extremes(const TermRecord& rec, TermExtremes& e);

// Calls f(coefficient) for the non-zero coefficients of the listed terms; a
// record whose coefficients are all equal may report that one once.
template <class F>
void for_each_nonzero_coef(const TermRecord& rec, F&& f);
void visit_nonzero_coefs(const TermRecord& rec, void (*f)(void*, int32_t), void* context);

// ---- changing the terms --------------------------------------------------------

// Unit correction: every term not yet corrected has the multiplicity m of
// each branch with count[b] != 0 replaced by count[b] - m, and its power of
// s recomputed as the sum of its multiplicities over the branches with
// reactive[b] != 0 (both by branch index); a term whose power changed moves
// to that group, merging into an equal corrected term there when the terms
// of the record can be equal. Equal corrected terms left in a group are
// merged afterwards. 0 on success, 1 when poly could not grow (the record
// then only needs releasing).
int convert_units(TermRecord& rec, const int* count, const int* reactive);

// Literal evaluation with the common factors of a result. In every group
// that holds a non-zero coefficient each term gets the value
// (coefficient * sign) / divisor times value[b]^(m - min_exponent[b]) over
// the branches with a numeric value, and its multiplicities lose the common
// exponents (a branch with a numeric value drops to 0). Groups without one
// are left as they are. Then the final combination: each group in term
// order on the branches without numeric value, equal terms merged with
// their values added in row order.
struct CommonFactors {
    int32_t sign;
    uint32_t divisor;             // > 0
    const int32_t* min_exponent;  // by branch index
};
void evaluate_terms(TermRecord& rec, const CommonFactors& common);

// The two merging steps on their own: the duplicate sweep that ends
// convert_units (equal corrected terms of a group merged, each group
// searched as if it were ordered) and the final combination that ends
// evaluate_terms.
void sweep_terms(TermRecord& rec);
void combine_terms(TermRecord& rec);

// Writes a derived record out as an explicit one, the same terms in the
// same rows; nothing is allocated. Every step does this by itself when it
// must; tests use it to compare the forms.
void materialize_record(TermRecord& rec);

// ---- reading in print order ----------------------------------------------------

// A piece of the factors of one group: `length` columns, in column order,
// read together. A piece of length 1 gives a multiplicity; a longer one is
// a run of columns whose multiplicities are base[i] + dir[i] * bit i of a
// pattern 0 .. 2^length - 1 (bit length - 1 - i for column i), so that
// the text of every pattern can be made once.
constexpr int PIECE_COLUMNS = 4;
struct FactorPiece {
    int length;
    uint8_t column[PIECE_COLUMNS];
    int32_t base[PIECE_COLUMNS];
    int32_t dir[PIECE_COLUMNS];
};

// The columns of a working record: the branch index of each, ascending.
inline int column_count(const TermRecord& rec) { return rec.w.column_count; }
inline int column_branch(const TermRecord& rec, int column) { return rec.w.column_branch[column]; }

class DerivedRows;
class ExplicitRows;

// Receives the groups of a record, in ascending power, each with its rows
// in print order; returns true when it showed the group.
class GroupSink {
public:
    virtual bool group(int k, const DerivedRows& rows) = 0;
    virtual bool group(int k, const ExplicitRows& rows) = 0;

protected:
    ~GroupSink() = default;
};

// Hands every non-empty group to the sink; pieces of more than one column
// are formed for groups of at least `run_threshold` rows. Returns the number
// of groups the sink showed.
int visit_groups(const TermRecord& rec, GroupSink& sink, int32_t run_threshold);

#include "terms/working_rows.h"
