// Common-factor cancellation and literal evaluation: divide out what both
// polynomials share, turn coefficients and numeric values into term values.
#include "output/cancellation.h"

#include <cstdio>

#include "core/out.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "output/combination.h"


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

// Folds one non-zero coefficient into the common sign and divisor.
static void fold_coefficient(int32_t c) {
    if (c > 0) cancellation.sign = 1;
    uint32_t a = magnitude(c);
    if (cancellation.divisor > 0 && cancellation.divisor != a)
        cancellation.divisor = gcd(cancellation.divisor, a);
    else
        cancellation.divisor = a;
}

// Which groups hold a term with a non-zero coefficient.
static void nonzero_groups(const TermRecord& rec, bool* nonzero) {
    for (int k = 0; k < WORK_GROUPS; ++k) nonzero[k] = false;
    for_each_member(rec, [&](int k, int32_t t) {
        if (!nonzero[k] && term_coef(rec, t) != 0) nonzero[k] = true;
    });
}

// The smallest multiplicity of every branch over the terms with a non-zero
// coefficient: a branch without a column of the record has multiplicity 0
// in all of them. The sign, the divisor and the minima do not depend on the
// order in which the terms are met.
void makecancellationlist(const TermRecord& rec) {
    const int columns = rec.column_count;
    int smallest[MULT_COUNT];
    bool any = false;
    if (rec.derived && fresh_record(rec)) {
        FieldRange r;
        field_range(rec, r);
        any = r.any;
        if (!any) return;
        if (r.lowest_group < cancellation.lowest_power) cancellation.lowest_power = r.lowest_group;
        for (int c = 0; c < columns; ++c) smallest[c] = column_extreme(rec, rec.corrected, r, c, false);
        const TermRecord& src = *rec.source;
        if (src.coef_uniform) {
            fold_coefficient(derived_coef(rec, 0));
        } else {
            for (int32_t t = 0; t < src.toterms; ++t)
                if (formula_coef(src, t) != 0) fold_coefficient(derived_coef(rec, t));
        }
    } else {
        for (int c = 0; c < columns; ++c) smallest[c] = INT32_MAX;
        for_each_member(rec, [&](int k, int32_t t) {
            const int32_t c = term_coef(rec, t);
            if (c == 0) return;
            any = true;
            if (k < cancellation.lowest_power) cancellation.lowest_power = k;
            if (rec.derived) {
                const ColumnTransform& x = group_transform(rec, k);
                for (int i = 0; i < columns; ++i) {
                    const int m = derived_mult(rec, x, t, i);
                    smallest[i] = m < smallest[i] ? m : smallest[i];
                }
            } else {
                const int8_t* m = working_mult(rec, t);
                for (int i = 0; i < columns; ++i) smallest[i] = m[i] < smallest[i] ? m[i] : smallest[i];
            }
            fold_coefficient(c);
        });
        if (!any) return;
    }
    for (int i = 0; i < MULT_COUNT; ++i) {
        const int c = rec.column_of[i];
        const int32_t m = c >= 0 ? smallest[c] : 0;
        if (m < cancellation.min_exponent[i]) cancellation.min_exponent[i] = m;
    }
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

// In an evaluated group a term's value is its coefficient with the common
// sign and divisor taken out, times the numeric value of every branch with
// one, raised to the multiplicity above the common exponent, in branch
// order. Its multiplicities lose the common exponents; a branch with a
// numeric value drops out. A branch without a column has multiplicity 0
// and, once any group is evaluated, common exponent 0: nothing changes there.
// A derived record only records the new transform and the cancellation its
// values follow from.
int evaluateliterals(TermRecord& rec) {
    if (cancellation.divisor == 0) cancellation.divisor = 1;
    if (traced(ADMITT_UNITS)) list_common_factors();

    const int columns = rec.column_count;
    int64_t exponent[MULT_COUNT];
    uint8_t exponent_byte[MULT_COUNT];
    uint8_t symbolic[MULT_COUNT];
    uint8_t valued[MULT_COUNT];
    int valued_count = 0;
    for (int c = 0; c < columns; ++c) {
        const int b = rec.column_branch[c];
        exponent[c] = cancellation.min_exponent[b];
        exponent_byte[c] = static_cast<uint8_t>(exponent[c]);
        symbolic[c] = net.value[b] == 0.0 ? 0xFF : 0;
        if (!symbolic[c]) valued[valued_count++] = static_cast<uint8_t>(c);
    }

    if (rec.derived) {
        rec.value_divisor = cancellation.divisor;
        rec.value_sign = cancellation.sign;
        for (int c = 0; c < columns; ++c) {
            // Finite wherever a group is evaluated: some term then has a non-zero coefficient.
            rec.value_exponent[c] = static_cast<int32_t>(exponent[c]);
            if (symbolic[c]) {
                rec.evaluated.base[c] = static_cast<int32_t>(rec.corrected.base[c] - exponent[c]);
                rec.evaluated.dir[c] = rec.corrected.dir[c];
            } else {
                rec.evaluated.base[c] = 0;
                rec.evaluated.dir[c] = 0;
            }
        }
        bool nonzero[WORK_GROUPS];
        if (rec.source->coef_uniform)
            for (int k = 0; k < WORK_GROUPS; ++k) nonzero[k] = rec.polycount[k] > 0;
        else
            nonzero_groups(rec, nonzero);
        for (int k = 0; k < rec.groups; ++k) rec.group_evaluated[k] = nonzero[k];
        rec.values = VALUES_DERIVED;
    } else {
        bool nonzero[WORK_GROUPS];
        nonzero_groups(rec, nonzero);
        for (int k = 0; k < rec.groups; ++k) {
            if (!nonzero[k]) continue;
            const int32_t* list = group_list(rec, k);
            for (int32_t j = 0; j < rec.polycount[k]; ++j) {
                const int32_t index = list[j];
                const WorkingTerm& t = working_term(rec, index);
                int8_t* m = working_mult(rec, index);
                // (c * sign) / divisor, 32-bit: the product wraps, the quotient fits.
                int32_t signed_c =
                    cancellation.sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(t.coef)) : t.coef;
                double value =
                    static_cast<double>(static_cast<int64_t>(signed_c) / static_cast<int64_t>(cancellation.divisor));
                for (int v = 0; v < valued_count; ++v) {
                    const int c = valued[v];
                    const double literal = net.value[rec.column_branch[c]];
                    for (int64_t n = m[c] - exponent[c]; n > 0; --n) value *= literal;
                }
                // m - e where the branch has no value (0 when m equals e), else 0.
                for (int c = 0; c < columns; ++c)
                    m[c] = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(m[c]) - exponent_byte[c]) &
                                               symbolic[c]);
                rec.termvalue[index] = value;
            }
        }
    }
    // Dropping the valued branches can make distinct terms equal.
    if (valued_count > 0) rec.unique = 0;
    combinegroups(rec);
    return 0;
}
