// Unit correction: every term of both polynomials is multiplied by one
// product of ohm-unit impedances, so that r, z, l and m symbols stand for
// the impedance itself; terms move to the group of their new power of s.
#include "output/units.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "output/messages.h"
#include "core/out.h"
#include "core/branch_maps.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "output/combination.h"


void ohm_units_clear() {
    for (int& u : ohm_units.count) u = 0;
}

namespace {

// Power of s of a derived term under transform x: the sum of its reactive
// multiplicities, `offset` being that of the columns that do not vary.
struct PowerRule {
    int offset;
    uint64_t plus[KEY_WORDS_MAX];    // one-bit reactive fields counted upwards
    uint64_t minus[KEY_WORDS_MAX];   // and downwards
    int wide_count;                  // wider reactive fields
    uint8_t wide_field[MULT_COUNT];
    int8_t wide_dir[MULT_COUNT];
};

void make_power_rule(const TermRecord& rec, const ColumnTransform& x, PowerRule& p) {
    p.offset = 0;
    p.wide_count = 0;
    for (int w = 0; w < KEY_WORDS_MAX; ++w) p.plus[w] = p.minus[w] = 0;
    const TermRecord& src = *rec.source;
    for (int c = 0; c < rec.column_count; ++c) {
        if (maps.powermap[rec.column_branch[c]] == 0) continue;
        p.offset += x.base[c];
        const int f = rec.column_field[c];
        if (f < 0 || x.dir[c] == 0) continue;
        const KeyField& kf = src.field[f];
        if (kf.width == 1) {
            (x.dir[c] > 0 ? p.plus : p.minus)[kf.word] |= uint64_t{1} << kf.shift;
        } else {
            p.wide_field[p.wide_count] = static_cast<uint8_t>(f);
            p.wide_dir[p.wide_count++] = x.dir[c];
        }
    }
}

inline int power_of(const TermRecord& src, const PowerRule& p, int32_t t) {
    if (src.key_words == 1 && p.wide_count == 0) {
        const uint64_t key = formula_key_word(src, t);
        return p.offset + bit_count(key & p.plus[0]) - bit_count(key & p.minus[0]);
    }
    const Key key = formula_key(src, t);
    int power = p.offset;
    for (int w = 0; w < src.key_words; ++w)
        power += bit_count(key.w[w] & p.plus[w]) - bit_count(key.w[w] & p.minus[w]);
    for (int i = 0; i < p.wide_count; ++i)
        power += p.wide_dir[i] * static_cast<int>(field_value(src.field[p.wide_field[i]], key.w));
    return power;
}

int explicit_correctunits(TermRecord& rec);

// Unit correction of a derived record: the conversion becomes part of the
// transform. When no term changes its power the groups stay as they are
// (without lists, if there were none). Otherwise the groups get lists and
// are walked in the order of the one-term-at-a-time procedure, so that
// growth (and a failure of it) comes at the same moments; a failure leaves
// the record explicit, as that procedure would have left it.
int derived_correctunits(TermRecord& rec) {
    ColumnTransform x = rec.corrected;
    for (int c = 0; c < rec.column_count; ++c) {
        const int units = ohm_units.count[rec.column_branch[c]];
        if (units == 0) continue;
        x.base[c] = units - x.base[c];
        x.dir[c] = static_cast<int8_t>(-x.dir[c]);
    }
    PowerRule rule;
    make_power_rule(rec, x, rule);
    const TermRecord& src = *rec.source;

    bool moves = false;
    for_each_member(rec, [&](int k, int32_t t) { moves = moves || power_of(src, rule, t) != k; });
    if (!moves) {
        rec.corrected = x;
        rec.evaluated = x;
        rec.all_corrected = 1;
        return 0;
    }
    ensure_lists(rec);

    int32_t count[WORK_GROUPS];
    for (int k = 0; k < WORK_GROUPS; ++k) count[k] = rec.polycount[k];
    for (int k = 0; k < rec.groups; ++k) {
        for (int32_t j = 0; j < rec.polycount[k]; ++j) {
            const int32_t t = group_list(rec, k)[j];
            const int p = power_of(src, rule, t);
            if (p == k) continue;
            if (p < 0 || p >= rec.groups) {
                // No group holds this power. Only a zero-coefficient term can
                // get a negative power; it would never be printed.
                if (derived_coef(rec, t) != 0)
                    out(CH_MESSAGE, MSG_POWER_DROPPED, p, rec.groups - 1);
                --count[k];
                continue;
            }
            if (count[p] == 0 && rec.maxpoly > 0) {
                count[p] = 1;
            } else {
                if (make_room(rec, count[p])) {
                    // Terms up to this one converted, the earlier ones moved.
                    const int32_t stop = t;
                    materialize_record(rec);
                    bool done = false;
                    for (int g = 0; g < rec.groups && !done; ++g) {
                        const int32_t* list = group_list(rec, g);
                        for (int32_t r = 0; r < rec.polycount[g] && !done; ++r) {
                            const int32_t u = list[r];
                            WorkingTerm& w = working_term(rec, u);
                            w.corrected = 1;
                            int8_t* m = working_mult(rec, u);
                            for (int c = 0; c < rec.column_count; ++c) {
                                const int f = rec.column_field[c];
                                const int v = f < 0 || x.dir[c] == 0
                                                  ? x.base[c]
                                                  : x.base[c] + x.dir[c] * static_cast<int>(field_value(
                                                                              src.field[f], formula_key(src, u).w));
                                m[c] = static_cast<int8_t>(v);
                            }
                            done = u == stop;
                            const int q = power_of(src, rule, u);
                            if (done || q == g) continue;
                            w.mark = q < 0 || q >= rec.groups ? WORK_DEAD : WORK_MOVED;
                            w.target = static_cast<uint8_t>(q < 0 || q >= rec.groups ? 0 : q);
                        }
                    }
                    rebuild_groups(rec);
                    return 1;
                }
                ++count[p];
            }
            --count[k];
        }
    }

    // Stayers keep their rows; movers follow them in their new groups, in
    // the order they moved.
    relist_groups(rec, [&](int32_t t, int k) {
        const int p = power_of(src, rule, t);
        if (p == k) return RELIST_STAY;
        return p >= 0 && p < rec.groups ? p : RELIST_DROP;
    });
    rec.corrected = x;
    rec.evaluated = x;
    rec.all_corrected = 1;
    return 0;
}

}  // namespace

void eval_branchtag(const TermRecord& rec) {
    const int columns = rec.column_count;
    int largest[MULT_COUNT];
    bool any = false;
    if (rec.derived && fresh_record(rec)) {
        FieldRange r;
        field_range(rec, r);
        any = r.any;
        for (int c = 0; c < columns; ++c) largest[c] = column_extreme(rec, rec.corrected, r, c, true);
    } else {
        // The largest multiplicity of every column over the terms with a
        // non-zero coefficient.
        for (int c = 0; c < columns; ++c) largest[c] = INT32_MIN;
        for_each_member(rec, [&](int k, int32_t t) {
            if (term_coef(rec, t) == 0) return;
            any = true;
            for (int c = 0; c < columns; ++c) {
                const int m = rec.derived ? derived_mult(rec, group_transform(rec, k), t, c) : working_mult(rec, t)[c];
                largest[c] = m > largest[c] ? m : largest[c];
            }
        });
    }
    if (!any) return;
    for (int n = 0; n < maps.ohm_count && n < BRANCH_CAP; ++n) {
        const int b = maps.ohm_list[n];
        if (b < 0 || b >= MULT_COUNT) continue;
        // A branch without a column has multiplicity 0 in every term.
        const int m = rec.column_of[b] >= 0 ? largest[rec.column_of[b]] : 0;
        if (m > ohm_units.count[b]) ohm_units.count[b] = m;
    }
}

// Unit correction of the whole record in one pass over its groups, in the
// order of the one-term-at-a-time procedure: group 0 first, rows in order.
// Each term not yet corrected is converted (every counted branch's
// multiplicity m becomes count - m) and gets its new power, the sum of its
// reactive multiplicities; a term whose power changed is marked for its new
// group, where it will follow the terms that stay there, in the order the
// moves happen. `count` mirrors the groups' sizes move by move, so that poly
// grows at the same moments. Only a record whose terms were not all
// distinct can hold an equal converted term to merge into.
int correctunits(TermRecord& rec) {
    if (rec.derived && !rec.all_corrected) {
        if (derived_correctunits(rec)) return 1;
        sweepgroups(rec);
        return 0;
    }
    materialize_record(rec);
    return explicit_correctunits(rec);
}

namespace {

int explicit_correctunits(TermRecord& rec) {
    const int columns = rec.column_count;
    int8_t base[MULT_COUNT];
    uint8_t flip[MULT_COUNT];
    uint8_t reactive[MULT_COUNT];
    for (int c = 0; c < columns; ++c) {
        const int b = rec.column_branch[c];
        const int units = ohm_units.count[b];
        flip[c] = units != 0 ? 0xFF : 0;
        // count - m is ~m + (count + 1) in 8-bit arithmetic.
        base[c] = static_cast<int8_t>(units != 0 ? units + 1 : 0);
        reactive[c] = maps.powermap[b] != 0 ? 0xFF : 0;
    }
    int32_t count[WORK_GROUPS];
    for (int k = 0; k < WORK_GROUPS; ++k) count[k] = rec.polycount[k];

    int status = 0;
    for (int k = 0; k < rec.groups && status == 0; ++k) {
        for (int32_t j = 0; j < rec.polycount[k]; ++j) {
            // Growing poly may move it: the list is looked up again every row.
            const int32_t t = group_list(rec, k)[j];
            WorkingTerm& term = working_term(rec, t);
            if (term.corrected != 0) continue;
            term.corrected = 1;
            int8_t* m = working_mult(rec, t);
            int power = 0;
            for (int c = 0; c < columns; ++c) {
                const int8_t v = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(m[c]) ^ flip[c]) +
                                                     static_cast<uint8_t>(base[c]));
                m[c] = v;
                power += v & static_cast<int8_t>(reactive[c]);
            }
            if (power == k) continue;

            if (power < 0 || power >= rec.groups) {
                // No group holds this power. Only a zero-coefficient term can
                // get a negative power; it would never be printed.
                if (term.coef != 0)
                    out(CH_MESSAGE, MSG_POWER_DROPPED, power, rec.groups - 1);
                term.mark = WORK_DEAD;
                --count[k];
                continue;
            }
            const int p = power;
            if (count[p] == 0 && rec.maxpoly > 0) {
                count[p] = 1;
            } else {
                int32_t into = -1;
                if (!rec.unique) {
                    // Group p's converted terms in row order: its own rows
                    // first, then the terms moved there so far.
                    const int32_t* own = group_list(rec, p);
                    for (int32_t r = 0; r < rec.polycount[p] && into < 0; ++r) {
                        const WorkingTerm& u = working_term(rec, own[r]);
                        if (u.mark == 0 && u.corrected != 0 && same_multiplicities(rec, own[r], t)) into = own[r];
                    }
                    for (int g = 0; g <= k && into < 0; ++g) {
                        const int32_t* from = group_list(rec, g);
                        const int32_t rows = g == k ? j : rec.polycount[g];
                        for (int32_t r = 0; r < rows && into < 0; ++r) {
                            const WorkingTerm& u = working_term(rec, from[r]);
                            if (u.mark == WORK_MOVED && u.target == p && same_multiplicities(rec, from[r], t))
                                into = from[r];
                        }
                    }
                }
                if (into >= 0) {
                    WorkingTerm& u = working_term(rec, into);
                    u.coef = add_wrapped(u.coef, term.coef);
                    term.mark = WORK_DEAD;
                    --count[k];
                    continue;
                }
                if (make_room(rec, count[p])) {
                    status = 1;
                    break;
                }
                ++count[p];
            }
            term.mark = WORK_MOVED;
            term.target = static_cast<uint8_t>(p);
            --count[k];
        }
    }
    rebuild_groups(rec);
    if (status != 0) return 1;
    sweepgroups(rec);
    return 0;
}

}  // namespace

// Trace 16: the ohm-unit factors the conversion would apply; the conversion
// is then disabled by clearing the counts.
static void list_ohm_units() {
    out(CH_TRACE, "these ohm-unit factors modify all terms of both num and denom:\n");
    int branches = net.analysed_passive + net.active_count;
    if (branches > BRANCH_CAP - 1) branches = BRANCH_CAP - 1;
    for (int b = 1; b <= branches; ++b) {
        int count = ohm_units.count[b];
        if (count > 1)
            out(CH_TRACE, " %s^%-2d", net.name[b], count);
        else if (count > 0)
            out(CH_TRACE, " %s   ", net.name[b]);
    }
    out(CH_TRACE, "\n");
    for (int b = 1; b <= branches; ++b) ohm_units.count[b] = 0;
    out(CH_TRACE, "note that s*L, s*M, and R represent s/L, s/M, and 1/R in the following function:\n");
}

int fixup() {
    TermRecord& num = term_records[NUMERATOR_RECORD];
    TermRecord& den = term_records[DENOMINATOR_RECORD];
    bool trace = traced(PRINT_TRACE);

    if (trace) out(CH_TRACE, "fixup entered, eval_branchtag for numerator called\n");
    eval_branchtag(num);
    if (trace) out(CH_TRACE, "eval_branchtag for denominator called\n");
    eval_branchtag(den);
    if (traced(MIXED_UNITS)) list_ohm_units();

    if (trace) out(CH_TRACE, "correctunits for numerator called\n");
    if (correctunits(num)) return 1;
    if (trace) out(CH_TRACE, "correctunits for denominator called\n");
    if (correctunits(den)) return 1;

    if (trace) out(CH_TRACE, "makecancellationlist for numerator called\n");
    makecancellationlist(num);
    if (trace) out(CH_TRACE, "makecancellationlist for denominator called\n");
    makecancellationlist(den);

    if (trace) out(CH_TRACE, "evaluateliterals for numerator called\n");
    evaluateliterals(num);
    if (trace) out(CH_TRACE, "evaluateliterals for denominator called\n");
    evaluateliterals(den);
    return 0;
}
