// Term records: the value of a derived term, and the key sort that the
// term store and the final combination share.
#include "terms/term_record.h"

#include <bit>
#include <cstring>
#include <utility>

#include "core/memory.h"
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
// next byte, small ones by insertion, and those that fit a scratch buffer by
// least-significant-digit passes through it, one per key byte on which
// their records differ (a counting pass and a stable scatter each, cheaper
// than swapping in place level by level). The pending ranges wait on an
// explicit stack: a range pushes at most 256 others, each on a lower byte,
// and the key has at most 8 * KEY_WORDS_MAX bytes.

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
KV_HOT_STATE SortState sort_state;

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

// Room for records that a range is scattered into.
struct Scratch {
    unsigned char* records;  // capacity records of the stride, and 8 bytes to spare
    int32_t* satellites;     // capacity words, when the records have satellites
    size_t capacity;
};

// Sorts records lo..hi-1, whose key bytes above `digit` are equal, by stable
// counting passes over the bytes on which they differ, lowest first, the
// records going back and forth between their place and the scratch.
template <class R>
void lsd_sort(const R& r, size_t lo, size_t hi, int digit, const Scratch& scratch) {
    int bytes[8 * KEY_WORDS_MAX];
    int count_bytes = 0;
    for (int w = digit >> 3; w < r.words; ++w) {
        const uint64_t first = r.key_word(lo, w);
        uint64_t diff = 0;
        for (size_t i = lo + 1; i < hi; ++i) diff |= r.key_word(i, w) ^ first;
        if (w == digit >> 3) diff &= ~uint64_t{0} >> (8 * (digit & 7));
        for (int b = 0; b < 8; ++b)
            if ((diff >> (56 - 8 * b)) & 0xFF) bytes[count_bytes++] = 8 * w + b;
    }
    const size_t n = hi - lo;
    const size_t stride = r.size();
    R from = r, to = r;
    from.base = r.base + lo * stride;
    from.satellite = r.satellite ? r.satellite + lo : nullptr;
    to.base = scratch.records;
    to.satellite = r.satellite ? scratch.satellites : nullptr;
    SortState& s = sort_state;
    for (int p = count_bytes - 1; p >= 0; --p) {
        const int d = bytes[p];
        std::memset(s.count, 0, sizeof s.count);
        for (size_t i = 0; i < n; ++i) ++s.count[from.bucket(i, d)];
        size_t at = 0;
        for (int b = 0; b < 256; ++b) {
            s.next[b] = at;
            at += s.count[b];
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t j = s.next[from.bucket(i, d)]++;
            std::memcpy(to.at(j), from.at(i), stride);
            if (from.satellite) to.satellite[j] = from.satellite[i];
        }
        std::swap(from, to);
    }
    if (from.base != r.base + lo * stride) {
        std::memcpy(r.base + lo * stride, from.base, n * stride);
        if (r.satellite) std::memcpy(r.satellite + lo, from.satellite, n * sizeof(int32_t));
    }
}

template <class R>
void radix_sort(const R& r, size_t n, const Scratch& scratch) {
    SortState& s = sort_state;
    int top = 0;
    s.pending[top++] = {0, n, 0};
    while (top > 0) {
        const SortRange range = s.pending[--top];
        if (range.hi - range.lo <= SMALL_RANGE) {
            insertion_sort(r, range.lo, range.hi);
            continue;
        }
        if (range.hi - range.lo <= scratch.capacity) {
            lsd_sort(r, range.lo, range.hi, range.digit, scratch);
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
void sort_one_word(unsigned char* base, size_t n, size_t stride, int shift, int32_t* satellite,
                   const Scratch& scratch) {
    radix_sort(Records<true, STRIDE>{base, stride, 1, shift, satellite}, n, scratch);
}

// Scratch for the passes: the whole array while it is small, else a
// sixteenth of it (at least 64 Ki records), so that the sort adds little to
// the memory a large record holds. Without the memory, none: the in-place
// passes sort everything.
constexpr size_t WHOLE_SCRATCH = size_t{1} << 16;
Scratch make_scratch(size_t n, size_t stride, bool satellites) {
    size_t capacity = n <= WHOLE_SCRATCH ? n : n / 16;
    if (capacity < WHOLE_SCRATCH && n > WHOLE_SCRATCH) capacity = WHOLE_SCRATCH;
    Scratch s{nullptr, nullptr, 0};
    s.records = static_cast<unsigned char*>(mem_alloc(capacity * stride + 8));
    if (!s.records) return s;
    if (satellites) {
        s.satellites = static_cast<int32_t*>(mem_alloc(capacity * sizeof(int32_t)));
        if (!s.satellites) {
            mem_free(s.records);
            s.records = nullptr;
            return s;
        }
    }
    s.capacity = capacity;
    return s;
}

}  // namespace

void sort_keys_descending(unsigned char* base, size_t n, size_t stride, int words, int shift, int32_t* satellite) {
    if (n < 2 || words < 1 || words > KEY_WORDS_MAX || stride > MAX_STRIDE || stride == 0) return;
    if (words > 1 && stride < 8u * static_cast<unsigned>(words)) return;
    const Scratch scratch =
        n > SMALL_RANGE ? make_scratch(n, stride, satellite != nullptr) : Scratch{nullptr, nullptr, 0};
    if (words > 1) {
        radix_sort(Records<false, 0>{base, stride, words, 0, satellite}, n, scratch);
    } else {
        switch (stride) {
        case 4: sort_one_word<4>(base, n, stride, shift, satellite, scratch); break;
        case 5: sort_one_word<5>(base, n, stride, shift, satellite, scratch); break;
        case 6: sort_one_word<6>(base, n, stride, shift, satellite, scratch); break;
        case 7: sort_one_word<7>(base, n, stride, shift, satellite, scratch); break;
        case 8: sort_one_word<8>(base, n, stride, shift, satellite, scratch); break;
        default: sort_one_word<0>(base, n, stride, shift, satellite, scratch); break;
        }
    }
    mem_free(scratch.records);
    mem_free(scratch.satellites);
}
