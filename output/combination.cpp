// Term combination: copying formula records into the working records and
// merging like terms after unit correction and after literal evaluation.
#include "output/combination.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "output/messages.h"
#include "core/out.h"
#include "core/branch_maps.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "terms/term_store.h"
#include "output/units.h"

// ---- sorting rows --------------------------------------------------------------

namespace {

constexpr int MAX_DIGIT = 12;

struct RowSort {
    uint32_t count[1 << MAX_DIGIT];
};
RowSort row_sort;

}  // namespace

// A least-significant-digit radix sort of at most 12 bits a pass; words
// equal in bits low..high-1 stay in ascending order of the low bits.
void sort_words_descending(uint64_t* a, uint64_t* spare, size_t n, int low, int high) {
    if (n < 2 || high <= low) return;
    if (n <= 48) {
        for (size_t i = 1; i < n; ++i) {
            const uint64_t v = a[i];
            size_t j = i;
            while (j > 0 && (a[j - 1] >> low) < (v >> low)) {
                a[j] = a[j - 1];
                --j;
            }
            a[j] = v;
        }
        return;
    }
    // The search often meets terms already in order, or in exactly the
    // reverse order (unit correction complements the resistor
    // multiplicities): one pass finds either. Only strictly ascending keys
    // may be reversed, so that equal keys keep their order.
    const int width = high - low;
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    bool descending = true;
    bool ascending = true;
    for (size_t i = 1; i < n && (descending || ascending); ++i) {
        const uint64_t before = (a[i - 1] >> low) & mask;
        const uint64_t here = (a[i] >> low) & mask;
        descending &= before >= here;
        ascending &= before < here;
    }
    if (descending) return;
    if (ascending) {
        std::reverse(a, a + n);
        return;
    }
    const int passes = (high - low + MAX_DIGIT - 1) / MAX_DIGIT;
    const int digit = (high - low + passes - 1) / passes;
    const uint64_t top = (uint64_t{1} << digit) - 1;
    uint32_t* count = row_sort.count;
    uint64_t* from = a;
    uint64_t* to = spare;
    for (int shift = low; shift < high; shift += digit) {
        std::memset(count, 0, (top + 1) * sizeof(uint32_t));
        for (size_t i = 0; i < n; ++i) ++count[top - ((from[i] >> shift) & top)];
        if (count[top - ((from[0] >> shift) & top)] == n) continue;  // one bucket: nothing moves
        uint32_t at = 0;
        for (uint64_t d = 0; d <= top; ++d) {
            const uint32_t c = count[d];
            count[d] = at;
            at += c;
        }
        for (size_t i = 0; i < n; ++i) to[count[top - ((from[i] >> shift) & top)]++] = from[i];
        std::swap(from, to);
    }
    if (from != a) std::memcpy(a, from, n * sizeof(uint64_t));
}

namespace {

// Words of the poly buffer of a working record per list entry: the list,
// then scratch for two arrays of 64-bit words.
constexpr size_t POOL_WORDS = 5;

// Signed lexicographic comparison of the multiplicities of two explicit
// terms over the given columns: > 0 when a comes first in term order.
int compare_columns(const TermRecord& rec, int32_t a, int32_t b, const uint8_t* columns, int count) {
    const int8_t* x = working_mult(rec, a);
    const int8_t* y = working_mult(rec, b);
    for (int i = 0; i < count; ++i) {
        const int c = columns[i];
        if (x[c] != y[c]) return x[c] > y[c] ? 1 : -1;
    }
    return 0;
}

int compare_all(const TermRecord& rec, int32_t a, int32_t b) {
    const int8_t* x = working_mult(rec, a);
    const int8_t* y = working_mult(rec, b);
    for (int c = 0; c < rec.column_count; ++c)
        if (x[c] != y[c]) return x[c] > y[c] ? 1 : -1;
    return 0;
}

// Rows of a group sorted by the 64-bit words in `word`: the key in bits
// row_bits..bits-1, the row number in the lowest row_bits as n - 1 - row,
// the words in row order. The merged list is written to `list` and its
// length returned. Terms in a run of equal keys add their values, in row
// order, to the run's first term.
int32_t merge_sorted_rows(TermRecord& rec, int32_t* list, int32_t n, uint64_t* word, int bits, int row_bits,
                          bool (*values_needed)(TermRecord&)) {
    sort_words_descending(word, word + n, static_cast<size_t>(n), row_bits, bits);
    const uint64_t row_mask = (uint64_t{1} << row_bits) - 1;
    uint64_t previous = 0;
    uint64_t run = 0;
    bool merges = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t key = word[i] >> row_bits;
        if (i > 0 && key != previous) ++run;
        if (i > 0 && key == previous) merges = true;
        previous = key;
        const int32_t row = n - 1 - static_cast<int32_t>(word[i] & row_mask);
        word[i] = (run << 32) | static_cast<uint32_t>(list[row]);
    }
    if (merges) values_needed(rec);
    int32_t out = 0;
    int32_t u = -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t t = static_cast<int32_t>(word[i] & 0xFFFFFFFFu);
        if (i == 0 || (word[i] >> 32) != (word[i - 1] >> 32)) {
            u = t;
            list[out++] = t;
        } else {
            rec.termvalue[u] += rec.termvalue[t];
        }
    }
    return out;
}

bool explicit_values_ready(TermRecord&) { return true; }

// A derived record's values written out, for the terms that will add up.
bool write_derived_values(TermRecord& rec) {
    if (rec.values == VALUES_EXPLICIT) return true;
    for (int32_t t = 0; t < rec.toterms; ++t) rec.termvalue[t] = 0.0;
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) rec.termvalue[list[j]] = derived_value(rec, list[j], k);
    }
    rec.values = VALUES_EXPLICIT;
    return true;
}

void combine_explicit(TermRecord& rec);

// The final combination of a derived record with lists, group by group, on
// sort keys made from the formula keys.
void combine_derived(TermRecord& rec) {
    const TermRecord& src = *rec.source;
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t n = rec.polycount[k];
        if (n < 2) continue;
        SortKey sk;
        make_sort_key(rec, group_transform(rec, k), sk);
        const int row_bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(n - 1)));
        int32_t* list = group_list_at(rec, k);
        uint64_t* word = reinterpret_cast<uint64_t*>(record_scratch(rec));
        if (src.key_words == 1 && sk.span + row_bits <= 64) {
            // The fields keep their order and spacing in the key; the row
            // goes below them.
            for (int32_t j = 0; j < n; ++j)
                word[j] = (sort_key_word(src, sk, list[j]) << row_bits) | static_cast<uint64_t>(n - 1 - j);
            rec.polycount[k] = merge_sorted_rows(rec, list, n, word, sk.span + row_bits, row_bits, write_derived_values);
        } else if (sk.bits + row_bits <= 64) {
            for (int32_t j = 0; j < n; ++j)
                word[j] = (packed_sort_key(src, sk, list[j]) << row_bits) | static_cast<uint64_t>(n - 1 - j);
            rec.polycount[k] = merge_sorted_rows(rec, list, n, word, sk.bits + row_bits, row_bits, write_derived_values);
        } else {
            // Too wide for one word: the terms are written out and combined
            // explicitly; the groups done so far are unchanged by that.
            materialize_record(rec);
            combine_explicit(rec);
            return;
        }
    }
}

// The final combination of one explicit group: when the symbolic
// multiplicities, each taken relative to its smallest value in the group,
// and the row number fit into 64 bits together, every row becomes one
// sortable word; otherwise the rows are sorted by comparing multiplicities.
void combine_explicit(TermRecord& rec) {
    uint8_t symbolic[MULT_COUNT];
    int symbolic_count = 0;
    for (int c = 0; c < rec.column_count; ++c)
        if (net.value[rec.column_branch[c]] == 0.0) symbolic[symbolic_count++] = static_cast<uint8_t>(c);

    for (int k = 0; k < rec.groups; ++k) {
        const int32_t n = rec.polycount[k];
        if (n < 2) continue;
        int32_t* list = group_list_at(rec, k);

        int lo[MULT_COUNT];
        int hi[MULT_COUNT];
        for (int s = 0; s < symbolic_count; ++s) lo[s] = hi[s] = working_mult(rec, list[0])[symbolic[s]];
        for (int32_t j = 1; j < n; ++j) {
            const int8_t* m = working_mult(rec, list[j]);
            for (int s = 0; s < symbolic_count; ++s) {
                const int v = m[symbolic[s]];
                lo[s] = v < lo[s] ? v : lo[s];
                hi[s] = v > hi[s] ? v : hi[s];
            }
        }
        uint8_t varying[MULT_COUNT];
        int width[MULT_COUNT];
        int varying_count = 0;
        int bits = 0;
        for (int s = 0; s < symbolic_count; ++s) {
            const int w = static_cast<int>(std::bit_width(static_cast<unsigned>(hi[s] - lo[s])));
            if (w == 0) continue;
            varying[varying_count] = static_cast<uint8_t>(s);
            width[varying_count++] = w;
            bits += w;
        }
        const int row_bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(n - 1)));

        if (bits + row_bits <= 64) {
            uint64_t* word = reinterpret_cast<uint64_t*>(record_scratch(rec));
            for (int32_t j = 0; j < n; ++j) {
                const int8_t* m = working_mult(rec, list[j]);
                uint64_t key = 0;
                for (int v = 0; v < varying_count; ++v) {
                    const int s = varying[v];
                    key = (key << width[v]) | static_cast<uint64_t>(m[symbolic[s]] - lo[s]);
                }
                word[j] = (key << row_bits) | static_cast<uint64_t>(n - 1 - j);
            }
            rec.polycount[k] = merge_sorted_rows(rec, list, n, word, bits + row_bits, row_bits, explicit_values_ready);
            continue;
        }
        int32_t* rows = record_scratch(rec);
        for (int32_t j = 0; j < n; ++j) rows[j] = j;
        std::sort(rows, rows + n, [&](int32_t a, int32_t b) {
            const int order = compare_columns(rec, list[a], list[b], symbolic, symbolic_count);
            return order != 0 ? order > 0 : a < b;
        });
        for (int32_t i = 0; i < n; ++i) rows[i] = list[rows[i]];
        int32_t out = 0;
        int32_t u = -1;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t t = rows[i];
            if (i == 0 || compare_columns(rec, rows[i - 1], t, symbolic, symbolic_count) != 0) {
                u = t;
                list[out++] = t;
            } else {
                rec.termvalue[u] += rec.termvalue[t];
            }
        }
        rec.polycount[k] = out;
    }
}

}  // namespace

// The field extremes were found when the source was sealed: its
// coefficients are zero exactly where the copy's are.
void field_range(const TermRecord& rec, FieldRange& r) {
    const TermRecord& src = *rec.source;
    for (int f = 0; f < src.field_count; ++f) {
        r.high[f] = src.range_high[f];
        r.low[f] = src.range_low[f];
    }
    r.any = src.range_any != 0;
    r.lowest_group = src.range_lowest;
}

bool fresh_record(const TermRecord& rec) {
    if (!rec.derived || rec.listed) return false;
    for (int k = 0; k < rec.groups; ++k)
        if (rec.group_evaluated[k]) return false;
    return true;
}

// The smallest or largest multiplicity of column c under transform x, from
// the field range of its source field.
int column_extreme(const TermRecord& rec, const ColumnTransform& x, const FieldRange& r, int c, bool largest) {
    const int f = rec.column_field[c];
    if (f < 0 || x.dir[c] == 0) return x.base[c];
    const bool high = (x.dir[c] > 0) == largest;
    return x.base[c] + x.dir[c] * static_cast<int>(high ? r.high[f] : r.low[f]);
}

void make_sort_key(const TermRecord& rec, const ColumnTransform& x, SortKey& s) {
    const TermRecord& src = *rec.source;
    s.keep = s.flip = 0;
    s.count = s.bits = 0;
    for (int c = 0; c < rec.column_count; ++c) {
        const int f = rec.column_field[c];
        if (f < 0 || x.dir[c] == 0 || net.value[rec.column_branch[c]] != 0.0) continue;
        const KeyField& kf = src.field[f];
        s.field[s.count] = static_cast<uint8_t>(f);
        s.flipped[s.count++] = x.dir[c] < 0;
        s.bits += kf.width;
        const uint64_t mask = ((uint64_t{1} << kf.width) - 1) << kf.shift;
        s.keep |= mask;
        if (x.dir[c] < 0) s.flip |= mask;
    }
    s.low = s.keep != 0 ? std::countr_zero(s.keep) : 0;
    s.span = s.keep != 0 ? 64 - std::countl_zero(s.keep) - s.low : 0;
}

uint64_t packed_sort_key(const TermRecord& src, const SortKey& s, int32_t t) {
    const Key key = formula_key(src, t);
    uint64_t packed = 0;
    for (int i = 0; i < s.count; ++i) {
        const KeyField& kf = src.field[s.field[i]];
        uint64_t v = field_value(kf, key.w);
        if (s.flipped[i]) v ^= (uint64_t{1} << kf.width) - 1;
        packed = (packed << kf.width) | v;
    }
    return packed;
}

// Lists the terms of formula record src in the groups of rec, whose
// group_start is set: each group's rows are its terms in storage order.
static void list_formula_terms(TermRecord& rec, const TermRecord& src) {
    int32_t next[FORMULA_GROUPS];
    for (int k = 0; k < FORMULA_GROUPS; ++k) next[k] = rec.group_start[k];
    for (int32_t t = 0; t < src.toterms; ++t) rec.poly[next[formula_group(src, t)]++] = t;
}

void ensure_lists(TermRecord& rec) {
    if (!rec.derived) return;
    if (!rec.listed) {
        list_formula_terms(rec, *rec.source);
        rec.listed = 1;
    }
    if (rec.deferred) {
        rec.deferred = 0;
        combine_derived(rec);
    }
}

size_t pool_bytes(const TermRecord& rec) {
    return POOL_WORDS * static_cast<size_t>(rec.list_capacity) * sizeof(int32_t);
}

int32_t add_wrapped(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

bool same_multiplicities(const TermRecord& rec, int32_t a, int32_t b) {
    return std::memcmp(working_mult(rec, a), working_mult(rec, b), static_cast<size_t>(rec.column_count)) == 0;
}

void remove_row(TermRecord& rec, int k, int j) {
    ensure_lists(rec);
    int32_t* list = group_list_at(rec, k);
    const int32_t n = rec.polycount[k];
    if (j < 0 || j >= n) return;
    std::memmove(list + j, list + j + 1, static_cast<size_t>(n - 1 - j) * sizeof(int32_t));
    rec.polycount[k] = n - 1;
}

int copyformula(int sign, TermRecord& dst, TermRecord& src) {
    if (src.kind == RECORD_FORMULA && !src.sorted) seal_term_record(src);
    const bool formula = src.kind == RECORD_FORMULA;

    // Columns: every branch the formula's terms can hold, and every branch
    // unit correction can give a multiplicity.
    bool wanted[MULT_COUNT] = {};
    if (formula)
        for (int f = 0; f < src.field_count; ++f) wanted[src.field[f].branch] = true;
    else
        for (int c = 0; c < src.column_count; ++c) wanted[src.column_branch[c]] = true;
    for (int n = 0; n < maps.ohm_count && n < BRANCH_CAP; ++n)
        if (maps.ohm_list[n] >= 0 && maps.ohm_list[n] < MULT_COUNT) wanted[maps.ohm_list[n]] = true;
    for (int b = 0; b < MULT_COUNT && b < BRANCH_CAP; ++b)
        if (ohm_units.count[b] != 0) wanted[b] = true;
    int columns = 0;
    for (bool w : wanted) columns += w ? 1 : 0;
    const size_t stride = (sizeof(WorkingTerm) + static_cast<size_t>(columns) + 3) & ~size_t{3};

    const int32_t terms = src.toterms > 0 ? src.toterms : 0;
    int32_t listed = 0;
    for (int k = 0; k < src.groups && k < WORK_GROUPS; ++k) listed += src.polycount[k];
    // An even count keeps the scratch words after the lists 8-byte aligned.
    const int32_t capacity = listed > 0 ? (listed + 1) & ~1 : 2;
    const size_t entries = static_cast<size_t>(terms > 0 ? terms : 1);

    // Room for the explicit form; a derived record never writes most of it.
    dst.termlist = static_cast<unsigned char*>(mem_alloc(entries * stride));
    if (dst.termlist == nullptr) {
        out(CH_MESSAGE, MSG_NO_TERMLIST);
        return 1;
    }
    dst.termvalue = static_cast<double*>(mem_alloc(entries * sizeof(double)));
    if (dst.termvalue == nullptr) {
        mem_free(dst.termlist);
        dst.termlist = nullptr;
        out(CH_MESSAGE, MSG_NO_TERMVALUE);
        return 1;
    }
    dst.list_capacity = capacity;
    dst.poly = static_cast<int32_t*>(mem_alloc(pool_bytes(dst)));
    if (dst.poly == nullptr) {
        mem_free(dst.termlist);
        mem_free(dst.termvalue);
        dst.termlist = nullptr;
        dst.termvalue = nullptr;
        dst.list_capacity = 0;
        out(CH_MESSAGE, MSG_NO_POLY);
        return 1;
    }

    dst.kind = RECORD_WORKING;
    dst.groups = WORK_GROUPS;
    dst.stride = static_cast<int32_t>(stride);
    dst.sorted = 0;
    dst.layout_ready = 0;
    dst.unique = src.unique;
    dst.column_count = columns;
    for (int16_t& c : dst.column_of) c = -1;
    for (int b = 0, c = 0; b < MULT_COUNT; ++b)
        if (wanted[b]) {
            dst.column_branch[c] = static_cast<uint8_t>(b);
            dst.column_of[b] = static_cast<int16_t>(c++);
        }
    for (int k = 0; k < WORK_GROUPS; ++k) dst.polycount[k] = k < src.groups ? src.polycount[k] : 0;
    dst.maxtermlist = src.maxtermlist;
    dst.maxpoly = src.maxpoly;
    dst.toterms = src.toterms;
    dst.values = VALUES_ZERO;
    for (uint8_t& e : dst.group_evaluated) e = 0;

    // The groups' places in the lists; term numbers stay those of the source.
    int32_t at = 0;
    for (int k = 0; k < WORK_GROUPS; ++k) {
        dst.group_start[k] = at;
        at += dst.polycount[k];
    }
    dst.deferred = 0;

    if (formula && src.unique) {
        // Derived: the terms stay in the formula record, and so do the
        // groups until lists are needed.
        dst.derived = 1;
        dst.source = &src;
        dst.sign = sign < 0 ? -1 : 1;
        dst.all_corrected = 0;
        dst.listed = 0;
        for (int c = 0; c < columns; ++c) {
            dst.column_field[c] = src.field_of[dst.column_branch[c]];
            dst.corrected.base[c] = 0;
            dst.corrected.dir[c] = dst.column_field[c] >= 0 ? 1 : 0;
        }
        dst.evaluated = dst.corrected;
        return 0;
    }

    // A formula's rows are its terms in storage order, group by group.
    if (formula) {
        list_formula_terms(dst, src);
    } else {
        for (int k = 0; k < WORK_GROUPS; ++k)
            for (int32_t j = 0; j < dst.polycount[k]; ++j) group_list_at(dst, k)[j] = poly_at(src, j, k);
    }
    dst.derived = 0;
    dst.source = nullptr;
    dst.listed = 1;
    // Every term entry, live or dead, with the coefficient's sign applied.
    std::memset(dst.termlist, 0, entries * stride);
    for (int32_t t = 0; t < terms; ++t) {
        WorkingTerm& w = working_term(dst, t);
        int8_t* mult = working_mult(dst, t);
        int32_t coef;
        if (formula) {
            const Key key = formula_key(src, t);
            for (int f = 0; f < src.field_count; ++f)
                mult[dst.column_of[src.field[f].branch]] = static_cast<int8_t>(field_value(src.field[f], key.w));
            coef = formula_coef(src, t);
        } else {
            for (int c = 0; c < src.column_count; ++c)
                mult[dst.column_of[src.column_branch[c]]] = static_cast<int8_t>(term_mult(src, t, src.column_branch[c]));
            coef = term_coef(src, t);
            w.corrected = static_cast<uint8_t>(term_corrected(src, t));
        }
        w.coef = sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(coef)) : coef;
    }
    for (size_t t = 0; t < entries; ++t) dst.termvalue[t] = 0.0;
    return 0;
}

void materialize_record(TermRecord& rec) {
    if (!rec.derived) return;
    ensure_lists(rec);
    std::memset(rec.termlist, 0, static_cast<size_t>(rec.toterms > 0 ? rec.toterms : 1) * static_cast<size_t>(rec.stride));
    for (int32_t t = 0; t < rec.toterms; ++t) {
        WorkingTerm& w = working_term(rec, t);
        w.coef = derived_coef(rec, t);
        w.corrected = static_cast<uint8_t>(rec.all_corrected);
        int8_t* m = working_mult(rec, t);
        for (int c = 0; c < rec.column_count; ++c) m[c] = static_cast<int8_t>(derived_mult(rec, rec.corrected, t, c));
    }
    for (int k = 0; k < rec.groups; ++k) {
        if (!rec.group_evaluated[k]) continue;
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) {
            int8_t* m = working_mult(rec, list[j]);
            for (int c = 0; c < rec.column_count; ++c)
                m[c] = static_cast<int8_t>(derived_mult(rec, rec.evaluated, list[j], c));
        }
    }
    write_derived_values(rec);
    rec.derived = 0;
    rec.source = nullptr;
}

int make_room(TermRecord& rec, int32_t n) {
    if (n + 1 < rec.maxpoly) return 0;
    if (traced(PRINT_STATS)) out(CH_TRACE, "resizing poly\n");
    void* buffer = rec.poly;
    const int failed = resize_virtual(rec.maxpoly, buffer, pool_bytes(rec));
    rec.poly = static_cast<int32_t*>(buffer);
    if (failed) return 1;
    return n < rec.maxpoly ? 0 : 1;
}

void rebuild_groups(TermRecord& rec) {
    const int32_t at = relist_groups(rec, [&rec](int32_t t, int) {
        const WorkingTerm& w = working_term(rec, t);
        if (w.mark == 0) return RELIST_STAY;
        return w.mark == WORK_MOVED && w.target < rec.groups ? static_cast<int>(w.target) : RELIST_DROP;
    });
    for (int k = rec.groups; k < WORK_GROUPS; ++k) {
        rec.group_start[k] = at;
        rec.polycount[k] = 0;
    }
    for (int32_t i = 0; i < at; ++i) working_term(rec, rec.poly[i]).mark = 0;
}

int regroupterm(TermRecord& rec, int k, int j, int p) {
    if (k < 0 || k >= rec.groups || j < 0 || j >= rec.polycount[k]) return 0;
    materialize_record(rec);
    const int32_t t = group_list(rec, k)[j];
    WorkingTerm& term = working_term(rec, t);

    if (p < 0 || p >= rec.groups) {
        // No group holds this power. Only a zero-coefficient term can get a
        // negative power; it would never be printed, so it merges into nothing.
        if (term.coef != 0)
            out(CH_MESSAGE, MSG_POWER_DROPPED, p, rec.groups - 1);
        remove_row(rec, k, j);
        return 0;
    }

    if (!(rec.polycount[p] == 0 && rec.maxpoly > 0)) {
        // Equal converted terms can only exist when the record's terms were
        // not all distinct to begin with.
        if (!rec.unique) {
            const int32_t* list = group_list(rec, p);
            for (int32_t r = 0; r < rec.polycount[p]; ++r) {
                const int32_t u = list[r];
                if (working_term(rec, u).corrected == 0 || !same_multiplicities(rec, u, t)) continue;
                working_term(rec, u).coef = add_wrapped(working_term(rec, u).coef, term.coef);
                remove_row(rec, k, j);
                return 0;
            }
        }
        if (make_room(rec, rec.polycount[p])) return 1;
    }
    term.mark = WORK_MOVED;
    term.target = static_cast<uint8_t>(p);
    rebuild_groups(rec);
    return 0;
}

void sweepgroups(TermRecord& rec) {
    // Distinct terms stay distinct through unit correction: nothing to merge.
    if (rec.unique) return;
    materialize_record(rec);
    for (int k = 0; k < rec.groups; ++k) {
        for (int j = rec.polycount[k] - 1; j >= 0; --j) {
            const int32_t* list = group_list(rec, k);
            const int32_t t = list[j];
            if (working_term(rec, t).corrected == 0) continue;
            int lo = 0, hi = j - 1, mid = (j - 1) / 2;
            while (hi >= lo) {
                const int32_t u = list[mid];
                const int order = compare_all(rec, u, t);
                if (order == 0) {
                    working_term(rec, u).coef = add_wrapped(working_term(rec, u).coef, working_term(rec, t).coef);
                    remove_row(rec, k, j);
                    break;
                }
                if (order > 0)
                    lo = mid + 1;
                else
                    hi = mid - 1;
                mid = (lo + hi) / 2;
            }
        }
    }
}

// The final combination: each group sorted into descending order of its
// terms' symbolic multiplicities (the branches without numeric value), each
// run of equal ones merged into its first term in row order, with the
// values added in row order. That is exactly what inserting the rows one by
// one into a sorted prefix does: the prefix keeps the first term of every
// run, and each later one adds its value to it. The rows are sorted as
// 64-bit words, the key above the row number, so that equal keys keep their
// row order.
//
// A derived record without lists whose terms stay distinct however the
// branches without numeric value are compared (none of its fields belongs
// to a branch with a value, and every field counts in the transforms) has
// nothing to merge: its combination is a sort, which the printer does group
// by group as it prints.
void combinegroups(TermRecord& rec) {
    if (!rec.derived) {
        combine_explicit(rec);
        return;
    }
    if (!rec.listed && !rec.deferred && rec.source->key_words == 1) {
        const TermRecord& src = *rec.source;
        bool distinct = true;
        for (int c = 0; c < rec.column_count && distinct; ++c) {
            if (rec.column_field[c] < 0) continue;
            distinct = net.value[rec.column_branch[c]] == 0.0 && rec.corrected.dir[c] != 0 && rec.evaluated.dir[c] != 0;
        }
        SortKey sk;
        make_sort_key(rec, rec.corrected, sk);
        const int term_bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(src.toterms > 1 ? src.toterms - 1 : 1)));
        if (distinct && sk.span + term_bits <= 64) {
            rec.deferred = 1;
            return;
        }
    }
    ensure_lists(rec);
    combine_derived(rec);
}
