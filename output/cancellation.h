// Common-factor cancellation and literal evaluation of the two working
// polynomials of one result.
#pragma once
#include <cstdint>

#include "terms/term_record.h"

// Monomial factors common to every term with a non-zero coefficient in the
// numerator and the denominator of the result being printed. Reset by
// combineinit, filled by makecancellationlist, applied by evaluateliterals;
// print_poly reads lowest_power.
struct CancellationState {
    int32_t min_exponent[MULT_COUNT];  // smallest multiplicity of each branch (INT32_MAX: none seen)
    uint32_t divisor;                  // gcd of the |coefficients|; 0 while none seen
    int32_t sign;                      // +1 once any coefficient is positive, else -1
    int32_t lowest_power;              // lowest group with a non-zero coefficient (INT32_MAX: none)
};

extern CancellationState cancellation;

void combineinit();
void makecancellationlist(const TermRecord& rec);
// Divides the common factors out, multiplies numeric values into each
// term's value and combines the terms that became alike. Always 0.
int evaluateliterals(TermRecord& rec);
