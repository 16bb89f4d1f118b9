// Working records: the copy of a formula record that one result works on,
// its two forms, and the rules that depend on them: unit conversion with
// the regrouping of terms, the duplicate sweep, literal evaluation, the
// final combination, and the rows of each group in print order.
//
// A copy starts derived when the formula's terms are all distinct: it keeps
// reading the formula record's keys through a per-column transform, and
// every step below changes the transform (and, when terms change group, the
// group lists) instead of the terms. A step that needs a single term to
// differ from what the transform gives writes the record out first
// (materialize_record); from then on it is explicit.
#include "terms/working.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "terms/capacity.h"
#include "terms/messages.h"
#include "terms/term_store.h"

namespace {

int32_t add_wrapped(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t negated(int32_t c) { return static_cast<int32_t>(0u - static_cast<uint32_t>(c)); }

// ---- sorting rows --------------------------------------------------------------

constexpr int MAX_DIGIT = 12;

struct RowSort {
    uint32_t count[1 << MAX_DIGIT];
    uint32_t bucket[1 << MAX_DIGIT];  // sort_wide_rows: where each bucket of its first pass ends
};
KV_HOT_STATE RowSort row_sort;

// Sorts n 64-bit words, given in ascending order of their bits 0..low-1,
// into descending order of their bits low..high-1, stably; spare has room
// for n words. A least-significant-digit radix sort of at most 12 bits a
// pass.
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
    // Digits of about log2(n) bits: a pass costs n plus the buckets it clears
    // and sums, so a short run takes more passes of fewer buckets.
    const int widest = std::clamp(static_cast<int>(std::bit_width(n)), 4, MAX_DIGIT);
    const int passes = (high - low + widest - 1) / widest;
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

// ---- explicit entries ------------------------------------------------------------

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
    for (int c = 0; c < rec.w.column_count; ++c)
        if (x[c] != y[c]) return x[c] > y[c] ? 1 : -1;
    return 0;
}

bool same_multiplicities(const TermRecord& rec, int32_t a, int32_t b) {
    return std::memcmp(working_mult(rec, a), working_mult(rec, b), static_cast<size_t>(rec.w.column_count)) == 0;
}

// ---- derived records -------------------------------------------------------------

// Whether literal evaluation has run on some group of a derived record.
bool any_group_evaluated(const TermRecord& rec) {
    for (int k = 0; k < rec.groups; ++k)
        if (rec.w.group_evaluated[k]) return true;
    return false;
}

// A derived record whose lists are as copied (so that it lists every source
// term, in the group its key names) and with no group evaluated.
bool fresh_record(const TermRecord& rec) { return rec.w.derived && !rec.w.listed && !any_group_evaluated(rec); }

// Terms in the lists of a listed record.
int64_t listed_terms(const TermRecord& rec) {
    int64_t n = 0;
    for (int k = 0; k < rec.groups; ++k) n += rec.polycount[k];
    return n;
}

// The smallest or largest multiplicity of column c under transform x, from
// the extremes of its source field that sealing the formula record found
// (its coefficients are zero exactly where the copy's are).
int column_extreme(const TermRecord& rec, const ColumnTransform& x, int c, bool largest) {
    const int f = rec.w.column_field[c];
    if (f < 0 || x.dir[c] == 0) return x.base[c];
    const bool high = (x.dir[c] > 0) == largest;
    const TermRecord& src = *rec.w.source;
    return x.base[c] + x.dir[c] * static_cast<int>(high ? src.f.range_high[f] : src.f.range_low[f]);
}

// Calls f(group, term) for every listed term, in no particular order.
template <class F>
void for_each_member(const TermRecord& rec, F&& f) {
    if (rec.w.derived && !rec.w.listed) {
        const TermRecord& src = *rec.w.source;
        for (int32_t t = 0; t < src.toterms; ++t) f(formula_group(src, t), t);
        return;
    }
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) f(k, list[j]);
    }
}

// The order the final combination puts derived terms in, under a transform:
// descending order of the fields of the symbolic columns (those without a
// numeric value), each complemented where the transform counts it
// downwards. For one-word keys the fields keep their places: the key is
// (key ^ flip) & keep, moved down by `low` to `span` bits; packed_sort_key
// packs the fields' bits together, `bits` of them.
struct SortKey {
    uint64_t keep;
    uint64_t flip;
    int low;
    int span;
    int bits;
    int count;
    uint8_t field[MULT_COUNT];
    bool flipped[MULT_COUNT];
};

void make_sort_key(const TermRecord& rec, const ColumnTransform& x, SortKey& s) {
    const TermRecord& src = *rec.w.source;
    s.keep = s.flip = 0;
    s.count = s.bits = 0;
    for (int c = 0; c < rec.w.column_count; ++c) {
        const int f = rec.w.column_field[c];
        if (f < 0 || x.dir[c] == 0 || net.value[rec.w.column_branch[c]] != 0.0) continue;
        const KeyField& kf = src.f.field[f];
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
        const KeyField& kf = src.f.field[s.field[i]];
        uint64_t v = field_value(kf, key.w);
        if (s.flipped[i]) v ^= (uint64_t{1} << kf.width) - 1;
        packed = (packed << kf.width) | v;
    }
    return packed;
}

inline uint64_t sort_key_word(const TermRecord& src, const SortKey& s, int32_t t) {
    return ((formula_key_word(src, t) ^ s.flip) & s.keep) >> s.low;
}

// Sorts the n rows of one group of a record whose final combination is left
// to the reading (all terms distinct) into descending order of their sort
// keys. Each row holds a term number of src in its low term_bits bits and,
// above them, the low bits of its sort key, as many as fit into the word;
// when the key does not fit whole (by at most MAX_DIGIT bits), the rows are
// first put in order of the bits that did not fit (a counting sort into
// spare), then each run by the rest. spare has room for n words.
void sort_wide_rows(const TermRecord& src, const SortKey& sk, uint64_t* rows, uint64_t* spare, size_t n,
                    int term_bits) {
    const int top_bits = sk.span + term_bits - 64;
    if (top_bits <= 0) {
        sort_words_descending(rows, spare, n, term_bits, term_bits + sk.span);
        return;
    }
    const int low_bits = sk.span - top_bits;
    const uint64_t term_mask = (uint64_t{1} << term_bits) - 1;
    const uint32_t last = (uint32_t{1} << top_bits) - 1;
    auto bucket_of = [&](uint64_t row) {
        return last - static_cast<uint32_t>(sort_key_word(src, sk, static_cast<int32_t>(row & term_mask)) >> low_bits);
    };
    uint32_t* end = row_sort.bucket;
    std::memset(end, 0, (last + 1) * sizeof(uint32_t));
    for (size_t i = 0; i < n; ++i) ++end[bucket_of(rows[i])];
    uint32_t at = 0;
    for (uint32_t d = 0; d <= last; ++d) {
        const uint32_t c = end[d];
        end[d] = at;
        at += c;
    }
    for (size_t i = 0; i < n; ++i) spare[end[bucket_of(rows[i])]++] = rows[i];
    // end[d] is now where bucket d ends; each bucket is sorted by the low
    // bits of the key, with rows as its spare room.
    uint32_t from = 0;
    for (uint32_t d = 0; d <= last; ++d) {
        const uint32_t to = end[d];
        sort_words_descending(spare + from, rows + from, to - from, term_bits, term_bits + low_bits);
        from = to;
    }
    std::memcpy(rows, spare, n * sizeof(uint64_t));
}

// ---- group lists -----------------------------------------------------------------

// Lists the terms of formula record src in the groups of rec, whose
// group_start is set: each group's rows are its terms in storage order.
void list_formula_terms(TermRecord& rec, const TermRecord& src) {
    int32_t next[FORMULA_GROUPS];
    for (int k = 0; k < FORMULA_GROUPS; ++k) next[k] = rec.group_start[k];
    for (int32_t t = 0; t < src.toterms; ++t) rec.poly[next[formula_group(src, t)]++] = t;
}

// Where relist_groups puts a listed term.
constexpr int RELIST_STAY = -2;  // keeps its row in its group
constexpr int RELIST_DROP = -1;  // leaves the lists

// Rebuilds the group lists in one counting pass: dest(t, k) tells what
// becomes of term t listed in group k (RELIST_STAY, RELIST_DROP, or the
// group it moves to). Stayers keep their order at the head of their group;
// movers follow them in the order the groups and rows list them. The lists
// never outgrow the room they had. Returns the number of listed terms.
template <class Dest>
int32_t relist_groups(TermRecord& rec, Dest dest) {
    int32_t stay[WORK_GROUPS] = {};
    int32_t come[WORK_GROUPS] = {};
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) {
            const int d = dest(list[j], k);
            if (d == RELIST_STAY)
                ++stay[k];
            else if (d >= 0)
                ++come[d];
        }
    }
    int32_t place_stay[WORK_GROUPS];
    int32_t place_come[WORK_GROUPS];
    int32_t start[WORK_GROUPS];
    int32_t at = 0;
    for (int k = 0; k < rec.groups; ++k) {
        start[k] = at;
        place_stay[k] = at;
        place_come[k] = at + stay[k];
        at += stay[k] + come[k];
    }
    int32_t* out = record_scratch(rec);
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) {
            const int32_t t = list[j];
            const int d = dest(t, k);
            if (d == RELIST_STAY)
                out[place_stay[k]++] = t;
            else if (d >= 0)
                out[place_come[d]++] = t;
        }
    }
    std::memcpy(rec.poly, out, static_cast<size_t>(at) * sizeof(int32_t));
    for (int k = 0; k < rec.groups; ++k) {
        rec.group_start[k] = start[k];
        rec.polycount[k] = stay[k] + come[k];
    }
    return at;
}

// Applies the marks of a regrouping of an explicit record: every listed
// term marked WORK_MOVED goes to the end of its target group, in the order
// the groups and rows list them; WORK_DEAD terms leave their group; the
// others keep their rows.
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

// Removes row j of group k, closing the gap.
void remove_row(TermRecord& rec, int k, int j) {
    int32_t* list = group_list_at(rec, k);
    const int32_t n = rec.polycount[k];
    if (j < 0 || j >= n) return;
    std::memmove(list + j, list + j + 1, static_cast<size_t>(n - 1 - j) * sizeof(int32_t));
    rec.polycount[k] = n - 1;
}

// ---- the final combination -------------------------------------------------------
//
// Each group sorted into descending order of its terms' symbolic
// multiplicities (the branches without numeric value), each run of equal
// ones merged into its first term in row order, with the values added in row
// order. That is exactly what inserting the rows one by one into a sorted
// prefix does: the prefix keeps the first term of every run, and each later
// one adds its value to it. The rows are sorted as 64-bit words, the key
// above the row number, so that equal keys keep their row order.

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
    if (rec.w.values == VALUES_EXPLICIT) return true;
    for (int32_t t = 0; t < rec.toterms; ++t) rec.termvalue[t] = 0.0;
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) rec.termvalue[list[j]] = derived_value(rec, list[j], k);
    }
    rec.w.values = VALUES_EXPLICIT;
    return true;
}

// The final combination of one explicit group: when the symbolic
// multiplicities, each taken relative to its smallest value in the group,
// and the row number fit into 64 bits together, every row becomes one
// sortable word; otherwise the rows are sorted by comparing multiplicities.
void combine_explicit(TermRecord& rec) {
    uint8_t symbolic[MULT_COUNT];
    int symbolic_count = 0;
    for (int c = 0; c < rec.w.column_count; ++c)
        if (net.value[rec.w.column_branch[c]] == 0.0) symbolic[symbolic_count++] = static_cast<uint8_t>(c);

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

void materialize(TermRecord& rec);

// The final combination of a derived record with lists, group by group, on
// sort keys made from the formula keys.
void combine_derived(TermRecord& rec) {
    const TermRecord& src = *rec.w.source;
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t n = rec.polycount[k];
        if (n < 2) continue;
        SortKey sk;
        make_sort_key(rec, group_transform(rec, k), sk);
        const int row_bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(n - 1)));
        int32_t* list = group_list_at(rec, k);
        uint64_t* word = reinterpret_cast<uint64_t*>(record_scratch(rec));
        if (src.f.key_words == 1 && sk.span + row_bits <= 64) {
            // The fields keep their order and spacing in the key; the row
            // goes below them.
            for (int32_t j = 0; j < n; ++j)
                word[j] = (sort_key_word(src, sk, list[j]) << row_bits) | static_cast<uint64_t>(n - 1 - j);
            rec.polycount[k] =
                merge_sorted_rows(rec, list, n, word, sk.span + row_bits, row_bits, write_derived_values);
        } else if (sk.bits + row_bits <= 64) {
            for (int32_t j = 0; j < n; ++j)
                word[j] = (packed_sort_key(src, sk, list[j]) << row_bits) | static_cast<uint64_t>(n - 1 - j);
            rec.polycount[k] =
                merge_sorted_rows(rec, list, n, word, sk.bits + row_bits, row_bits, write_derived_values);
        } else {
            // Too wide for one word: the terms are written out and combined
            // explicitly; the groups done so far are unchanged by that.
            materialize(rec);
            combine_explicit(rec);
            return;
        }
    }
}

// Gives a derived record the lists of its groups (the rows in storage
// order) and carries out a final combination left to the reading of the groups.
void ensure_lists(TermRecord& rec) {
    if (!rec.w.derived) return;
    if (!rec.w.listed) {
        list_formula_terms(rec, *rec.w.source);
        rec.w.listed = 1;
    }
    if (rec.w.deferred) {
        rec.w.deferred = 0;
        combine_derived(rec);
    }
}

// Turns a derived record into an explicit one: every term gets its
// coefficient, corrected flag, multiplicities and value written out, and
// the groups their own lists. Nothing is allocated: the copy made room.
void materialize(TermRecord& rec) {
    if (!rec.w.derived) return;
    ensure_lists(rec);
    std::memset(rec.termlist, 0,
                static_cast<size_t>(rec.toterms > 0 ? rec.toterms : 1) * static_cast<size_t>(rec.w.stride));
    for (int32_t t = 0; t < rec.toterms; ++t) {
        WorkingTerm& w = working_term(rec, t);
        w.coef = derived_coef(rec, t);
        w.corrected = static_cast<uint8_t>(rec.w.all_corrected);
        int8_t* m = working_mult(rec, t);
        for (int c = 0; c < rec.w.column_count; ++c)
            m[c] = static_cast<int8_t>(derived_mult(rec, rec.w.corrected, t, c));
    }
    for (int k = 0; k < rec.groups; ++k) {
        if (!rec.w.group_evaluated[k]) continue;
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) {
            int8_t* m = working_mult(rec, list[j]);
            for (int c = 0; c < rec.w.column_count; ++c)
                m[c] = static_cast<int8_t>(derived_mult(rec, rec.w.evaluated, list[j], c));
        }
    }
    write_derived_values(rec);
    rec.w.derived = 0;
    rec.w.source = nullptr;
}

}  // namespace

void materialize_record(TermRecord& rec) { materialize(rec); }

// ---- the working copy --------------------------------------------------------------

namespace {

// The columns of a copy: every branch the formula's terms can hold, and
// every branch the caller wants a multiplicity for.
void choose_columns(TermRecord& dst, const TermRecord& src, const bool* extra) {
    bool wanted[MULT_COUNT];
    for (int b = 0; b < MULT_COUNT; ++b) wanted[b] = extra[b];
    for (int f = 0; f < src.f.field_count; ++f) wanted[src.f.field[f].branch] = true;
    dst.w.column_count = 0;
    for (int16_t& c : dst.w.column_of) c = -1;
    for (int b = 0; b < MULT_COUNT; ++b)
        if (wanted[b]) {
            dst.w.column_branch[dst.w.column_count] = static_cast<uint8_t>(b);
            dst.w.column_of[b] = static_cast<int16_t>(dst.w.column_count++);
        }
}

// The three buffers, with room for the explicit form (a derived record
// never writes most of it): an entry and a value per term, and the group
// lists with their scratch.
CopyStatus allocate_working(TermRecord& dst, const TermRecord& src) {
    dst.w.stride =
        static_cast<int32_t>((sizeof(WorkingTerm) + static_cast<size_t>(dst.w.column_count) + 3) & ~size_t{3});
    int32_t listed = 0;
    for (int k = 0; k < FORMULA_GROUPS; ++k) listed += src.polycount[k];
    const size_t entries = static_cast<size_t>(src.toterms > 0 ? src.toterms : 1);
    dst.termlist = static_cast<unsigned char*>(mem_alloc(entries * static_cast<size_t>(dst.w.stride)));
    if (dst.termlist == nullptr) return COPY_NO_TERMLIST;
    dst.termvalue = static_cast<double*>(mem_alloc(entries * sizeof(double)));
    if (dst.termvalue == nullptr) {
        mem_free(dst.termlist);
        dst.termlist = nullptr;
        return COPY_NO_TERMVALUE;
    }
    // An even count keeps the scratch words after the lists 8-byte aligned.
    dst.w.list_capacity = listed > 0 ? (listed + 1) & ~1 : 2;
    dst.poly = static_cast<int32_t*>(mem_alloc(pool_bytes(dst)));
    if (dst.poly == nullptr) {
        mem_free(dst.termlist);
        mem_free(dst.termvalue);
        dst.termlist = nullptr;
        dst.termvalue = nullptr;
        dst.w.list_capacity = 0;
        return COPY_NO_POLY;
    }
    return COPY_DONE;
}

// Derived: the terms stay in the formula record, and so do the groups until
// lists are needed; every column reads its field as it is.
void start_derived(TermRecord& dst, TermRecord& src, int sign) {
    dst.w.derived = 1;
    dst.w.source = &src;
    dst.w.sign = sign < 0 ? -1 : 1;
    dst.w.all_corrected = 0;
    dst.w.listed = 0;
    for (int c = 0; c < dst.w.column_count; ++c) {
        dst.w.column_field[c] = src.f.field_of[dst.w.column_branch[c]];
        dst.w.corrected.base[c] = 0;
        dst.w.corrected.dir[c] = dst.w.column_field[c] >= 0 ? 1 : 0;
    }
    dst.w.evaluated = dst.w.corrected;
}

// Explicit: every term entry written out with the sign applied, the rows
// of a group its terms in storage order.
void start_explicit(TermRecord& dst, const TermRecord& src, int sign) {
    list_formula_terms(dst, src);
    dst.w.derived = 0;
    dst.w.source = nullptr;
    dst.w.listed = 1;
    const int32_t terms = src.toterms > 0 ? src.toterms : 0;
    const size_t entries = static_cast<size_t>(terms > 0 ? terms : 1);
    std::memset(dst.termlist, 0, entries * static_cast<size_t>(dst.w.stride));
    for (int32_t t = 0; t < terms; ++t) {
        const Key key = formula_key(src, t);
        int8_t* mult = working_mult(dst, t);
        for (int f = 0; f < src.f.field_count; ++f)
            mult[dst.w.column_of[src.f.field[f].branch]] = static_cast<int8_t>(field_value(src.f.field[f], key.w));
        const int32_t coef = formula_coef(src, t);
        working_term(dst, t).coef = sign < 0 ? negated(coef) : coef;
    }
    for (size_t t = 0; t < entries; ++t) dst.termvalue[t] = 0.0;
}

}  // namespace

CopyStatus copy_working(int sign, TermRecord& dst, TermRecord& src, const bool* extra) {
    if (src.kind != RECORD_FORMULA) return COPY_NO_TERMLIST;
    if (!src.f.sorted) seal_term_record(src);
    choose_columns(dst, src, extra);
    const CopyStatus status = allocate_working(dst, src);
    if (status != COPY_DONE) return status;

    dst.kind = RECORD_WORKING;
    dst.groups = WORK_GROUPS;
    dst.f.sorted = 0;
    dst.f.layout_ready = 0;
    dst.unique = src.unique;
    // The capacities are the formula's; term numbers stay the source's.
    dst.maxtermlist = src.maxtermlist;
    dst.maxpoly = src.maxpoly;
    dst.toterms = src.toterms;
    dst.w.values = VALUES_ZERO;
    dst.w.deferred = 0;
    int32_t at = 0;
    for (int k = 0; k < WORK_GROUPS; ++k) {
        dst.polycount[k] = k < FORMULA_GROUPS ? src.polycount[k] : 0;
        dst.w.group_evaluated[k] = 0;
        dst.group_start[k] = at;
        at += dst.polycount[k];
    }
    if (src.unique)
        start_derived(dst, src, sign);
    else
        start_explicit(dst, src, sign);
    return COPY_DONE;
}

// ---- surveys -----------------------------------------------------------------------

void term_extremes(const TermRecord& rec, TermExtremes& e) {
    const int columns = rec.w.column_count;
    int largest[MULT_COUNT];
    int smallest[MULT_COUNT];
    e.any = false;
    e.lowest_group = INT32_MAX;
    if (fresh_record(rec)) {
        const TermRecord& src = *rec.w.source;
        e.any = src.f.range_any != 0;
        e.lowest_group = src.f.range_lowest;
        for (int c = 0; c < columns; ++c) {
            largest[c] = column_extreme(rec, rec.w.corrected, c, true);
            smallest[c] = column_extreme(rec, rec.w.corrected, c, false);
        }
    } else if (rec.w.derived && !any_group_evaluated(rec) && listed_terms(rec) == rec.w.source->toterms) {
        // Every source term is listed, under the corrected transform: the
        // extremes are those of the fresh record; only the lowest group
        // with a non-zero term follows from the lists.
        const TermRecord& src = *rec.w.source;
        e.any = src.f.range_any != 0;
        for (int c = 0; c < columns; ++c) {
            largest[c] = column_extreme(rec, rec.w.corrected, c, true);
            smallest[c] = column_extreme(rec, rec.w.corrected, c, false);
        }
        for (int k = 0; k < rec.groups && e.any && e.lowest_group == INT32_MAX; ++k) {
            const int32_t* list = group_list(rec, k);
            for (int32_t j = 0; j < rec.polycount[k]; ++j) {
                if (working_coef(rec, list[j]) == 0) continue;
                e.lowest_group = k;
                break;
            }
        }
    } else if (rec.w.derived) {
        // A derived column is an affine map of its source field under the
        // transform of the term's group (the corrected one, or the evaluated
        // one where literal evaluation has run): the extremes of the fields,
        // kept apart for the two transforms, give the columns' extremes.
        const TermRecord& src = *rec.w.source;
        FieldExtremes fields[2] = {FieldExtremes(src.f), FieldExtremes(src.f)};
        bool seen[2] = {false, false};
        for_each_member(rec, [&](int k, int32_t t) {
            if (working_coef(rec, t) == 0) return;
            e.any = true;
            if (k < e.lowest_group) e.lowest_group = k;
            const int which = rec.w.group_evaluated[k] ? 1 : 0;
            seen[which] = true;
            fields[which].add(formula_key(src, t));
        });
        for (int c = 0; c < columns; ++c) {
            largest[c] = INT32_MIN;
            smallest[c] = INT32_MAX;
            const int f = rec.w.column_field[c];
            for (int which = 0; which < 2; ++which) {
                if (!seen[which]) continue;
                const ColumnTransform& x = which ? rec.w.evaluated : rec.w.corrected;
                int top = x.base[c], bottom = x.base[c];
                if (f >= 0 && x.dir[c] != 0) {
                    const int high = fields[which].high(f), low = fields[which].low(f);
                    top = x.base[c] + x.dir[c] * (x.dir[c] > 0 ? high : low);
                    bottom = x.base[c] + x.dir[c] * (x.dir[c] > 0 ? low : high);
                }
                largest[c] = top > largest[c] ? top : largest[c];
                smallest[c] = bottom < smallest[c] ? bottom : smallest[c];
            }
        }
    } else {
        for (int c = 0; c < columns; ++c) {
            largest[c] = INT32_MIN;
            smallest[c] = INT32_MAX;
        }
        for_each_member(rec, [&](int k, int32_t t) {
            if (working_coef(rec, t) == 0) return;
            e.any = true;
            if (k < e.lowest_group) e.lowest_group = k;
            const int8_t* m = working_mult(rec, t);
            for (int c = 0; c < columns; ++c) {
                largest[c] = m[c] > largest[c] ? m[c] : largest[c];
                smallest[c] = m[c] < smallest[c] ? m[c] : smallest[c];
            }
        });
    }
    if (!e.any) return;
    for (int b = 0; b < MULT_COUNT; ++b) {
        const int c = rec.w.column_of[b];
        e.largest[b] = c >= 0 ? largest[c] : 0;
        e.smallest[b] = c >= 0 ? smallest[c] : 0;
    }
}

void visit_nonzero_coefs(const TermRecord& rec, void (*f)(void*, int32_t), void* context) {
    if (rec.w.derived && !rec.w.listed) {
        const TermRecord& src = *rec.w.source;
        if (src.f.coef_uniform) {
            if (src.toterms > 0) f(context, derived_coef(rec, 0));
            return;
        }
        for (int32_t t = 0; t < src.toterms; ++t)
            if (formula_coef(src, t) != 0) f(context, derived_coef(rec, t));
        return;
    }
    for_each_member(rec, [&](int, int32_t t) {
        const int32_t c = working_coef(rec, t);
        if (c != 0) f(context, c);
    });
}

// ---- unit conversion and regrouping --------------------------------------------------

namespace {

// The regrouping rule. The groups are walked from 0 up, their rows in
// order, as listed when the walk starts; each term not yet corrected is
// converted (form.convert, which gives its new power p) and, when p is not
// its group k:
// - a power outside the groups has no place: the term is dropped (only a
//   zero-coefficient term can get a negative power; any other is reported);
// - into an empty group it goes as its first row;
// - otherwise, when the record's terms can be equal, it merges into an equal
//   corrected term of group p (its coefficient added there) if there is one;
// - otherwise it is appended to group p, poly growing first when group p
//   already fills all but its last row.
// A moved term follows the terms that stay in its new group, in the order of
// the moves; a term moved into a later group is skipped there as corrected.
// `count` follows the size of every group move by move, so that poly grows
// (or fails to) at the very moment the term-by-term procedure would. The
// form records the moves; the lists change afterwards, in one pass.
template <class Form>
int regroup(TermRecord& rec, Form& form) {
    int32_t count[WORK_GROUPS];
    for (int k = 0; k < WORK_GROUPS; ++k) count[k] = rec.polycount[k];
    for (int k = 0; k < rec.groups; ++k) {
        for (int32_t j = 0; j < rec.polycount[k]; ++j) {
            // Growing poly may move it: the list is looked up again every row.
            const int32_t t = group_list(rec, k)[j];
            if (form.corrected(t)) continue;
            const int p = form.convert(t);
            if (p == k) continue;
            --count[k];
            if (p < 0 || p >= rec.groups) {
                if (form.coef(t) != 0) out_message(MC_POWER_DROPPED, nullptr, MSG_POWER_DROPPED, p, rec.groups - 1);
                form.drop(t);
                continue;
            }
            if (count[p] == 0 && rec.maxpoly > 0) {
                count[p] = 1;
                form.move(t, p);
                continue;
            }
            const int32_t into = rec.unique ? -1 : form.equal_term(p, t, k, j);
            if (into >= 0) {
                form.merge(into, t);
                continue;
            }
            if (make_room(rec, count[p], pool_bytes(rec))) return 1;
            ++count[p];
            form.move(t, p);
        }
    }
    return 0;
}

// An explicit record converts term by term, its multiplicity bytes
// rewritten in place, and marks the moves in the entries.
struct ExplicitForm {
    TermRecord& rec;
    int8_t base[MULT_COUNT];  // count - m is ~m + (count + 1) in 8-bit arithmetic
    uint8_t flip[MULT_COUNT];
    uint8_t reactive[MULT_COUNT];

    ExplicitForm(TermRecord& r, const int* count, const int* reactive_branch) : rec(r) {
        for (int c = 0; c < rec.w.column_count; ++c) {
            const int b = rec.w.column_branch[c];
            flip[c] = count[b] != 0 ? 0xFF : 0;
            base[c] = static_cast<int8_t>(count[b] != 0 ? count[b] + 1 : 0);
            reactive[c] = reactive_branch[b] != 0 ? 0xFF : 0;
        }
    }
    bool corrected(int32_t t) const { return working_term(rec, t).corrected != 0; }
    int convert(int32_t t) {
        working_term(rec, t).corrected = 1;
        int8_t* m = working_mult(rec, t);
        int power = 0;
        for (int c = 0; c < rec.w.column_count; ++c) {
            const int8_t v = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(m[c]) ^ flip[c]) +
                                                 static_cast<uint8_t>(base[c]));
            m[c] = v;
            power += v & static_cast<int8_t>(reactive[c]);
        }
        return power;
    }
    int32_t coef(int32_t t) const { return working_term(rec, t).coef; }
    void drop(int32_t t) { working_term(rec, t).mark = WORK_DEAD; }
    void move(int32_t t, int p) {
        WorkingTerm& w = working_term(rec, t);
        w.mark = WORK_MOVED;
        w.target = static_cast<uint8_t>(p);
    }
    void merge(int32_t into, int32_t t) {
        WorkingTerm& u = working_term(rec, into);
        u.coef = add_wrapped(u.coef, working_term(rec, t).coef);
        drop(t);
    }
    // Group p's corrected terms in row order: its own rows that stay, then
    // the terms moved there so far (walked up to row j of group k).
    int32_t equal_term(int p, int32_t t, int k, int32_t j) const {
        const int32_t* own = group_list(rec, p);
        for (int32_t r = 0; r < rec.polycount[p]; ++r) {
            const WorkingTerm& u = working_term(rec, own[r]);
            if (u.mark == 0 && u.corrected != 0 && same_multiplicities(rec, own[r], t)) return own[r];
        }
        for (int g = 0; g <= k; ++g) {
            const int32_t* from = group_list(rec, g);
            const int32_t rows = g == k ? j : rec.polycount[g];
            for (int32_t r = 0; r < rows; ++r) {
                const WorkingTerm& u = working_term(rec, from[r]);
                if (u.mark == WORK_MOVED && u.target == p && same_multiplicities(rec, from[r], t)) return from[r];
            }
        }
        return -1;
    }
};

// Power of s of a derived term under transform x: the sum of its reactive
// multiplicities, `offset` being that of the columns that do not vary.
struct PowerRule {
    int offset;
    uint64_t plus[KEY_WORDS_MAX];   // one-bit reactive fields counted upwards
    uint64_t minus[KEY_WORDS_MAX];  // and downwards
    int wide_count;                 // wider reactive fields
    uint8_t wide_field[MULT_COUNT];
    int8_t wide_dir[MULT_COUNT];
};

void make_power_rule(const TermRecord& rec, const ColumnTransform& x, const int* reactive, PowerRule& p) {
    p.offset = 0;
    p.wide_count = 0;
    for (int w = 0; w < KEY_WORDS_MAX; ++w) p.plus[w] = p.minus[w] = 0;
    const TermRecord& src = *rec.w.source;
    for (int c = 0; c < rec.w.column_count; ++c) {
        if (reactive[rec.w.column_branch[c]] == 0) continue;
        p.offset += x.base[c];
        const int f = rec.w.column_field[c];
        if (f < 0 || x.dir[c] == 0) continue;
        const KeyField& kf = src.f.field[f];
        if (kf.width == 1) {
            (x.dir[c] > 0 ? p.plus : p.minus)[kf.word] |= uint64_t{1} << kf.shift;
        } else {
            p.wide_field[p.wide_count] = static_cast<uint8_t>(f);
            p.wide_dir[p.wide_count++] = x.dir[c];
        }
    }
}

inline int power_of(const TermRecord& src, const PowerRule& p, int32_t t) {
    if (src.f.key_words == 1 && p.wide_count == 0) {
        const uint64_t key = formula_key_word(src, t);
        return p.offset + bit_count(key & p.plus[0]) - bit_count(key & p.minus[0]);
    }
    const Key key = formula_key(src, t);
    int power = p.offset;
    for (int w = 0; w < src.f.key_words; ++w)
        power += bit_count(key.w[w] & p.plus[w]) - bit_count(key.w[w] & p.minus[w]);
    for (int i = 0; i < p.wide_count; ++i)
        power += p.wide_dir[i] * static_cast<int>(field_value(src.f.field[p.wide_field[i]], key.w));
    return power;
}

// A derived record converts all its terms at once, by a new transform; the
// walk only decides the growth. Its terms are distinct, so none merges.
// `power` gives a term's power under the new transform.
template <class Power>
struct DerivedForm {
    const TermRecord& rec;
    const Power& power;
    bool corrected(int32_t) const { return false; }
    int convert(int32_t t) const { return power(t); }
    int32_t coef(int32_t t) const { return derived_coef(rec, t); }
    void drop(int32_t) const {}
    void move(int32_t, int) const {}
    void merge(int32_t, int32_t) const {}
    int32_t equal_term(int, int32_t, int, int32_t) const { return -1; }
};

// Unit conversion of a derived record: the conversion becomes part of the
// transform. When no term changes its power the groups stay as they are
// (without lists, if there were none); otherwise the walk grows poly as the
// moves need and the lists are rebuilt by power.
int convert_derived(TermRecord& rec, const int* count, const int* reactive) {
    ColumnTransform x = rec.w.corrected;
    for (int c = 0; c < rec.w.column_count; ++c) {
        const int units = count[rec.w.column_branch[c]];
        if (units == 0) continue;
        x.base[c] = units - x.base[c];
        x.dir[c] = static_cast<int8_t>(-x.dir[c]);
    }
    PowerRule rule;
    make_power_rule(rec, x, reactive, rule);
    const TermRecord& src = *rec.w.source;

    bool moves = false;
    for_each_member(rec, [&](int k, int32_t t) { moves = moves || power_of(src, rule, t) != k; });
    if (moves) {
        // Every term's new power, worked out once for the walk and the
        // relisting: the term entries, which a derived record leaves unused
        // until it is materialized (which rewrites them all), hold them, a
        // byte each. A power that does not fit one (none does in practice)
        // leaves them to be worked out as they are needed.
        int8_t* power = reinterpret_cast<int8_t*>(rec.termlist);
        bool cached = true;
        for (int32_t t = 0; t < src.toterms && cached; ++t) {
            const int p = power_of(src, rule, t);
            power[t] = static_cast<int8_t>(p);
            cached = p >= INT8_MIN && p <= INT8_MAX;
        }
        const auto power_at = [&](int32_t t) { return cached ? power[t] : power_of(src, rule, t); };
        ensure_lists(rec);
        DerivedForm<decltype(power_at)> form{rec, power_at};
        if (regroup(rec, form)) return 1;
        // Stayers keep their rows; movers follow them in their new groups, in
        // the order they moved.
        relist_groups(rec, [&](int32_t t, int k) {
            const int p = power_at(t);
            if (p == k) return RELIST_STAY;
            return p >= 0 && p < rec.groups ? p : RELIST_DROP;
        });
    }
    rec.w.corrected = x;
    rec.w.evaluated = x;
    rec.w.all_corrected = 1;
    return 0;
}

}  // namespace

int convert_units(TermRecord& rec, const int* count, const int* reactive) {
    if (rec.w.derived && !rec.w.all_corrected) {
        if (convert_derived(rec, count, reactive)) return 1;
    } else {
        materialize(rec);
        ExplicitForm form(rec, count, reactive);
        const int failed = regroup(rec, form);
        rebuild_groups(rec);
        if (failed) return 1;
    }
    sweep_terms(rec);
    return 0;
}

// Searches each group as if it were ordered: from the last row up, each
// corrected term is looked for among the rows above it by binary search and
// merged into an equal one. Rows that unit correction left out of order can
// hide an equal pair; the final combination catches those on values.
void sweep_terms(TermRecord& rec) {
    // Distinct terms stay distinct through unit correction: nothing to merge.
    if (rec.unique) return;
    materialize(rec);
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

// ---- literal evaluation and the final combination ------------------------------------

namespace {

// Which groups hold a term with a non-zero coefficient.
void nonzero_groups(const TermRecord& rec, bool* nonzero) {
    for (int k = 0; k < WORK_GROUPS; ++k) nonzero[k] = false;
    for_each_member(rec, [&](int k, int32_t t) {
        if (!nonzero[k] && working_coef(rec, t) != 0) nonzero[k] = true;
    });
}

// A derived record only records the new transform and the factors its
// values follow from.
void evaluate_derived(TermRecord& rec, const CommonFactors& common) {
    rec.w.value_divisor = common.divisor;
    rec.w.value_sign = common.sign;
    for (int c = 0; c < rec.w.column_count; ++c) {
        const int b = rec.w.column_branch[c];
        // Finite wherever a group is evaluated: some term then has a non-zero coefficient.
        const int32_t e = common.min_exponent[b];
        rec.w.value_exponent[c] = e;
        if (net.value[b] == 0.0) {
            rec.w.evaluated.base[c] = static_cast<int32_t>(static_cast<int64_t>(rec.w.corrected.base[c]) - e);
            rec.w.evaluated.dir[c] = rec.w.corrected.dir[c];
        } else {
            rec.w.evaluated.base[c] = 0;
            rec.w.evaluated.dir[c] = 0;
        }
    }
    bool nonzero[WORK_GROUPS];
    if (rec.w.source->f.coef_uniform)
        for (int k = 0; k < WORK_GROUPS; ++k) nonzero[k] = rec.polycount[k] > 0;
    else
        nonzero_groups(rec, nonzero);
    for (int k = 0; k < rec.groups; ++k) rec.w.group_evaluated[k] = nonzero[k];
    rec.w.values = VALUES_DERIVED;
}

void evaluate_explicit(TermRecord& rec, const CommonFactors& common) {
    const int columns = rec.w.column_count;
    int64_t exponent[MULT_COUNT];
    uint8_t exponent_byte[MULT_COUNT];
    uint8_t symbolic[MULT_COUNT];
    uint8_t valued[MULT_COUNT];
    int valued_count = 0;
    for (int c = 0; c < columns; ++c) {
        const int b = rec.w.column_branch[c];
        exponent[c] = common.min_exponent[b];
        exponent_byte[c] = static_cast<uint8_t>(exponent[c]);
        symbolic[c] = net.value[b] == 0.0 ? 0xFF : 0;
        if (!symbolic[c]) valued[valued_count++] = static_cast<uint8_t>(c);
    }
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
            const int32_t signed_c = common.sign < 0 ? negated(t.coef) : t.coef;
            double value = static_cast<double>(static_cast<int64_t>(signed_c) / static_cast<int64_t>(common.divisor));
            for (int v = 0; v < valued_count; ++v) {
                const int c = valued[v];
                const double literal = net.value[rec.w.column_branch[c]];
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

}  // namespace

void evaluate_terms(TermRecord& rec, const CommonFactors& common) {
    if (rec.w.derived)
        evaluate_derived(rec, common);
    else
        evaluate_explicit(rec, common);
    // Dropping the valued branches can make distinct terms equal.
    for (int c = 0; c < rec.w.column_count; ++c)
        if (net.value[rec.w.column_branch[c]] != 0.0) rec.unique = 0;
    combine_terms(rec);
}

// A derived record without lists whose terms stay distinct however the
// branches without numeric value are compared (none of its fields belongs
// to a branch with a value, and every field counts in the transforms) has
// nothing to merge: its combination is a sort, which visit_groups does
// group by group as the groups are read.
void combine_terms(TermRecord& rec) {
    if (!rec.w.derived) {
        combine_explicit(rec);
        return;
    }
    if (!rec.w.listed && !rec.w.deferred && rec.w.source->f.key_words == 1) {
        const TermRecord& src = *rec.w.source;
        bool distinct = true;
        for (int c = 0; c < rec.w.column_count && distinct; ++c) {
            if (rec.w.column_field[c] < 0) continue;
            distinct =
                net.value[rec.w.column_branch[c]] == 0.0 && rec.w.corrected.dir[c] != 0 && rec.w.evaluated.dir[c] != 0;
        }
        SortKey sk;
        make_sort_key(rec, rec.w.corrected, sk);
        const int term_bits =
            static_cast<int>(std::bit_width(static_cast<uint32_t>(src.toterms > 1 ? src.toterms - 1 : 1)));
        if (distinct && sk.span + term_bits <= 64 + MAX_DIGIT) {
            rec.w.deferred = 1;
            return;
        }
    }
    ensure_lists(rec);
    combine_derived(rec);
}

// ---- reading in print order ------------------------------------------------------------

// The factors a derived group can print: the columns whose multiplicity
// varies with the key, and those that are positive in every term. With
// `runs`, one-bit fields that follow each other in a key word form pieces of
// up to PIECE_COLUMNS columns, read as one bit pattern.
DerivedRows::DerivedRows(const TermRecord& rec, int k, const int32_t* list, int32_t n, bool runs)
    : rec_(rec), src_(*rec.w.source), k_(k), list_(list), n_(n), pieces_(0) {
    evaluated_ = rec.w.group_evaluated[k] && rec.w.values == VALUES_DERIVED;
    valued_ = false;
    for (int c = 0; c < rec.w.column_count; ++c) valued_ |= net.value[rec.w.column_branch[c]] != 0.0;

    const ColumnTransform& x = group_transform(rec, k);
    struct Active {
        uint8_t column, word, shift, width;  // width 0: the column does not vary
        int32_t base, dir;
    };
    Active active[MULT_COUNT];
    int count = 0;
    for (int c = 0; c < rec.w.column_count; ++c) {
        const int f = rec.w.column_field[c];
        if (f >= 0 && x.dir[c] != 0) {
            const KeyField& kf = src_.f.field[f];
            active[count++] = {static_cast<uint8_t>(c), kf.word, kf.shift, kf.width, x.base[c], x.dir[c]};
        } else if (x.base[c] > 0) {
            active[count++] = {static_cast<uint8_t>(c), 0, 0, 0, x.base[c], 0};
        }
    }
    for (int a = 0; a < count;) {
        const Active& first = active[a];
        int length = 1;
        if (runs && first.width == 1) {
            while (length < PIECE_COLUMNS && a + length < count) {
                const Active& next = active[a + length];
                if (next.width != 1 || next.word != first.word || next.shift + length != first.shift) break;
                ++length;
            }
        }
        FactorPiece& p = piece_[pieces_];
        Read& d = read_[pieces_++];
        p.length = length;
        for (int i = 0; i < length; ++i) {
            p.column[i] = active[a + i].column;
            p.base[i] = active[a + i].base;
            p.dir[i] = active[a + i].dir;
        }
        d.word = first.word;
        d.shift = static_cast<uint8_t>(first.shift - (length - 1));
        d.width = length > 1 ? static_cast<uint8_t>(length) : first.width;
        d.length = static_cast<uint8_t>(length);
        d.column = first.column;
        d.base = first.base;
        d.dir = first.dir;
        a += length;
    }
}

namespace {

// The groups of a derived record without lists: every term is in the
// group its key names, in storage order, or, when the final combination
// was left to be done here, sorted as it would have sorted them (they are
// all distinct). The rows are gathered in the record's scratch, for as many
// consecutive groups at a time as the largest group needs room, in one pass
// over the keys per batch.
int visit_unlisted(const TermRecord& rec, GroupSink& sink, int32_t run_threshold) {
    const TermRecord& src = *rec.w.source;
    int32_t largest = 0;
    for (int k = 0; k < rec.groups; ++k) largest = rec.polycount[k] > largest ? rec.polycount[k] : largest;
    if (largest == 0) return 0;
    uint64_t* word = reinterpret_cast<uint64_t*>(record_scratch(rec));
    uint64_t* spare = word + largest;
    const int term_bits =
        static_cast<int>(std::bit_width(static_cast<uint32_t>(src.toterms > 1 ? src.toterms - 1 : 1)));
    const uint64_t term_mask = (uint64_t{1} << term_bits) - 1;
    SortKey keys[2];
    if (rec.w.deferred) {
        make_sort_key(rec, rec.w.corrected, keys[0]);
        make_sort_key(rec, rec.w.evaluated, keys[1]);
    }
    const unsigned char* entry = src.termlist;
    const size_t stride = static_cast<size_t>(src.f.key_bytes);
    const bool bytes = std::endian::native == std::endian::little;
    const size_t top = src.f.key_words == 1 ? stride - 1 : 7;
    int shown = 0;
    for (int k = 0; k < rec.groups;) {
        int end = k;
        int32_t total = 0;
        while (end < rec.groups && (end == k || total + rec.polycount[end] <= largest)) total += rec.polycount[end++];
        if (total > 0) {
            int32_t at[WORK_GROUPS];
            for (int g = k, pos = 0; g < end; ++g) {
                at[g] = pos;
                pos += rec.polycount[g];
            }
            for (int32_t t = 0; t < src.toterms; ++t) {
                const int g = bytes ? 63 - (entry[static_cast<size_t>(t) * stride + top] >> (8 - GROUP_BITS))
                                    : formula_group(src, t);
                if (g < k || g >= end) continue;
                uint64_t w = static_cast<uint64_t>(t);
                // Above the term number as many of the key's low bits as fit.
                if (rec.w.deferred) w |= sort_key_word(src, keys[rec.w.group_evaluated[g] ? 1 : 0], t) << term_bits;
                word[at[g]++] = w;
            }
            for (int g = k; g < end; ++g) {
                const int32_t n = rec.polycount[g];
                if (n == 0) continue;
                uint64_t* rows = word + (at[g] - n);
                if (rec.w.deferred)
                    sort_wide_rows(src, keys[rec.w.group_evaluated[g] ? 1 : 0], rows, spare, static_cast<size_t>(n),
                                   term_bits);
                // Term numbers in place of the words, front to back.
                int32_t* list = reinterpret_cast<int32_t*>(rows);
                for (int32_t i = 0; i < n; ++i) list[i] = static_cast<int32_t>(rows[i] & term_mask);
                if (sink.group(g, DerivedRows(rec, g, list, n, n >= run_threshold))) ++shown;
            }
        }
        k = end;
    }
    return shown;
}

}  // namespace

int visit_groups(const TermRecord& rec, GroupSink& sink, int32_t run_threshold) {
    if (rec.w.derived && !rec.w.listed) return visit_unlisted(rec, sink, run_threshold);
    int shown = 0;
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t n = rec.polycount[k];
        if (n == 0) continue;
        const int32_t* list = group_list(rec, k);
        const bool showed = rec.w.derived ? sink.group(k, DerivedRows(rec, k, list, n, n >= run_threshold))
                                          : sink.group(k, ExplicitRows(rec, list, n));
        if (showed) ++shown;
    }
    return shown;
}
