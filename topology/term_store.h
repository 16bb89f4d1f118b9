// Term store: allocation, growth, insertion and release of term records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/term_record.h"

constexpr int32_t INITIAL_TERMS = 5762;
constexpr int32_t INITIAL_POLY_ROWS = 134;

// Allocates the three buffers at the initial capacities, cleared; 0 on
// success, 1 when an allocation failed (nothing is left allocated).
int allocate_term_record(TermRecord& rec);
int store_term(int sign, int reactive, int count, const int* edges, TermRecord& rec);
// Grows buffer1 (and buffer2 when given) to twice the capacity, or less when
// memory is short; 0 on success, 1 with both buffers still valid.
int resize(int32_t& capacity, void*& buffer1, size_t size1, void** buffer2, size_t size2);
void free_term_record(TermRecord& rec);
void free_formula_records();
