// Term store: allocation, growth, insertion of terms and release of term records.
//
// A formula record keeps its terms in arrival order as packed keys, with the
// coefficients after them (see terms/term_record.h). Minty's enumeration
// meets the trees of a passive network in descending key order, so while
// every group's keys keep descending a new key is either the group's latest
// one or a new term, and nothing else is searched. The first key that breaks
// the order switches the record to an open-addressing hash table of term
// numbers in the termvalue buffer, which has room for two 32-bit slots per
// term entry of capacity. The table is never more than half full: it starts
// small, doubles with the terms, and is rebuilt whenever termlist and
// termvalue grow. Sealing the record at squeeze fixes
// the groups (sorting the keys if they did not arrive in order) and surveys
// the terms once for the output stage.
#include "terms/term_store.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/pass_state.h"
#include "core/trace.h"
#include "terms/capacity.h"
#include "terms/messages.h"

namespace {

// Entries are allocated for the widest key until the layout is known: the
// key, the coefficient and one byte, so that 8 bytes (and the alignment of
// the coefficients) are free behind the keys of any capacity of 11 or more.
constexpr size_t MAX_ENTRY_BYTES = 8 * KEY_WORDS_MAX + sizeof(int32_t) + 1;
constexpr int64_t KEY_SLACK = 8;
constexpr uint32_t GROUP_SHIFT = 64 - GROUP_BITS;

int32_t wrapped_sum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

size_t entry_bytes(const TermRecord& rec) { return static_cast<size_t>(rec.f.key_bytes) + sizeof(int32_t) + 1; }
// Behind the keys of a capacity: 8 free bytes, then the coefficients, aligned.
int64_t coefficients_at(const TermRecord& rec, int64_t capacity) {
    return (capacity * rec.f.key_bytes + KEY_SLACK + 3) & ~int64_t{3};
}

uint32_t* hash_slots(const TermRecord& rec) { return reinterpret_cast<uint32_t*>(rec.termvalue); }
size_t slot_count(const TermRecord& rec) { return static_cast<size_t>(rec.f.hash_slots); }

// The table's size for `terms` terms: at least twice as many slots, in
// steps of two from FIRST_SLOTS, within the two slots per entry of the
// capacity that termvalue holds. A record with few terms then clears and
// touches a small table, not one as large as its capacity.
constexpr int64_t FIRST_SLOTS = 256;
int64_t slots_for(const TermRecord& rec, int64_t terms) {
    int64_t n = FIRST_SLOTS;
    while (n < 2 * terms) n *= 2;
    const int64_t room = 2 * static_cast<int64_t>(rec.maxtermlist);
    return n < room ? n : room;
}

size_t first_slot(const uint64_t* key, int words, size_t slots) {
    uint64_t h = key[0];
    for (int w = 1; w < words; ++w) h = (h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull + key[w];
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return static_cast<size_t>(((h >> 32) * static_cast<uint64_t>(slots)) >> 32);
}

// -1, 0 or 1 as key a is below, equal to or above key b.
int compare_keys(const uint64_t* a, const uint64_t* b, int words) {
    for (int w = 0; w < words; ++w)
        if (a[w] != b[w]) return a[w] < b[w] ? -1 : 1;
    return 0;
}

void hash_insert(const TermRecord& rec, int32_t t) {
    uint32_t* slot = hash_slots(rec);
    const size_t n = slot_count(rec);
    size_t s = first_slot(formula_key(rec, t).w, rec.f.key_words, n);
    while (slot[s] != 0) s = s + 1 == n ? 0 : s + 1;
    slot[s] = static_cast<uint32_t>(t) + 1;
}

// The term with this key, or -1.
int32_t hash_find(const TermRecord& rec, const uint64_t* key) {
    const uint32_t* slot = hash_slots(rec);
    const size_t n = slot_count(rec);
    size_t s = first_slot(key, rec.f.key_words, n);
    while (slot[s] != 0) {
        const int32_t t = static_cast<int32_t>(slot[s] - 1);
        if (compare_keys(formula_key(rec, t).w, key, rec.f.key_words) == 0) return t;
        s = s + 1 == n ? 0 : s + 1;
    }
    return -1;
}

// Rebuilds the table from the stored terms, sized for them and one more.
void rehash(TermRecord& rec) {
    rec.f.hash_slots = slots_for(rec, rec.toterms + 1);
    std::memset(rec.termvalue, 0, slot_count(rec) * sizeof(uint32_t));
    for (int32_t t = 0; t < rec.toterms; ++t) hash_insert(rec, t);
    rec.f.hash_ready = 1;
}

// From now on every coefficient is written: the ones so far were +1.
void write_coefficients(TermRecord& rec) {
    int32_t* coef = formula_coefs(rec);
    for (int32_t t = 0; t < rec.toterms; ++t) coef[t] = 1;
    rec.f.coef_uniform = 0;
}

// The key layout of the record's formula graph: one field per canonical branch
// of the edges that can enter a term (dmap 0, edges 2 and up), as wide as the
// number of such edges of the branch needs, since a tree holds each edge at
// most once. The fields follow the branch order, lowest branch index most
// significant, which is the order of the terms. While they are filled, the
// fields may follow the edge order instead (`by_edges`, when every branch
// has one such edge): the search meets the trees in descending order of
// their edge sets, so their keys then arrive in descending order whatever
// the branch order; squeeze puts the fields back (`permuted`).
void prepare_layout(TermRecord& rec, bool from_graph, bool by_edges) {
    int edges_of[MULT_COUNT] = {};
    int reactive_of[MULT_COUNT] = {};
    rec.f.reactive_mixed = 0;
    const bool known = from_graph && rec.f.edge_branch && rec.f.edge_kind && rec.f.edge_reactive;
    const int last = known ? (rec.f.edge_count < GRAPH_EDGES ? rec.f.edge_count : GRAPH_EDGES - 1) : 0;
    for (int e = 2; e <= last; ++e) {
        const int b = rec.f.edge_branch[e];
        if (rec.f.edge_kind[e] != 0 || b < 0 || b >= MULT_COUNT) continue;
        if (edges_of[b] > 0 && reactive_of[b] != rec.f.edge_reactive[e]) rec.f.reactive_mixed = 1;
        reactive_of[b] = rec.f.edge_reactive[e];
        ++edges_of[b];
    }
    int order[MULT_COUNT];
    int branches = 0;
    bool single = true;
    for (int b = 0; b < MULT_COUNT; ++b) {
        if (edges_of[b] == 0) continue;
        single &= edges_of[b] == 1;
        order[branches++] = b;
    }
    rec.f.permuted = 0;
    if (by_edges && single) {
        int n = 0;
        for (int e = 2; e <= last; ++e) {
            const int b = rec.f.edge_branch[e];
            if (rec.f.edge_kind[e] != 0 || b < 0 || b >= MULT_COUNT) continue;
            rec.f.permuted |= order[n] != b;
            order[n++] = b;
        }
    }
    for (int16_t& f : rec.f.field_of) f = -1;
    for (uint64_t& m : rec.f.reactive_mask) m = 0;
    rec.f.reactive_wide = 0;
    rec.f.field_count = 0;
    int word = 0;
    int pos = static_cast<int>(GROUP_SHIFT);
    for (int k = 0; k < branches; ++k) {
        const int b = order[k];
        const int width = static_cast<int>(std::bit_width(static_cast<unsigned>(edges_of[b] < 63 ? edges_of[b] : 63)));
        if (pos < width) {
            ++word;
            pos = 64;
        }
        pos -= width;
        KeyField& f = rec.f.field[rec.f.field_count];
        f = {static_cast<uint8_t>(b), static_cast<uint8_t>(word), static_cast<uint8_t>(pos),
             static_cast<uint8_t>(width)};
        rec.f.field_of[b] = static_cast<int16_t>(rec.f.field_count++);
        if (reactive_of[b] != 0) {
            rec.f.reactive_mask[word] |= ((uint64_t{1} << width) - 1) << pos;
            if (width > 1) rec.f.reactive_wide = 1;
        }
    }
    // At most 132 edges of one bit each besides the 6 group bits: 3 words.
    // A one-word key keeps only the bytes that hold fields (where memory
    // holds the low byte first, so that those bytes come first).
    rec.f.key_words = word + 1;
    const bool compact = word == 0 && std::endian::native == std::endian::little;
    rec.f.key_bytes = compact ? (64 - pos + 7) / 8 : 8 * rec.f.key_words;
    rec.f.key_shift = word == 0 ? 64 - 8 * rec.f.key_bytes : 0;
    for (int e = 0; e < GRAPH_EDGES; ++e) {
        rec.f.edge_unit[e] = 0;
        rec.f.edge_word[e] = 0;
    }
    for (int e = 2; e <= last; ++e) {
        const int b = rec.f.edge_branch[e];
        if (rec.f.edge_kind[e] != 0 || b < 0 || b >= MULT_COUNT) continue;
        const KeyField& f = rec.f.field[rec.f.field_of[b]];
        rec.f.edge_unit[e] = uint64_t{1} << f.shift;
        rec.f.edge_word[e] = f.word;
    }
    // The coefficients follow the keys of the whole capacity.
    rec.f.coef_at = coefficients_at(rec, rec.maxtermlist);
    rec.f.layout_ready = 1;
}

// One pass over the sealed terms. For the output stage: the largest and
// smallest value of every field, and the lowest group, over the terms with
// a non-zero coefficient. And whether the terms are all distinct: when the
// group is a function of the multiplicities (the reactive count of a tree
// is the sum over its reactive branches), equal multiplicity vectors can
// only meet inside one group, where the store has already combined them.
void survey_terms(TermRecord& rec) {
    const int words = rec.f.key_words;
    int offset = 0;
    rec.unique = !rec.f.reactive_mixed || rec.toterms < 2;
    // A term's reactive count: its one-bit reactive fields counted by
    // popcount, its wider reactive fields read one by one.
    uint64_t reactive_bits[KEY_WORDS_MAX] = {};
    int reactive_wide[MULT_COUNT];
    int reactive_wide_count = 0;
    for (int f = 0; f < rec.f.field_count; ++f) {
        const KeyField& k = rec.f.field[f];
        const uint64_t mask = ((uint64_t{1} << k.width) - 1) << k.shift;
        if ((rec.f.reactive_mask[k.word] & mask) == 0) continue;
        if (k.width > 1)
            reactive_wide[reactive_wide_count++] = f;
        else
            reactive_bits[k.word] |= mask;
    }
    FieldExtremes extremes(rec.f);
    rec.f.range_any = 0;
    rec.f.range_lowest = INT32_MAX;
    for (int32_t t = 0; t < rec.toterms; ++t) {
        const Key key = formula_key(rec, t);
        const int group = key_group(key.w);
        int reactive = bit_count(key.w[0] & reactive_bits[0]);
        for (int w = 1; w < words; ++w) reactive += bit_count(key.w[w] & reactive_bits[w]);
        for (int i = 0; i < reactive_wide_count; ++i)
            reactive += static_cast<int>(field_value(rec.f.field[reactive_wide[i]], key.w));
        const int difference = group - reactive;
        if (t == 0) offset = difference;
        if (difference != offset) rec.unique = 0;
        if (formula_coef(rec, t) == 0) continue;
        rec.f.range_any = 1;
        rec.f.range_lowest = group < rec.f.range_lowest ? group : rec.f.range_lowest;
        extremes.add(key);
    }
    for (int f = 0; f < rec.f.field_count; ++f) {
        rec.f.range_high[f] = static_cast<uint8_t>(rec.f.range_any ? extremes.high(f) : 0);
        rec.f.range_low[f] = static_cast<uint8_t>(rec.f.range_any ? extremes.low(f) : UINT8_MAX);
    }
}

// Bit tables of a key permutation: for every key byte and value, the bits
// they become. Rebuilt by every restore.
struct KeyPermutation {
    Key bits[8 * KEY_WORDS_MAX][256];
    uint64_t word[8][256];  // the same for one-word keys
};
KV_HOT_STATE KeyPermutation key_permutation;

// Lays the fields out in branch order again (as prepare_layout does without
// `by_edges`) and moves every stored key's bits with them; the terms are
// sorted afterwards. The fields are the same one-bit fields in another
// order, which fill the same words and bytes: the keys keep their size.
void restore_branch_order(TermRecord& rec) {
    FormulaPart& fp = rec.f;
    const int count = fp.field_count;
    KeyField old_field[MULT_COUNT];
    for (int f = 0; f < count; ++f) old_field[f] = fp.field[f];
    const uint64_t old_reactive[KEY_WORDS_MAX] = {fp.reactive_mask[0], fp.reactive_mask[1], fp.reactive_mask[2]};
    // Old bit -> new bit; the group bits stay where they are.
    int target[64 * KEY_WORDS_MAX];
    for (int b = 0; b < 64 * KEY_WORDS_MAX; ++b) target[b] = -1;
    for (int b = 0; b < GROUP_BITS; ++b) target[63 - b] = 63 - b;
    for (uint64_t& m : fp.reactive_mask) m = 0;
    int word = 0;
    int pos = static_cast<int>(GROUP_SHIFT);
    int f = 0;
    for (int b = 0; b < MULT_COUNT; ++b) {
        const int was = fp.field_of[b];
        if (was < 0) continue;
        if (pos < 1) {
            ++word;
            pos = 64;
        }
        --pos;
        const KeyField& from = old_field[was];
        fp.field[f] = {static_cast<uint8_t>(b), static_cast<uint8_t>(word), static_cast<uint8_t>(pos), 1};
        fp.field_of[b] = static_cast<int16_t>(f++);
        target[64 * from.word + from.shift] = 64 * word + pos;
        if ((old_reactive[from.word] >> from.shift) & 1u) fp.reactive_mask[word] |= uint64_t{1} << pos;
    }
    for (int e = 0; e < GRAPH_EDGES; ++e) {
        if (fp.edge_unit[e] == 0) continue;
        const int t = target[64 * fp.edge_word[e] + std::countr_zero(fp.edge_unit[e])];
        fp.edge_unit[e] = uint64_t{1} << (t % 64);
        fp.edge_word[e] = static_cast<uint8_t>(t / 64);
    }
    const int words = fp.key_words;
    if (rec.toterms < 16 * fp.key_bytes) {
        // Few terms: their bits move one by one, for less than the tables cost.
        for (int32_t t = 0; t < rec.toterms; ++t) {
            const Key old_key = formula_key(rec, t);
            Key key{};
            for (int w = 0; w < words; ++w)
                for (uint64_t m = old_key.w[w]; m != 0; m &= m - 1) {
                    const int to = target[64 * w + std::countr_zero(m)];
                    if (to >= 0) key.w[to / 64] |= uint64_t{1} << (to % 64);
                }
            if (words == 1) {
                const uint64_t v = key.w[0] >> fp.key_shift;
                std::memcpy(rec.termlist + static_cast<size_t>(t) * static_cast<size_t>(fp.key_bytes), &v,
                            static_cast<size_t>(fp.key_bytes));
            } else {
                std::memcpy(rec.termlist + static_cast<size_t>(t) * static_cast<size_t>(fp.key_bytes), key.w,
                            8 * static_cast<size_t>(words));
            }
        }
        return;
    }
    KeyPermutation& kp = key_permutation;
    if (words == 1) {
        // Only the bytes that hold fields, each one table of single words.
        const int bytes = fp.key_bytes;
        for (int byte = 0; byte < bytes; ++byte) {
            const int at = 56 - 8 * byte;
            for (int v = 0; v < 256; ++v) {
                uint64_t k = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int t = target[at + bit];
                    if (((v >> bit) & 1) && t >= 0) k |= uint64_t{1} << t;
                }
                kp.word[byte][v] = k;
            }
        }
        for (int32_t t = 0; t < rec.toterms; ++t) {
            const uint64_t old_key = formula_key_word(rec, t);
            uint64_t key = 0;
            for (int byte = 0; byte < bytes; ++byte) key |= kp.word[byte][(old_key >> (56 - 8 * byte)) & 0xFF];
            const uint64_t v = key >> fp.key_shift;
            // Only the key's own bytes: the next entry follows at once.
            std::memcpy(rec.termlist + static_cast<size_t>(t) * static_cast<size_t>(bytes), &v,
                        static_cast<size_t>(bytes));
        }
        return;
    }
    for (int byte = 0; byte < 8 * words; ++byte) {
        // Key byte 0 is the top byte of word 0.
        const int at = 64 * (byte / 8) + 56 - 8 * (byte % 8);
        for (int v = 0; v < 256; ++v) {
            Key k{};
            for (int bit = 0; bit < 8; ++bit) {
                const int t = target[at + bit];
                if (((v >> bit) & 1) && t >= 0) k.w[t / 64] |= uint64_t{1} << (t % 64);
            }
            kp.bits[byte][v] = k;
        }
    }
    for (int32_t t = 0; t < rec.toterms; ++t) {
        const Key old_key = formula_key(rec, t);
        Key key{};
        for (int byte = 0; byte < 8 * words; ++byte) {
            const Key& part = kp.bits[byte][(old_key.w[byte / 8] >> (56 - 8 * (byte % 8))) & 0xFF];
            for (int w = 0; w < words; ++w) key.w[w] |= part.w[w];
        }
        std::memcpy(rec.termlist + static_cast<size_t>(t) * static_cast<size_t>(fp.key_bytes), key.w,
                    8 * static_cast<size_t>(words));
    }
}

// An empty record: no buffers, no terms, no state of a former content.
void clear_record(TermRecord& rec) {
    rec.termlist = nullptr;
    rec.f.edge_count = 0;
    rec.f.edge_branch = rec.f.edge_kind = rec.f.edge_reactive = nullptr;
    rec.poly = nullptr;
    rec.termvalue = nullptr;
    rec.maxtermlist = 0;
    rec.maxpoly = 0;
    rec.toterms = 0;
    rec.f.sorted = 0;
    rec.f.layout_ready = 0;
    rec.f.hash_ready = 0;
    rec.f.hash_slots = 0;
    rec.w.derived = 0;
    rec.w.source = nullptr;
    rec.w.listed = 0;
    rec.w.deferred = 0;
    rec.w.list_capacity = 0;
    for (int32_t& c : rec.polycount) c = 0;
}

}  // namespace

int allocate_term_record(TermRecord& rec, const TermEdges& edges) {
    clear_record(rec);
    rec.f.edge_count = edges.count;
    rec.f.edge_branch = edges.branch;
    rec.f.edge_kind = edges.kind;
    rec.f.edge_reactive = edges.reactive;
    rec.groups = FORMULA_GROUPS;
    rec.kind = RECORD_FORMULA;
    rec.unique = 0;
    rec.f.key_words = 1;
    rec.f.key_bytes = 8;
    rec.f.key_shift = 0;
    rec.f.field_count = 0;
    rec.f.coef_at = 0;
    rec.f.coef_uniform = 1;
    rec.f.ordered = 1;
    rec.f.permuted = 0;
    rec.f.ranges = 0;
    rec.w.column_count = 0;
    for (int32_t& s : rec.group_start) s = 0;
    for (int32_t& t : rec.f.last_term) t = -1;

    // Nothing is cleared: entries are written as terms arrive, the hash
    // table only if it is ever needed. The term list, the largest block,
    // comes last: where blocks are stacked, squeeze then gives back what
    // the list does not need.
    void* poly = mem_alloc(FORMULA_POLY_BYTES);
    void* values = poly ? mem_alloc(static_cast<size_t>(INITIAL_TERMS) * sizeof(double)) : nullptr;
    void* list = values ? mem_alloc(static_cast<size_t>(INITIAL_TERMS) * MAX_ENTRY_BYTES) : nullptr;
    if (!list) {
        // Leave nothing behind: the caller skips the formula.
        mem_free(values);
        mem_free(poly);
        return 1;
    }
    rec.termlist = static_cast<unsigned char*>(list);
    rec.termvalue = static_cast<double*>(values);
    rec.poly = static_cast<int32_t*>(poly);
    rec.maxtermlist = INITIAL_TERMS;
    rec.maxpoly = INITIAL_POLY_ROWS;
    return 0;
}

namespace {

// The key of one common tree: its reactive count as the group, one unit in
// the field of every accepted edge's branch. False, with a message, when an
// edge carries no factor of the formula.
bool make_key(const TermRecord& rec, int reactive, int count, const int* edges, uint64_t* key) {
    key[0] = static_cast<uint64_t>(63 - reactive) << GROUP_SHIFT;
    key[1] = key[2] = 0;
    bool valid = true;
    if (rec.f.key_words == 1) {
        uint64_t k0 = key[0];
        for (int i = 0; i < count; ++i) {
            const int e = edges[i];
            const uint64_t unit = e >= 1 && e < GRAPH_EDGES ? rec.f.edge_unit[e] : 0;
            valid &= unit != 0;
            k0 += unit;
        }
        key[0] = k0;
    } else {
        for (int i = 0; i < count; ++i) {
            const int e = edges[i];
            const uint64_t unit = e >= 1 && e < GRAPH_EDGES ? rec.f.edge_unit[e] : 0;
            valid &= unit != 0;
            key[rec.f.edge_word[e >= 1 && e < GRAPH_EDGES ? e : 0]] += unit;
        }
    }
    if (valid) return true;
    for (int i = 0; i < count; ++i) {
        const int e = edges[i];
        if (e < 1 || e >= GRAPH_EDGES || rec.f.edge_unit[e] == 0) {
            out_message(MC_NO_FACTOR, nullptr, MSG_NO_FACTOR, e);
            break;
        }
    }
    return false;
}

// The stored term with this key in group r, or -1. While the keys of every
// group arrive in descending order only the group's latest term can be
// equal; the first key out of order switches the record to its hash table.
int32_t find_term(TermRecord& rec, int r, const uint64_t* key) {
    if (rec.f.ordered) {
        const int32_t latest = rec.f.last_term[r];
        const int order = latest < 0 ? -1 : compare_keys(key, formula_key(rec, latest).w, rec.f.key_words);
        if (order == 0) return latest;
        if (order < 0) return -1;
        rec.f.ordered = 0;
        rehash(rec);
    }
    return hash_find(rec, key);
}

// Writes a new term at entry toterms. When it takes the last free entry,
// termlist and termvalue grow first ("resizing termlist and termvalue"), so
// that one entry is always free; on a failure the count is not raised.
int append_term(TermRecord& rec, int r, const uint64_t* key, int sign) {
    write_formula_key(rec, rec.toterms, key);
    if (sign != 1 && rec.f.coef_uniform) write_coefficients(rec);
    if (!rec.f.coef_uniform) formula_coefs(rec)[rec.toterms] = sign;
    if (rec.toterms + 1 >= rec.maxtermlist) {
        if (traced(PRINT_STATS)) out(CH_TRACE, "resizing termlist and termvalue\n");
        void* list = rec.termlist;
        void* values = rec.termvalue;
        const int failed = capacity_resize(rec.maxtermlist, list, entry_bytes(rec), &values, sizeof(double));
        rec.termlist = static_cast<unsigned char*>(list);
        rec.termvalue = static_cast<double*>(values);
        if (failed) return 1;
        // The coefficients move behind the keys of the new capacity.
        const int64_t at = coefficients_at(rec, rec.maxtermlist);
        if (!rec.f.coef_uniform)
            std::memmove(rec.termlist + at, rec.termlist + rec.f.coef_at,
                         static_cast<size_t>(rec.toterms + 1) * sizeof(int32_t));
        rec.f.coef_at = at;
        if (!rec.f.ordered) rehash(rec);
    }
    if (!rec.f.ordered) {
        if (rec.f.hash_slots < slots_for(rec, rec.toterms + 1)) rehash(rec);
        hash_insert(rec, rec.toterms);
    }
    rec.f.last_term[r] = rec.toterms;
    ++rec.toterms;
    return 0;
}

}  // namespace

// Files one common tree: an equal term gets the sign added to its
// coefficient, anything else becomes a new term of group `reactive`. The
// capacities follow the classic layout step by step: termlist and termvalue
// grow when the last free entry is taken, poly when a group reaches its
// last row.
int store_term(int sign, int reactive, int count, const int* edges, TermRecord& rec) {
    const uint32_t trace = net.trace;
    if (trace & DEBUG_256) {
        out(CH_TRACE, "%2d,%2d,%2d,%2d,%2d,%2d:", net.netlist_counter, current_pass.evalseq, 0, 0, reactive, sign);
        for (int i = 0; i < count; ++i) out(CH_TRACE, ",%3d", edges[i]);
        out(CH_TRACE, "\n");
    }
    if (trace & DEBUG_512) return 0;

    // The reactive count is at most the tree size, within the power groups;
    // refuse anything else rather than write outside the table.
    if (reactive < 0 || reactive >= FORMULA_GROUPS) {
        out_message(MC_REACTIVE_COUNT, nullptr, MSG_REACTIVE_COUNT, reactive);
        return 1;
    }
    if (rec.kind != RECORD_FORMULA || rec.f.sorted || !rec.termlist) return 1;
    if (!rec.f.layout_ready) prepare_layout(rec, true, true);
    KV_ASSERT(rec.f.key_words >= 1 && rec.f.key_words <= KEY_WORDS_MAX);
    uint64_t key[KEY_WORDS_MAX];
    if (!make_key(rec, reactive, count, edges, key)) return 1;

    const int r = reactive;
    // Kept by the growth below: a free term entry and a free row in every group.
    if (rec.toterms >= rec.maxtermlist || rec.polycount[r] >= rec.maxpoly) return 1;
    const int32_t found = find_term(rec, r, key);
    if (found >= 0) {
        if (rec.f.coef_uniform) write_coefficients(rec);
        formula_coefs(rec)[found] = wrapped_sum(formula_coefs(rec)[found], sign);
        return 0;
    }
    if (append_term(rec, r, key, sign)) return 1;
    // The first row of a group is always there.
    if (rec.polycount[r]++ == 0) return 0;
    return make_room(rec, rec.polycount[r], FORMULA_POLY_BYTES);
}

// Terms that arrived in order stay where they are: the rows of a group are
// its terms in arrival order. Otherwise (and after keys stored in edge
// order are put back in branch order) the keys are sorted, moving their
// coefficients along, and each group is a range of entries.
void seal_term_record(TermRecord& rec) {
    if (rec.kind != RECORD_FORMULA || rec.f.sorted || !rec.termlist) return;
    // A record without terms has no fields: nothing of it is ever unpacked.
    if (rec.toterms == 0) prepare_layout(rec, false, false);
    // Keys stored with the fields in edge order are in order only for those.
    const bool in_order = rec.f.ordered && !rec.f.permuted;
    if (rec.f.permuted) restore_branch_order(rec);
    const int32_t n = rec.toterms;
    if (!in_order)
        sort_keys_descending(rec.termlist, static_cast<size_t>(n), static_cast<size_t>(rec.f.key_bytes),
                             rec.f.key_words, rec.f.key_shift, rec.f.coef_uniform ? nullptr : formula_coefs(rec));

    rec.f.ranges = !in_order;
    int32_t at = 0;
    for (int k = FORMULA_GROUPS; k < WORK_GROUPS; ++k) KV_ASSERT(rec.polycount[k] == 0);
    for (int k = 0; k < FORMULA_GROUPS; ++k) {
        rec.group_start[k] = at;
        at += rec.polycount[k];
    }
    for (int k = FORMULA_GROUPS; k < WORK_GROUPS; ++k) rec.group_start[k] = at;

    survey_terms(rec);

    // The coefficients close up behind the keys: compaction keeps exactly
    // the entries in use.
    const int64_t coef_end = coefficients_at(rec, n);
    if (!rec.f.coef_uniform && coef_end != rec.f.coef_at)
        std::memmove(rec.termlist + coef_end, rec.termlist + rec.f.coef_at, static_cast<size_t>(n) * sizeof(int32_t));
    rec.f.coef_at = coef_end;
    rec.f.sorted = 1;
    rec.f.hash_ready = 0;
}

size_t sealed_entry_bytes(const TermRecord& rec) {
    return static_cast<size_t>(coefficients_at(rec, rec.toterms)) + static_cast<size_t>(rec.toterms) * sizeof(int32_t);
}

int copy_sealed_record(TermRecord& to, const TermRecord& from) {
    free_term_record(to);
    if (&to == &from || from.kind != RECORD_FORMULA || !from.f.sorted || !from.termlist) return 1;
    const size_t bytes = sealed_entry_bytes(from);
    void* list = mem_alloc(bytes);
    if (!list) return 1;
    std::memcpy(list, from.termlist, bytes);
    to = from;
    to.termlist = static_cast<unsigned char*>(list);
    to.termvalue = nullptr;
    to.poly = nullptr;
    to.f.hash_ready = 0;
    return 0;
}

// Releases the three buffers. The pointers and counts are cleared so that a
// released record reads as empty and a second release does nothing.
void free_term_record(TermRecord& rec) {
    mem_free(rec.termlist);
    mem_free(rec.poly);
    mem_free(rec.termvalue);
    clear_record(rec);
}

void free_formula_records(const int32_t* evaluated) {
    for (int f = 0; f < FORMULA_RECORDS; ++f)
        if (evaluated[f]) free_term_record(term_records[f]);
}
