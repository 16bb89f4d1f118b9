// Term records: the terms of one topological formula, or of one working
// polynomial of the output stage. The representation is private to terms/:
// the term store (term_store.h) fills formula records, the capacity ledger
// (capacity.h) grows and trims them, and the output stage reaches working
// records only through terms/working.h.
//
// A term is a product of branch symbols with an integer coefficient: the
// multiplicity of every canonical branch index (0 for indices 0 and 1), the
// coefficient and a corrected flag. Terms are filed in power groups; group k
// lists term numbers in a fixed row order. A record has three parts: what
// every record has (the buffers, the group counts and the capacities the
// traces print), the formula part (FormulaPart) and the working part
// (WorkingPart); each part states its own invariants.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/limits.h"

constexpr int KEY_WORDS_MAX = 3;  // 6 group bits and at most 132 one-bit fields
constexpr int GROUP_BITS = 6;     // top bits of key word 0

enum RecordKind : int32_t { RECORD_FORMULA = 0, RECORD_WORKING = 1 };

// One bit field of a formula key.
struct KeyField {
    uint8_t branch;  // canonical branch index
    uint8_t word;    // key word holding the field
    uint8_t shift;   // position of its lowest bit
    uint8_t width;   // bits
};

// Header of an explicit working-record entry; the multiplicity bytes follow.
struct WorkingTerm {
    int32_t coef;
    uint8_t corrected;
    uint8_t mark;    // regrouping in progress: WORK_MOVED or WORK_DEAD
    uint8_t target;  // group a WORK_MOVED term goes to
    uint8_t spare;
};
constexpr uint8_t WORK_MOVED = 1;
constexpr uint8_t WORK_DEAD = 2;

struct TermRecord;

// Multiplicity of column c of a derived term: base[c] + dir[c] * field value.
struct ColumnTransform {
    int32_t base[MULT_COUNT];
    int8_t dir[MULT_COUNT];  // +1, -1, or 0 (the column is base[c] in every term)
};

// Values of a working record.
enum ValueState : int32_t { VALUES_ZERO = 0, VALUES_DERIVED = 1, VALUES_EXPLICIT = 2 };

// Formula records (kind RECORD_FORMULA, filled by the term store). Each term
// is a packed key of key_words 64-bit words: the power group in the top
// GROUP_BITS bits of word 0 (as 63 - group), then one bit field per
// canonical branch that the formula graph can put into a term, lowest branch
// index first, each field just wide enough for the branch's largest
// multiplicity. Comparing keys as unsigned multiword numbers compares groups
// and then multiplicity vectors lexicographically. A one-word key is kept in
// its key_bytes top bytes, the bits below them being 0. termlist holds the
// keys of all terms, key_bytes each, in arrival order, then at byte coef_at
// their coefficients (while every coefficient is +1, coef_uniform is set
// and that array is not written). Equal terms are found by comparing with
// the latest term of the group while the terms of every group arrive in
// descending order (`ordered`), and through a hash table in termvalue
// otherwise. squeeze seals the record: the rows of group k are then its
// terms in storage order, which is descending lexicographic order of the
// multiplicity vectors (terms that did not arrive in order are sorted by
// key, so that each group is the entry range from group_start[k]; `ranges`
// is then set). No lists are kept: a copy lists its groups in one pass over
// the keys.
struct FormulaPart {
    int32_t sorted;        // sealed: the groups are final, no term can be added
    int32_t ranges;        // sealed and sorted by key: group k is an entry range
    int32_t layout_ready;  // key layout fixed (when the first term arrives)
    int32_t key_words;
    int32_t key_bytes;  // stored bytes per key
    int32_t key_shift;  // one-word keys: 64 - 8 * key_bytes
    int32_t field_count;
    KeyField field[MULT_COUNT];
    int16_t field_of[MULT_COUNT];  // field of a branch, -1 for none
    // The formula graph's edges 2..edge_count that the terms are made of:
    // canonical branch, kind (0: carries a factor) and reactive flag per edge.
    int32_t edge_count;
    const int* edge_branch;
    const int* edge_kind;
    const int* edge_reactive;
    uint64_t edge_unit[GRAPH_EDGES];  // one in the field of the edge's branch; 0: the edge carries no factor
    uint8_t edge_word[GRAPH_EDGES];
    uint64_t reactive_mask[KEY_WORDS_MAX];  // fields of reactive branches, for the uniqueness test
    int32_t reactive_wide;                  // a reactive field is wider than one bit
    int32_t reactive_mixed;                 // edges of one branch disagree on dpowermap
    int64_t coef_at;                        // byte offset of the coefficients in termlist
    int32_t coef_uniform;                   // every coefficient is +1; the array is not written
    int32_t ordered;                        // every group's terms arrived in descending key order
    int32_t permuted;                       // the fields follow the edge order until squeeze (term store)
    int32_t hash_ready;                     // the hash table in termvalue is valid
    int64_t hash_slots;                     // slots of that table: it grows with the terms
    int32_t last_term[FORMULA_GROUPS];      // latest term of each group, -1 for none
    // Sealed: over the terms with a non-zero coefficient, each field's
    // largest and smallest value and the lowest group (range_any: some;
    // without one the ranges are 0 and 255).
    uint8_t range_high[MULT_COUNT];
    uint8_t range_low[MULT_COUNT];
    int32_t range_any;
    int32_t range_lowest;
};

// Working records (kind RECORD_WORKING, made by copy_working) come in two
// forms:
// - derived: the terms are those of the source formula record, read through
//   the parameter's sign and a per-column transform (multiplicity = base +
//   dir * the key field): unit correction and literal evaluation change the
//   transform, not the terms. Values follow from the coefficients and a
//   snapshot of the cancellation. Until a term changes group or the rows
//   are needed in some other order, the record keeps no lists (`listed` is
//   0): every source term is in the group its key names, its rows in
//   storage order, and a pass over the keys sees them all. The final
//   combination of such a record is a sort that nothing else reads: it is
//   left to the reading of the groups (`deferred`).
// - explicit: every term is a WorkingTerm and one signed byte per column, in
//   termlist; values in termvalue; group lists in poly. A derived record is
//   made explicit (materialize_record) whenever a single term must differ
//   from what the transform gives.
// The columns are the canonical branch indices the record can need,
// ascending. poly's list area (list_capacity words) is followed by
// 4 * list_capacity scratch words.
struct WorkingPart {
    int32_t stride;  // bytes per explicit entry
    int32_t column_count;
    uint8_t column_branch[MULT_COUNT];
    int16_t column_of[MULT_COUNT];     // column of a branch, -1 for none
    int32_t list_capacity;             // list words in poly; 4 * list_capacity scratch words follow
    int32_t derived;                   // the derived form (see above)
    TermRecord* source;                // derived: the formula record read
    int32_t sign;                      // derived: applied to the source's coefficients
    int32_t all_corrected;             // derived: every term has its corrected flag
    int32_t listed;                    // derived: the group lists are in poly
    int32_t deferred;                  // derived: the final combination is left to the reading
    int16_t column_field[MULT_COUNT];  // derived: source field of each column, -1 for none
    ColumnTransform corrected;         // derived: terms of groups not evaluated
    ColumnTransform evaluated;         // derived: terms of evaluated groups
    uint8_t group_evaluated[WORK_GROUPS];
    int32_t values;          // ValueState
    uint32_t value_divisor;  // derived values: the cancellation they were made with
    int32_t value_sign;
    int32_t value_exponent[MULT_COUNT];  // by column
};

// maxtermlist and maxpoly are the capacities of the classic layout (see
// terms/capacity.h): they grow, shrink and appear in the traces exactly as
// that layout's would, while the real buffers hold only what the compact
// representation needs.
struct TermRecord {
    unsigned char* termlist;
    double* termvalue;               // formula: the hash table, if needed; working: values
    int32_t* poly;                   // working: group lists and scratch; formula: no content
    int32_t polycount[WORK_GROUPS];  // terms per power group
    int32_t maxtermlist;
    int32_t maxpoly;
    int32_t toterms;
    int32_t groups;                    // power groups: FORMULA_GROUPS or WORK_GROUPS
    int32_t kind;                      // RecordKind
    int32_t unique;                    // no two listed terms can have equal multiplicities
    int32_t group_start[WORK_GROUPS];  // offset of each group's list
    FormulaPart f;                     // kind RECORD_FORMULA
    WorkingPart w;                     // kind RECORD_WORKING
};

constexpr int FORMULA_RECORDS = 8;   // records 0..7: one per topological formula
constexpr int NUMERATOR_RECORD = 8;  // working records of the output stage
constexpr int DENOMINATOR_RECORD = 9;

extern TermRecord term_records[10];

// Set bits of a word, without relying on a population-count instruction.
inline int bit_count(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

// ---- formula entries ---------------------------------------------------------

// The group a key names.
inline int key_group(const uint64_t* key) { return 63 - static_cast<int>(key[0] >> (64 - GROUP_BITS)); }

// A key read out of termlist.
struct Key {
    uint64_t w[KEY_WORDS_MAX];
};
inline const unsigned char* formula_entry(const TermRecord& r, int32_t t) {
    return r.termlist + static_cast<size_t>(t) * static_cast<size_t>(r.f.key_bytes);
}
// A one-word key. Its 8-byte read may reach into the next entry: those
// bytes are shifted out, and termlist always has room behind the last key.
inline uint64_t formula_key_word(const TermRecord& r, int32_t t) {
    uint64_t v;
    std::memcpy(&v, formula_entry(r, t), sizeof v);
    return v << r.f.key_shift;
}
inline Key formula_key(const TermRecord& r, int32_t t) {
    Key k{};
    if (r.f.key_words == 1)
        k.w[0] = formula_key_word(r, t);
    else
        std::memcpy(k.w, formula_entry(r, t), 8 * static_cast<size_t>(r.f.key_words));
    return k;
}
// The group of a term: the top byte of key word 0 holds it. Where memory
// holds the low byte first, that is the last stored byte of the word.
inline int formula_group(const TermRecord& r, int32_t t) {
    if constexpr (std::endian::native == std::endian::little) {
        const int top = r.f.key_words == 1 ? r.f.key_bytes - 1 : 7;
        return 63 - (formula_entry(r, t)[top] >> (8 - GROUP_BITS));
    }
    return key_group(formula_key(r, t).w);
}
// Writes the key of a new term; a one-word key's 8-byte write may reach
// into the next entry, which no term holds yet.
inline void write_formula_key(TermRecord& r, int32_t t, const uint64_t* key) {
    unsigned char* p = r.termlist + static_cast<size_t>(t) * static_cast<size_t>(r.f.key_bytes);
    if (r.f.key_words == 1) {
        const uint64_t v = key[0] >> r.f.key_shift;
        std::memcpy(p, &v, sizeof v);
    } else {
        std::memcpy(p, key, 8 * static_cast<size_t>(r.f.key_words));
    }
}
inline int32_t* formula_coefs(const TermRecord& r) { return reinterpret_cast<int32_t*>(r.termlist + r.f.coef_at); }
inline int32_t formula_coef(const TermRecord& r, int32_t t) { return r.f.coef_uniform ? 1 : formula_coefs(r)[t]; }
inline uint64_t field_value(const KeyField& f, const uint64_t* key) {
    return (key[f.word] >> f.shift) & ((uint64_t{1} << f.width) - 1);
}

// The largest and smallest value of every field of a formula record over
// the keys added: one-bit fields by OR and AND of the keys, wider fields
// read one by one. `high` and `low` are read once the keys are in (and only
// if one was added).
class FieldExtremes {
public:
    explicit FieldExtremes(const FormulaPart& f) : f_(f), words_(f.key_words) {
        for (int w = 0; w < KEY_WORDS_MAX; ++w) ones_[w] = 0, zeros_[w] = ~uint64_t{0};
        for (int i = 0; i < f.field_count; ++i) {
            if (f.field[i].width == 1) continue;
            wide_[wide_count_++] = i;
            high_[i] = INT32_MIN;
            low_[i] = INT32_MAX;
        }
    }
    void add(const Key& key) {
        ones_[0] |= key.w[0];
        zeros_[0] &= key.w[0];
        for (int w = 1; w < words_; ++w) {
            ones_[w] |= key.w[w];
            zeros_[w] &= key.w[w];
        }
        for (int i = 0; i < wide_count_; ++i) {
            const int v = static_cast<int>(field_value(f_.field[wide_[i]], key.w));
            high_[wide_[i]] = v > high_[wide_[i]] ? v : high_[wide_[i]];
            low_[wide_[i]] = v < low_[wide_[i]] ? v : low_[wide_[i]];
        }
    }
    int high(int i) const {
        return f_.field[i].width == 1 ? static_cast<int>(field_value(f_.field[i], ones_)) : high_[i];
    }
    int low(int i) const {
        return f_.field[i].width == 1 ? static_cast<int>(field_value(f_.field[i], zeros_)) : low_[i];
    }

private:
    const FormulaPart& f_;
    int words_;
    uint64_t ones_[KEY_WORDS_MAX];
    uint64_t zeros_[KEY_WORDS_MAX];
    int wide_count_ = 0;
    int wide_[MULT_COUNT];
    int high_[MULT_COUNT];
    int low_[MULT_COUNT];
};

// ---- working entries ---------------------------------------------------------

inline WorkingTerm& working_term(const TermRecord& r, int32_t t) {
    return *reinterpret_cast<WorkingTerm*>(r.termlist + static_cast<size_t>(t) * static_cast<size_t>(r.w.stride));
}
inline int8_t* working_mult(const TermRecord& r, int32_t t) {
    return reinterpret_cast<int8_t*>(&working_term(r, t) + 1);
}
// Group k's list in a working record.
inline const int32_t* group_list(const TermRecord& r, int k) { return r.poly + r.group_start[k]; }
inline int32_t* group_list_at(TermRecord& r, int k) { return r.poly + r.group_start[k]; }
// Scratch words of a working record (4 * list_capacity of them, 8-byte aligned).
inline int32_t* record_scratch(const TermRecord& r) { return r.poly + r.w.list_capacity; }
// Bytes of a working record's poly buffer: the list area and the scratch.
inline size_t pool_bytes(const TermRecord& r) { return 5 * static_cast<size_t>(r.w.list_capacity) * sizeof(int32_t); }

// Multiplicity of column c of a term of a derived record, under a transform.
inline int derived_mult(const TermRecord& r, const ColumnTransform& x, int32_t t, int c) {
    const int f = r.w.column_field[c];
    if (f < 0 || x.dir[c] == 0) return x.base[c];
    const TermRecord& src = *r.w.source;
    return x.base[c] + x.dir[c] * static_cast<int>(field_value(src.f.field[f], formula_key(src, t).w));
}
inline const ColumnTransform& group_transform(const TermRecord& r, int k) {
    return r.w.group_evaluated[k] ? r.w.evaluated : r.w.corrected;
}
inline int32_t derived_coef(const TermRecord& r, int32_t t) {
    const int32_t c = formula_coef(*r.w.source, t);
    return r.w.sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(c)) : c;
}
// Coefficient of a term of a working record, in either form.
inline int32_t working_coef(const TermRecord& r, int32_t t) {
    return r.w.derived ? derived_coef(r, t) : working_term(r, t).coef;
}
// Value of a term of a derived record in group k, as literal evaluation
// made it (0.0 in a group it did not evaluate).
double derived_value(const TermRecord& r, int32_t t, int k);

// ---- sorting -----------------------------------------------------------------

// Sorts n records of `stride` bytes whose first `words` 64-bit words form a
// key (word 0 most significant) into descending key order, in place and
// without allocating; satellite, when given, holds one 32-bit word per
// record that moves with it. Equal keys end in no particular order. A
// one-word key may be kept in fewer bytes, as its top bytes (`shift` =
// 64 - 8 * stride), with 8 bytes readable from every record.
void sort_keys_descending(unsigned char* base, size_t n, size_t stride, int words, int shift, int32_t* satellite);
