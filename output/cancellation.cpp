// Common-factor cancellation and literal evaluation: divide out what both
// polynomials share, turn coefficients and numeric values into term values.
#include "output/cancellation.h"

#include <cstdio>

#include "core/netlist.h"
#include "core/trace.h"
#include "output/combination.h"

CancellationState cancellation;

void combineinit() {
    for (int32_t& e : cancellation.min_exponent) e = INT32_MAX;
    cancellation.divisor = 0;
    cancellation.sign = -1;
    cancellation.lowest_power = INT32_MAX;
}

static uint32_t magnitude(int32_t c) {
    return c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
}

static uint32_t gcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Term number at a row of a group, for records that are only read.
static int32_t term_at(const TermRecord& rec, int row, int group) { return rec.poly[row * rec.groups + group]; }

static bool group_has_nonzero(const TermRecord& rec, int k) {
    for (int j = 0; j < rec.polycount[k]; ++j)
        if (rec.termlist[term_at(rec, j, k)].coef != 0) return true;
    return false;
}

void makecancellationlist(const TermRecord& rec) {
    for (int k = 0; k < rec.groups; ++k) {
        if (!group_has_nonzero(rec, k)) continue;
        if (k < cancellation.lowest_power) cancellation.lowest_power = k;
        for (int j = 0; j < rec.polycount[k]; ++j) {
            const TermEntry& t = rec.termlist[term_at(rec, j, k)];
            if (t.coef == 0) continue;
            for (int i = 0; i < MULT_COUNT; ++i)
                if (t.mult[i] < cancellation.min_exponent[i]) cancellation.min_exponent[i] = t.mult[i];
            if (t.coef > 0) cancellation.sign = 1;
            uint32_t a = magnitude(t.coef);
            if (cancellation.divisor > 0 && cancellation.divisor != a)
                cancellation.divisor = gcd(cancellation.divisor, a);
            else
                cancellation.divisor = a;
        }
    }
}

// " name" or " name^power" as the factor lists print it.
static void print_factor(int branch, int64_t power) {
    if (power > 1)
        std::printf(" %s^%-2d", net.name[branch], static_cast<int>(power));
    else
        std::printf(" %s   ", net.name[branch]);
}

static void list_common_factors() {
    std::printf("common factors to cancel in all terms of both num and denom:\n");
    std::printf("%s%u ", cancellation.sign > 0 ? "+" : "-", cancellation.divisor);
    // Without any non-zero coefficient no term was folded in and there are
    // no factors to show.
    if (cancellation.lowest_power != INT32_MAX)
        for (int i = 0; i < MULT_COUNT; ++i)
            if (cancellation.min_exponent[i] > 0) print_factor(i, cancellation.min_exponent[i]);
    std::printf("\n");
}

int evaluateliterals(TermRecord& rec) {
    if (cancellation.divisor == 0) cancellation.divisor = 1;
    if (traced(ADMITT_UNITS)) list_common_factors();

    for (int k = 0; k < rec.groups; ++k) {
        if (!group_has_nonzero(rec, k)) continue;
        for (int j = 0; j < rec.polycount[k]; ++j) {
            int32_t index = poly_at(rec, j, k);
            TermEntry& t = rec.termlist[index];
            // (c * sign) / divisor, 32-bit: the product wraps, the quotient fits.
            int32_t signed_c = cancellation.sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(t.coef)) : t.coef;
            double value = static_cast<double>(static_cast<int64_t>(signed_c) / static_cast<int64_t>(cancellation.divisor));
            for (int i = 0; i < MULT_COUNT; ++i) {
                int64_t m = t.mult[i];
                int64_t e = cancellation.min_exponent[i];
                double literal = net.value[i];
                if (literal != 0.0)
                    for (int64_t n = m - e; n > 0; --n) value *= literal;
                t.mult[i] = (m != e && literal == 0.0) ? static_cast<int32_t>(m - e) : 0;
            }
            rec.termvalue[index] = value;
        }
    }
    combinegroups(rec);
    return 0;
}
