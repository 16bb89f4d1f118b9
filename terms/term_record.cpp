// Term records: the value of a derived term, and the key sort that the
// term store and the final combination share.
#include "terms/term_record.h"

#include <bit>
#include <cstring>

#include "core/netlist.h"

double derived_value(const TermRecord& r, int32_t t, int k) {
    if (r.w.values == VALUES_EXPLICIT) return r.termvalue[t];
    if (r.w.values == VALUES_ZERO || !r.w.group_evaluated[k]) return 0.0;
    const int32_t c = derived_coef(r, t);
    const int32_t signed_c = r.w.value_sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(c)) : c;
    double value = static_cast<double>(static_cast<int64_t>(signed_c) / static_cast<int64_t>(r.w.value_divisor));
    for (int col = 0; col < r.w.column_count; ++col) {
        const double literal = net.value[r.w.column_branch[col]];
        if (literal == 0.0) continue;
        for (int64_t n = static_cast<int64_t>(derived_mult(r, r.w.corrected, t, col)) - r.w.value_exponent[col]; n > 0;
             --n)
            value *= literal;
    }
    return value;
}

// ---- sorting -------------------------------------------------------------------
//
// Most-significant-digit radix sort with in-place bucket permutation: for a
// range, the highest key byte on which its records differ is found first;
// one pass counts the records of each value of that byte, then every record
// is swapped straight into its bucket. Buckets are sorted further from the
// next byte, small ones by insertion. The pending ranges wait on an explicit
// stack: a range pushes at most 256 others, each on a lower byte, and the key
// has at most 8 * KEY_WORDS_MAX bytes.

namespace {

struct SortRange {
    size_t lo, hi;  // records lo..hi-1
    int digit;      // key bytes above this one are equal over the range; 0 = the top byte of word 0
};

constexpr int SORT_STACK = 8 * KEY_WORDS_MAX * 256 + 1;
constexpr size_t SMALL_RANGE = 64;
constexpr size_t MAX_STRIDE = 64;

struct SortState {
    SortRange pending[SORT_STACK];
    uint32_t count[256];
    size_t next[256];
    size_t end[256];
};
SortState sort_state;

template <size_t N>
inline void swap_bytes(unsigned char* x, unsigned char* y) {
    unsigned char held[N];
    std::memcpy(held, x, N);
    std::memcpy(x, y, N);
    std::memcpy(y, held, N);
}

// The records of one sort. ONE_WORD: one-word keys, kept in their top
// bytes; STRIDE: the record size when known at compile time (0: `stride`).
// Both let the compiler read keys and swap records in registers.
template <bool ONE_WORD, size_t STRIDE>
struct Records {
    static constexpr bool one_word = ONE_WORD;
    unsigned char* base;
    size_t stride;
    int words;
    int shift;
    int32_t* satellite;

    size_t size() const { return STRIDE != 0 ? STRIDE : stride; }
    unsigned char* at(size_t i) const { return base + i * size(); }
    uint64_t word0(size_t i) const {
        uint64_t v;
        std::memcpy(&v, at(i), sizeof v);
        return ONE_WORD ? v << shift : v;
    }
    Key key(size_t i) const {
        Key k{};
        if (ONE_WORD)
            k.w[0] = word0(i);
        else
            std::memcpy(k.w, at(i), 8 * static_cast<size_t>(words));
        return k;
    }
    uint64_t key_word(size_t i, int w) const {
        if (ONE_WORD || w == 0) return word0(i);
        uint64_t v;
        std::memcpy(&v, at(i) + 8 * static_cast<size_t>(w), sizeof v);
        return v;
    }
    // Bucket of a record for one key byte: descending order puts byte 255 first.
    unsigned bucket(size_t i, int digit) const {
        return 255u - static_cast<unsigned>((key_word(i, digit >> 3) >> (56 - 8 * (digit & 7))) & 0xFF);
    }
    // Whether key k is above record j's.
    bool above(const Key& k, size_t j) const {
        if (ONE_WORD) return k.w[0] > word0(j);
        for (int w = 0; w < words; ++w) {
            const uint64_t b = key_word(j, w);
            if (k.w[w] != b) return k.w[w] > b;
        }
        return false;
    }
    // Whether record i's key is above record j's.
    bool greater(size_t i, size_t j) const {
        if (ONE_WORD) return word0(i) > word0(j);
        return above(key(i), j);
    }
    void swap(size_t a, size_t b) const {
        unsigned char* x = at(a);
        unsigned char* y = at(b);
        if constexpr (STRIDE != 0) {
            swap_bytes<STRIDE>(x, y);
        } else {
            unsigned char held[MAX_STRIDE];
            std::memcpy(held, x, stride);
            std::memcpy(x, y, stride);
            std::memcpy(y, held, stride);
        }
        if (satellite) {
            const int32_t s = satellite[a];
            satellite[a] = satellite[b];
            satellite[b] = s;
        }
    }
};

template <class R>
void insertion_sort(const R& r, size_t lo, size_t hi) {
    unsigned char held[MAX_STRIDE];
    const size_t stride = r.size();
    for (size_t i = lo + 1; i < hi; ++i) {
        if (!r.greater(i, i - 1)) continue;
        const Key k = r.key(i);
        std::memcpy(held, r.at(i), stride);
        const int32_t held_satellite = r.satellite ? r.satellite[i] : 0;
        size_t j = i - 1;
        while (j > lo && r.above(k, j - 1)) --j;
        // Records j..i-1 move up by one, in one piece.
        std::memmove(r.at(j + 1), r.at(j), (i - j) * stride);
        std::memcpy(r.at(j), held, stride);
        if (r.satellite) {
            std::memmove(r.satellite + j + 1, r.satellite + j, (i - j) * sizeof(int32_t));
            r.satellite[j] = held_satellite;
        }
    }
}

// The highest key byte, from `digit` on, on which the records of a range
// differ, or -1 when their keys are equal.
template <class R>
int first_difference(const R& r, size_t lo, size_t hi, int digit) {
    const int words = R::one_word ? 1 : r.words;
    for (int w = digit >> 3; w < words; ++w) {
        const uint64_t first = r.key_word(lo, w);
        uint64_t diff = 0;
        for (size_t i = lo + 1; i < hi; ++i) diff |= r.key_word(i, w) ^ first;
        if (w == digit >> 3) diff &= ~uint64_t{0} >> (8 * (digit & 7));
        if (diff != 0) return 8 * w + std::countl_zero(diff) / 8;
    }
    return -1;
}

template <class R>
void radix_sort(const R& r, size_t n) {
    SortState& s = sort_state;
    int top = 0;
    s.pending[top++] = {0, n, 0};
    while (top > 0) {
        const SortRange range = s.pending[--top];
        if (range.hi - range.lo <= SMALL_RANGE) {
            insertion_sort(r, range.lo, range.hi);
            continue;
        }
        const int digit = first_difference(r, range.lo, range.hi, range.digit);
        if (digit < 0) continue;
        std::memset(s.count, 0, sizeof s.count);
        for (size_t i = range.lo; i < range.hi; ++i) ++s.count[r.bucket(i, digit)];
        size_t at = range.lo;
        for (int b = 0; b < 256; ++b) {
            s.next[b] = at;
            at += s.count[b];
            s.end[b] = at;
        }
        for (int b = 0; b < 256; ++b) {
            while (s.next[b] < s.end[b]) {
                const unsigned v = r.bucket(s.next[b], digit);
                if (v == static_cast<unsigned>(b)) {
                    ++s.next[b];
                } else {
                    // Into the next free place of its own bucket.
                    r.swap(s.next[b], s.next[v]);
                    ++s.next[v];
                }
            }
        }
        if (digit + 1 >= 8 * r.words) continue;
        size_t from = range.lo;
        for (int b = 0; b < 256; ++b) {
            const size_t to = from + s.count[b];
            if (to - from > 1) s.pending[top++] = {from, to, digit + 1};
            from = to;
        }
    }
}

template <size_t STRIDE>
void sort_one_word(unsigned char* base, size_t n, size_t stride, int shift, int32_t* satellite) {
    radix_sort(Records<true, STRIDE>{base, stride, 1, shift, satellite}, n);
}

}  // namespace

void sort_keys_descending(unsigned char* base, size_t n, size_t stride, int words, int shift, int32_t* satellite) {
    if (n < 2 || words < 1 || words > KEY_WORDS_MAX || stride > MAX_STRIDE || stride == 0) return;
    if (words > 1 && stride < 8u * static_cast<unsigned>(words)) return;
    if (words > 1) return radix_sort(Records<false, 0>{base, stride, words, 0, satellite}, n);
    switch (stride) {
    case 4: return sort_one_word<4>(base, n, stride, shift, satellite);
    case 5: return sort_one_word<5>(base, n, stride, shift, satellite);
    case 6: return sort_one_word<6>(base, n, stride, shift, satellite);
    case 7: return sort_one_word<7>(base, n, stride, shift, satellite);
    case 8: return sort_one_word<8>(base, n, stride, shift, satellite);
    default: return sort_one_word<0>(base, n, stride, shift, satellite);
    }
}
