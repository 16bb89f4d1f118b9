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
constexpr size_t SMALL_RANGE = 32;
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

struct Records {
    unsigned char* base;
    size_t stride;
    int words;
    int shift;
    int32_t* satellite;

    Key key(size_t i) const {
        Key k{};
        if (words == 1) {
            uint64_t v;
            std::memcpy(&v, base + i * stride, sizeof v);
            k.w[0] = v << shift;
        } else {
            std::memcpy(k.w, base + i * stride, 8 * static_cast<size_t>(words));
        }
        return k;
    }
    // Bucket of a record for one key byte: descending order puts byte 255 first.
    unsigned bucket(size_t i, int digit) const {
        return 255u - static_cast<unsigned>((key(i).w[digit >> 3] >> (56 - 8 * (digit & 7))) & 0xFF);
    }
    void swap(size_t a, size_t b) const {
        unsigned char* x = base + a * stride;
        unsigned char* y = base + b * stride;
        // The common record sizes as copies of known length, which the
        // compiler does in registers rather than by calls.
        switch (stride) {
        case 4: swap_bytes<4>(x, y); break;
        case 5: swap_bytes<5>(x, y); break;
        case 6: swap_bytes<6>(x, y); break;
        case 7: swap_bytes<7>(x, y); break;
        case 8: swap_bytes<8>(x, y); break;
        default: {
            unsigned char held[MAX_STRIDE];
            std::memcpy(held, x, stride);
            std::memcpy(x, y, stride);
            std::memcpy(y, held, stride);
        }
        }
        if (satellite) {
            const int32_t s = satellite[a];
            satellite[a] = satellite[b];
            satellite[b] = s;
        }
    }
};

bool key_greater(const Key& a, const Key& b, int words) {
    for (int w = 0; w < words; ++w)
        if (a.w[w] != b.w[w]) return a.w[w] > b.w[w];
    return false;
}

void insertion_sort(const Records& r, size_t lo, size_t hi) {
    unsigned char held[MAX_STRIDE];
    for (size_t i = lo + 1; i < hi; ++i) {
        const Key k = r.key(i);
        if (!key_greater(k, r.key(i - 1), r.words)) continue;
        std::memcpy(held, r.base + i * r.stride, r.stride);
        const int32_t held_satellite = r.satellite ? r.satellite[i] : 0;
        size_t j = i - 1;
        while (j > lo && key_greater(k, r.key(j - 1), r.words)) --j;
        // Records j..i-1 move up by one, in one piece.
        std::memmove(r.base + (j + 1) * r.stride, r.base + j * r.stride, (i - j) * r.stride);
        std::memcpy(r.base + j * r.stride, held, r.stride);
        if (r.satellite) {
            std::memmove(r.satellite + j + 1, r.satellite + j, (i - j) * sizeof(int32_t));
            r.satellite[j] = held_satellite;
        }
    }
}

// The highest key byte, from `digit` on, on which the records of a range
// differ, or -1 when their keys are equal.
int first_difference(const Records& r, size_t lo, size_t hi, int digit) {
    const Key first = r.key(lo);
    for (int w = digit >> 3; w < r.words; ++w) {
        uint64_t diff = 0;
        for (size_t i = lo + 1; i < hi; ++i) diff |= r.key(i).w[w] ^ first.w[w];
        if (w == digit >> 3) diff &= ~uint64_t{0} >> (8 * (digit & 7));
        if (diff != 0) return 8 * w + std::countl_zero(diff) / 8;
    }
    return -1;
}

}  // namespace

void sort_keys_descending(unsigned char* base, size_t n, size_t stride, int words, int shift, int32_t* satellite) {
    if (n < 2 || words < 1 || words > KEY_WORDS_MAX || stride > MAX_STRIDE || stride == 0) return;
    if (words > 1 && stride < 8u * static_cast<unsigned>(words)) return;
    const Records r{base, stride, words, words == 1 ? shift : 0, satellite};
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
        if (digit + 1 >= 8 * words) continue;
        size_t from = range.lo;
        for (int b = 0; b < 256; ++b) {
            const size_t to = from + s.count[b];
            if (to - from > 1) s.pending[top++] = {from, to, digit + 1};
            from = to;
        }
    }
}
