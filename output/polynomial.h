// Polynomial printer: one working record as a polynomial in s.
#pragma once

#include "terms/term_record.h"

// Prints the record in the normal form, or in the rational form under trace
// bit 4096; powers are shown relative to the cancellation's lowest power.
void print_poly(const TermRecord& rec);

// The same terms as data, in print order (output/result.h).
struct ResultPolynomial;
void collect_poly(const TermRecord& rec, ResultPolynomial& into);
