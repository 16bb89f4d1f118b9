// Common-factor cancellation and literal evaluation: divide out what both
// polynomials share, turn coefficients and numeric values into term values.
#include "output/cancellation.h"

#include <cstdio>

#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"
#include "terms/working.h"

void combineinit() {
    for (int32_t& e : cancellation.min_exponent) e = INT32_MAX;
    cancellation.divisor = 0;
    cancellation.sign = -1;
    cancellation.lowest_power = INT32_MAX;
}

static uint32_t magnitude(int32_t c) { return c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c); }

static uint32_t gcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Folds one non-zero coefficient into the common sign and divisor.
static void fold_coefficient(int32_t c) {
    if (c > 0) cancellation.sign = 1;
    uint32_t a = magnitude(c);
    if (cancellation.divisor > 0 && cancellation.divisor != a)
        cancellation.divisor = gcd(cancellation.divisor, a);
    else
        cancellation.divisor = a;
}

// The smallest multiplicity of every branch, the lowest group, the sign and
// the divisor over the terms with a non-zero coefficient; none of them
// depends on the order in which the terms are met.
void makecancellationlist(const TermRecord& rec) {
    TermExtremes e;
    term_extremes(rec, e);
    if (!e.any) return;
    if (e.lowest_group < cancellation.lowest_power) cancellation.lowest_power = e.lowest_group;
    for_each_nonzero_coef(rec, [](int32_t c) { fold_coefficient(c); });
    for (int i = 0; i < MULT_COUNT; ++i)
        if (e.smallest[i] < cancellation.min_exponent[i]) cancellation.min_exponent[i] = e.smallest[i];
}

// " name" or " name^power" as the factor lists print it.
static void print_factor(int branch, int64_t power) {
    if (power > 1)
        out(CH_TRACE, " %s^%-2d", net.name[branch], static_cast<int>(power));
    else
        out(CH_TRACE, " %s   ", net.name[branch]);
}

static void list_common_factors() {
    out(CH_TRACE, "common factors to cancel in all terms of both num and denom:\n");
    out(CH_TRACE, "%s%u ", cancellation.sign > 0 ? "+" : "-", cancellation.divisor);
    // Without any non-zero coefficient no term was folded in and there are
    // no factors to show.
    if (cancellation.lowest_power != INT32_MAX)
        for (int i = 0; i < MULT_COUNT; ++i)
            if (cancellation.min_exponent[i] > 0) print_factor(i, cancellation.min_exponent[i]);
    out(CH_TRACE, "\n");
}

// Divides the common factors out of every term and turns coefficients and
// numeric values into the terms' values (see evaluate_terms), after listing
// the factors under trace bit 32.
int evaluateliterals(TermRecord& rec) {
    if (cancellation.divisor == 0) cancellation.divisor = 1;
    if (traced(ADMITT_UNITS)) list_common_factors();
    evaluate_terms(rec, CommonFactors{cancellation.sign, cancellation.divisor, cancellation.min_exponent});
    return 0;
}
