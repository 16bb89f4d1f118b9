// Term store: allocation, insertion and release of formula records (their
// capacities: terms/capacity.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "terms/capacity.h"
#include "terms/term_record.h"

// A formula record's groups are entry ranges: its poly buffer holds no rows
// and keeps this token size while maxpoly follows the classic layout.
constexpr size_t FORMULA_POLY_BYTES = (FORMULA_GROUPS + 1) * sizeof(int32_t);

// The edges of a formula graph as the term store reads them: edge e of
// 2..count names canonical branch branch[e]; it can enter a term when
// kind[e] is 0, and counts towards the power of s when reactive[e] is not 0.
// The arrays must outlive the record's last store_term.
struct TermEdges {
    int count;
    const int* branch;
    const int* kind;
    const int* reactive;
};

// Allocates the three buffers of a formula record at the initial capacities,
// for terms made of the given edges; 0 on success, 1 when an allocation
// failed (nothing is left allocated).
int allocate_term_record(TermRecord& rec, const TermEdges& edges);
// Adds one common tree's term: the accepted edges are edges of the record's
// TermEdges with kind 0. 0 on success, 1 when a buffer could not grow.
int store_term(int sign, int reactive, int count, const int* edges, TermRecord& rec);
// Fixes a formula record's groups, in term order, and drops its hash table:
// no term can be stored afterwards. Called by squeeze.
void seal_term_record(TermRecord& rec);
// Bytes a sealed formula record's termlist (keys and coefficients) takes.
size_t sealed_entry_bytes(const TermRecord& rec);
// Makes `to` a copy of the sealed formula record `from`: the same terms,
// layout and capacities, with a termlist of its own (the hash table and the
// row buffer, which a sealed record no longer reads, are not copied). 0 on
// success, 1 when `from` is not sealed or memory is short; `to` is released
// first and then holds nothing.
int copy_sealed_record(TermRecord& to, const TermRecord& from);
void free_term_record(TermRecord& rec);
// Releases the formula records whose flag in `evaluated` is set.
void free_formula_records(const int32_t* evaluated);
