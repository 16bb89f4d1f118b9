// Exact decimal numbers for substituting values: a value enters as the
// shortest decimal that reads back to its double (what the user wrote), and
// products and sums of such numbers are exact, so that 1e4 * 1e-8 + 5e-5 is
// 1.5e-4 and terms that cancel give exactly zero. Only the final conversion
// to double rounds (correctly, by strtod).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Decimal {
    bool negative = false;
    std::vector<uint32_t> limbs;  // magnitude in base 1e9, least significant first; empty: zero
    int exponent = 0;             // value = magnitude * 10^exponent
};

// The shortest decimal of a finite double.
Decimal decimal_of(double value);
Decimal decimal_mul(const Decimal& a, const Decimal& b);
Decimal decimal_add(const Decimal& a, const Decimal& b);
bool decimal_is_zero(const Decimal& a);
Decimal decimal_negated(Decimal a);
// The exact value of a finite double (not its shortest decimal).
Decimal decimal_exact(double value);
// The double nearest to the exact value.
double decimal_to_double(const Decimal& a);
