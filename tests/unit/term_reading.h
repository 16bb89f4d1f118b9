// Reading any term record by term number and row, whatever its kind and
// form: what the tests check records with. Valid for a working record, and
// for a formula record once squeezed (poly_at) or at any time (the per-term
// readers).
#pragma once

#include "core/netlist.h"
#include "terms/term_record.h"

// Symbolic order of two terms of a derived group (the branches without a
// numeric value): > 0 when a comes first.
inline int derived_order(const TermRecord& r, const ColumnTransform& x, int32_t a, int32_t b) {
    for (int c = 0; c < r.w.column_count; ++c) {
        if (net.value[r.w.column_branch[c]] != 0.0) continue;
        const int ma = derived_mult(r, x, a, c);
        const int mb = derived_mult(r, x, b, c);
        if (ma != mb) return ma > mb ? 1 : -1;
    }
    return 0;
}

inline int working_group(const TermRecord& r, int32_t t) {
    // Without lists, every term is in the group its key names.
    if (r.w.derived && !r.w.listed) return t >= 0 && t < r.w.source->toterms ? formula_group(*r.w.source, t) : -1;
    for (int k = 0; k < r.groups && k < WORK_GROUPS; ++k) {
        const int32_t* list = group_list(r, k);
        for (int32_t j = 0; j < r.polycount[k]; ++j)
            if (list[j] == t) return k;
    }
    return -1;
}

inline int term_group(const TermRecord& r, int32_t t) {
    if (t < 0 || t >= r.toterms) return -1;
    return r.kind == RECORD_FORMULA ? formula_group(r, t) : working_group(r, t);
}

inline int32_t poly_at(const TermRecord& r, int row, int group) {
    if (group < 0 || group >= r.groups || group >= WORK_GROUPS || row < 0 || row >= r.polycount[group]) return 0;
    if (r.kind != RECORD_FORMULA && r.w.derived && !r.w.listed) {
        // The row-th term of the group in storage order, or in the order the
        // final combination left to the printer gives (by rank).
        const TermRecord& s = *r.w.source;
        const ColumnTransform& x = group_transform(r, group);
        for (int32_t t = 0, seen = 0; t < s.toterms; ++t) {
            if (formula_group(s, t) != group) continue;
            if (!r.w.deferred) {
                if (seen++ == row) return t;
                continue;
            }
            int rank = 0;
            for (int32_t u = 0; u < s.toterms; ++u)
                if (u != t && formula_group(s, u) == group && derived_order(r, x, u, t) > 0) ++rank;
            if (rank == row) return t;
        }
        return 0;
    }
    if (r.kind != RECORD_FORMULA) return group_list(r, group)[row];
    if (!r.f.sorted) return 0;
    if (r.f.ranges) return r.group_start[group] + row;
    // The row-th term of the group in storage order.
    for (int32_t t = 0, seen = 0; t < r.toterms; ++t)
        if (formula_group(r, t) == group && seen++ == row) return t;
    return 0;
}

inline int term_mult(const TermRecord& r, int32_t t, int branch) {
    if (t < 0 || t >= r.toterms || branch < 0 || branch >= MULT_COUNT) return 0;
    if (r.kind == RECORD_FORMULA) {
        const int f = r.f.field_of[branch];
        return f < 0 ? 0 : static_cast<int>(field_value(r.f.field[f], formula_key(r, t).w));
    }
    const int c = r.w.column_of[branch];
    if (!r.w.derived) return c < 0 ? 0 : working_mult(r, t)[c];
    const int k = working_group(r, t);
    const ColumnTransform& x = k >= 0 ? group_transform(r, k) : r.w.corrected;
    return c < 0 ? 0 : derived_mult(r, x, t, c);
}

inline int32_t term_coef(const TermRecord& r, int32_t t) {
    if (t < 0 || t >= r.toterms) return 0;
    if (r.kind == RECORD_FORMULA) return formula_coef(r, t);
    return r.w.derived ? derived_coef(r, t) : working_term(r, t).coef;
}

inline int term_corrected(const TermRecord& r, int32_t t) {
    if (t < 0 || t >= r.toterms || r.kind == RECORD_FORMULA) return 0;
    return r.w.derived ? r.w.all_corrected : working_term(r, t).corrected;
}

inline double term_value(const TermRecord& r, int32_t t) {
    if (t < 0 || t >= r.toterms || r.kind == RECORD_FORMULA) return 0.0;
    if (!r.w.derived || r.w.values == VALUES_EXPLICIT) return r.termvalue[t];
    const int k = working_group(r, t);
    return k >= 0 ? derived_value(r, t, k) : 0.0;
}

