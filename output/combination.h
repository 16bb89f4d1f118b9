// Term combination: the working copies of a parameter's two formulas and the
// merging of like terms inside their power groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "terms/term_record.h"

// Copies a formula record into a working record of WORK_GROUPS groups,
// negating every coefficient when sign < 0. The working columns are the
// formula's branches and every ohm-unit branch. 0 on success; 1 with a
// message and nothing allocated in dst when memory ran out. A formula
// record that was never squeezed is sealed first; its terms stay the same.
// When the formula's terms are all distinct, dst is derived from src (see
// core/term_record.h): src must then outlive dst.
int copyformula(int sign, TermRecord& dst, TermRecord& src);

// Moves the (already converted) term at row j of group k into group p,
// merging it into an equal converted term there or appending it. A power p
// outside the record's groups has no place: the term is dropped. 0 on
// success, 1 when poly could not grow.
int regroupterm(TermRecord& rec, int k, int j, int p);

// Merges equal converted terms inside each group (coefficients added),
// searching each group as if it were ordered.
void sweepgroups(TermRecord& rec);

// Rebuilds each group in term order on the multiplicities of the branches
// without numeric value, adding the values of entries that become equal.
void combinegroups(TermRecord& rec);

// ---- shared by the output stage ----------------------------------------------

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
void make_sort_key(const TermRecord& rec, const ColumnTransform& x, SortKey& s);
inline uint64_t sort_key_word(const TermRecord& src, const SortKey& s, int32_t t) {
    return ((formula_key_word(src, t) ^ s.flip) & s.keep) >> s.low;
}
uint64_t packed_sort_key(const TermRecord& src, const SortKey& s, int32_t t);
// Sorts n 64-bit words, given in ascending order of their bits 0..low-1,
// into descending order of their bits low..high-1, stably; spare has room
// for n words.
void sort_words_descending(uint64_t* a, uint64_t* spare, size_t n, int low, int high);

// Gives a derived record the lists of its groups (the rows in storage
// order) and carries out a final combination left to the printer.
void ensure_lists(TermRecord& rec);
// Calls f(group, term) for every listed term, in no particular order.
template <class F>
void for_each_member(const TermRecord& rec, F&& f) {
    if (rec.derived && !rec.listed) {
        const TermRecord& src = *rec.source;
        for (int32_t t = 0; t < src.toterms; ++t) f(formula_group(src, t), t);
        return;
    }
    for (int k = 0; k < rec.groups; ++k) {
        const int32_t* list = group_list(rec, k);
        for (int32_t j = 0; j < rec.polycount[k]; ++j) f(k, list[j]);
    }
}

// Turns a derived working record into an explicit one: every term gets its
// coefficient, corrected flag, multiplicities and value written out, and
// the groups their own lists. Nothing is allocated: the copy made room.
void materialize_record(TermRecord& rec);
// Bytes of a working record's poly buffer: the list area of list_capacity
// words (an even number) and the scratch after it.
size_t pool_bytes(const TermRecord& rec);
// Makes poly's capacity ready for a group that holds n terms to take one
// more, growing maxpoly as the classic layout would ("resizing poly").
// 0 on success, 1 when it could not grow.
int make_room(TermRecord& rec, int32_t n);
// Where relist_groups puts a listed term.
constexpr int RELIST_STAY = -2;   // keeps its row in its group
constexpr int RELIST_DROP = -1;   // leaves the lists

// Rebuilds the group lists of a working record in one counting pass:
// dest(t, k) tells what becomes of term t listed in group k (RELIST_STAY,
// RELIST_DROP, or the group it moves to). Stayers keep their order at the
// head of their group; movers follow them in the order the groups and rows
// list them. The lists never outgrow the room they had. Returns the number
// of listed terms.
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
void rebuild_groups(TermRecord& rec);
// Removes row j of group k, closing the gap.
void remove_row(TermRecord& rec, int k, int j);
// True when two terms of an explicit record have equal multiplicities.
bool same_multiplicities(const TermRecord& rec, int32_t a, int32_t b);
// Key field extremes of a derived record over its terms with a non-zero
// coefficient, found in one pass over the source keys.
struct FieldRange {
    uint64_t high[MULT_COUNT];   // by source field
    uint64_t low[MULT_COUNT];
    bool any;                    // some coefficient is not 0
    int lowest_group;            // lowest group holding such a term
};
// A derived record whose lists are as copied (so that it lists every source
// term, in the group its key names) and with no group evaluated.
bool fresh_record(const TermRecord& rec);
void field_range(const TermRecord& rec, FieldRange& r);
// The smallest or largest multiplicity of column c under transform x.
int column_extreme(const TermRecord& rec, const ColumnTransform& x, const FieldRange& r, int c, bool largest);
// Coefficient sum with 32-bit wrap-around.
int32_t add_wrapped(int32_t a, int32_t b);
