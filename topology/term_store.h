// Term store: allocation, growth, insertion and release of term records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/term_record.h"

constexpr int32_t INITIAL_TERMS = 5762;
constexpr int32_t INITIAL_POLY_ROWS = 134;
// A formula record's groups are entry ranges: its poly buffer holds no rows
// and keeps this token size while maxpoly follows the classic layout.
constexpr size_t FORMULA_POLY_BYTES = (FORMULA_GROUPS + 1) * sizeof(int32_t);

// Allocates the three buffers of a formula record at the initial capacities;
// 0 on success, 1 when an allocation failed (nothing is left allocated).
int allocate_term_record(TermRecord& rec);
// Adds one common tree's term: the accepted edges are edges of the formula
// graph in `graph` (topology/setup.h) with dmap 0. 0 on success, 1 when a
// buffer could not grow.
int store_term(int sign, int reactive, int count, const int* edges, TermRecord& rec);
// Grows buffer1 (and buffer2 when given) to twice the capacity, or less when
// memory is short; 0 on success, 1 with both buffers still valid.
int resize(int32_t& capacity, void*& buffer1, size_t size1, void** buffer2, size_t size2);
// The same growth steps, messages and reallocation attempts for a capacity
// that the real buffer does not follow: every attempt reallocates the buffer
// to `bytes`.
int resize_virtual(int32_t& capacity, void*& buffer, size_t bytes);
// Fixes a formula record's groups, in term order, and drops its hash table:
// no term can be stored afterwards. Called by squeeze.
void seal_term_record(TermRecord& rec);
// Bytes a sealed formula record's termlist (keys and coefficients) takes.
size_t sealed_entry_bytes(const TermRecord& rec);
void free_term_record(TermRecord& rec);
void free_formula_records();
