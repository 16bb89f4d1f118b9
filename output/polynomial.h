// Polynomial printer: one working record as a polynomial in s.
#pragma once

#include "terms/term_record.h"

struct ResultPolynomial;

// Prints the record in the normal form, or in the rational form under trace
// bit 4096; powers are shown relative to the cancellation's lowest power.
// With `into`, the same terms are collected as data (output/result.h) in the
// same reading of the record; without `print`, they are only collected.
// Returns false when the heap failed the collection: `into` is then empty,
// and the text is whole still.
bool emit_poly(const TermRecord& rec, bool print, ResultPolynomial* into);

// The text alone.
void print_poly(const TermRecord& rec);
