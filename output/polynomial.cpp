// Polynomial printer: one block per power of s, one line per term with its
// value and its symbolic factors, in the normal or the rational form.
//
// Lines are assembled in a buffer and handed to printf("%.*s") in large
// pieces; every piece of text is exactly what the formats " %s   ",
// " %s^%-2d", "%.15g" and the fixed strings print.
#include "output/polynomial.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/out.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "output/combination.h"
#include "output/result.h"

namespace {

constexpr size_t OUT_SIZE = 1 << 16;
// Longest term line: nine blanks, a sign, a value, and per column " * ",
// a blank, a 12-character name and a power of up to 11 characters.
// Copies of preformatted pieces may write up to 128 bytes past their text.
constexpr size_t LINE_MAX = 64 + 128 + static_cast<size_t>(MULT_COUNT) * (3 + 1 + 12 + 12);

// A factor as printed: " name   " for power 1, " name^" before any other
// power, each after " * " in the rational form.
struct Factor {
    char once[24];
    char power[24];
    uint8_t once_length;
    uint8_t power_length;
};

struct Printer {
    char text[OUT_SIZE];
    size_t used;
    Factor factor[MULT_COUNT];
};
Printer printer;

void flush() {
    if (printer.used > 0) out_bytes(CH_RESULT, printer.text, printer.used);
    printer.used = 0;
}

// Room for one more line.
char* reserve() {
    if (printer.used + LINE_MAX > OUT_SIZE) flush();
    return printer.text + printer.used;
}

void put(const char* s) {
    const size_t n = std::strlen(s);
    if (printer.used + n > OUT_SIZE) flush();
    std::memcpy(printer.text + printer.used, s, n);
    printer.used += n;
}

char* put_chars(char* p, const char* s, size_t n) {
    std::memcpy(p, s, n);
    return p + n;
}

// A factor string: its whole array is copied (a fixed size copies fastest;
// the line buffer has room for the excess), the position advances by its length.
char* put_factor(char* p, const char (&s)[24], size_t n) {
    std::memcpy(p, s, sizeof s);
    return p + n;
}

// Decimal digits of a magnitude below 10^19.
char* put_unsigned(char* p, uint64_t v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// "%.15g": a whole number below 10^15 in magnitude prints as its digits.
char* put_value(char* p, double v) {
    if (v > -1e15 && v < 1e15) {
        const int64_t whole = static_cast<int64_t>(v);
        if (static_cast<double>(whole) == v) {
            if (whole < 0) *p++ = '-';
            return put_unsigned(p, static_cast<uint64_t>(whole < 0 ? -whole : whole));
        }
    }
    return p + std::snprintf(p, 32, "%.15g", v);
}

// "%-2d" of a power above 1.
char* put_power(char* p, int m) {
    if (m < 10) {
        *p++ = static_cast<char>('0' + m);
        *p++ = ' ';
        return p;
    }
    if (m < 100) {
        *p++ = static_cast<char>('0' + m / 10);
        *p++ = static_cast<char>('0' + m % 10);
        return p;
    }
    return p + std::snprintf(p, 12, "%-2d", m);
}

// Zero and not-a-number values are not printed.
bool shown(double value) { return value < 0.0 || value > 0.0; }

void prepare_factors(const TermRecord& rec, bool rational) {
    const char* times = rational ? " * " : "";
    for (int c = 0; c < rec.column_count; ++c) {
        Factor& f = printer.factor[c];
        const char* name = net.name[rec.column_branch[c]];
        f.once_length = static_cast<uint8_t>(std::snprintf(f.once, sizeof f.once, "%s %s   ", times, name));
        f.power_length = static_cast<uint8_t>(std::snprintf(f.power, sizeof f.power, "%s %s^", times, name));
    }
}

// One term line: nine blanks, the value, the factors with a positive
// multiplicity in column order.
template <class Multiplicity>
void put_term(double value, bool rational, int columns, Multiplicity&& mult) {
    char* p = reserve();
    char* const start = p;
    p = put_chars(p, "         ", 9);
    if (rational && value > 0.0) *p++ = '+';
    p = put_value(p, value);
    for (int c = 0; c < columns; ++c) {
        const int m = mult(c);
        if (m <= 0) continue;
        const Factor& f = printer.factor[c];
        if (m == 1) {
            p = put_factor(p, f.once, f.once_length);
        } else {
            p = put_factor(p, f.power, f.power_length);
            p = put_power(p, m);
        }
    }
    *p++ = '\n';
    printer.used += static_cast<size_t>(p - start);
}

// The factors a derived group can print: the columns whose multiplicity
// varies with the key, and those that are positive in every term.
struct ActiveColumn {
    uint8_t column;
    uint8_t word;
    uint8_t shift;
    uint8_t width;     // 0: the column does not vary
    int32_t base;
    int32_t dir;
};

// A run of up to SEGMENT_COLUMNS active columns that are one-bit fields at
// neighbouring places of one key word: their factors for each of the
// 2^length bit patterns, preformatted.
constexpr int SEGMENT_COLUMNS = 4;
constexpr int SEGMENT_TEXT = SEGMENT_COLUMNS * 28 + 16;
struct Segment {
    uint8_t word;
    uint8_t shift;     // of the last column's bit
    uint8_t length;
    uint8_t text_length[1 << SEGMENT_COLUMNS];
    char text[1 << SEGMENT_COLUMNS][SEGMENT_TEXT];
};
// Groups with fewer terms print column by column.
constexpr int32_t SEGMENT_THRESHOLD = 64;

struct DerivedLayout {
    ActiveColumn active[MULT_COUNT];
    Segment segment[MULT_COUNT];
    int16_t piece[MULT_COUNT];   // per piece: a segment (>= 0) or the active column ~piece
    int pieces;
    char value_text[40];         // the latest value printed, and its text (at most 24 characters)
    double value;
    int value_length;
};
DerivedLayout layout;

// The factor text of one column with multiplicity m, appended at p.
char* put_multiplicity(char* p, int column, int m) {
    if (m <= 0) return p;
    const Factor& f = printer.factor[column];
    if (m == 1) return put_factor(p, f.once, f.once_length);
    p = put_factor(p, f.power, f.power_length);
    return put_power(p, m);
}

// Splits the active columns into pieces: segments where one-bit fields
// follow each other in a key word, single columns elsewhere.
void make_pieces(int count, bool segments) {
    DerivedLayout& d = layout;
    d.pieces = 0;
    int a = 0;
    while (a < count) {
        const ActiveColumn& first = d.active[a];
        int length = 1;
        if (segments && first.width == 1) {
            while (length < SEGMENT_COLUMNS && a + length < count) {
                const ActiveColumn& next = d.active[a + length];
                if (next.width != 1 || next.word != first.word || next.shift + length != first.shift) break;
                ++length;
            }
        }
        if (length < 2) {
            d.piece[d.pieces++] = static_cast<int16_t>(~a);
            ++a;
            continue;
        }
        Segment& seg = d.segment[d.pieces];
        seg.word = first.word;
        seg.shift = static_cast<uint8_t>(first.shift - (length - 1));
        seg.length = static_cast<uint8_t>(length);
        for (int pattern = 0; pattern < (1 << length); ++pattern) {
            char* p = seg.text[pattern];
            for (int i = 0; i < length; ++i) {
                const ActiveColumn& ac = d.active[a + i];
                const int bit = (pattern >> (length - 1 - i)) & 1;
                p = put_multiplicity(p, ac.column, ac.base + ac.dir * bit);
            }
            seg.text_length[pattern] = static_cast<uint8_t>(p - seg.text[pattern]);
        }
        d.piece[d.pieces] = static_cast<int16_t>(d.pieces);
        ++d.pieces;
        a += length;
    }
}

// Value of a derived term, as literal evaluation defines it; without any
// branch of numeric value it is the reduced coefficient alone.
struct ValueRule {
    bool valued;       // some column has a numeric value
};

inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Value of a derived term of group k.
double derived_term_value(const TermRecord& rec, int32_t t, int k, const ValueRule& rule) {
    if (rec.values == VALUES_EXPLICIT) return rec.termvalue[t];
    if (!rec.group_evaluated[k] || rec.values != VALUES_DERIVED) return 0.0;
    if (rule.valued) return derived_value(rec, t, k);
    const int32_t c = derived_coef(rec, t);
    const int32_t signed_c = rec.value_sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(c)) : c;
    return static_cast<double>(static_cast<int64_t>(signed_c) / static_cast<int64_t>(rec.value_divisor));
}

void print_derived_group(const TermRecord& rec, int k, bool rational, const ValueRule& rule, const int32_t* list,
                         int32_t n) {
    const TermRecord& src = *rec.source;
    const ColumnTransform& x = group_transform(rec, k);
    DerivedLayout& d = layout;
    int count = 0;
    for (int c = 0; c < rec.column_count; ++c) {
        const int f = rec.column_field[c];
        if (f >= 0 && x.dir[c] != 0) {
            const KeyField& kf = src.field[f];
            d.active[count++] = {static_cast<uint8_t>(c), kf.word, kf.shift, kf.width, x.base[c], x.dir[c]};
        } else if (x.base[c] > 0) {
            d.active[count++] = {static_cast<uint8_t>(c), 0, 0, 0, x.base[c], 0};
        }
    }
    make_pieces(count, n >= SEGMENT_THRESHOLD);
    d.value_length = -1;
    constexpr int32_t AHEAD = 16;
    for (int32_t j = 0; j < n; ++j) {
        if (j + AHEAD < n) prefetch(formula_entry(src, list[j + AHEAD]));
        const int32_t t = list[j];
        const double value = derived_term_value(rec, t, k, rule);
        if (!shown(value)) continue;
        const Key read = formula_key(src, t);
        const uint64_t* key = read.w;
        char* p = reserve();
        char* const start = p;
        p = put_chars(p, "         ", 9);
        if (rational && value > 0.0) *p++ = '+';
        // Terms of a group mostly share their value: its text is kept.
        if (d.value_length < 0 || value != d.value) {
            d.value = value;
            d.value_length = static_cast<int>(put_value(d.value_text, value) - d.value_text);
        }
        std::memcpy(p, d.value_text, 32);
        p += d.value_length;
        for (int i = 0; i < d.pieces; ++i) {
            const int piece = d.piece[i];
            if (piece >= 0) {
                const Segment& seg = d.segment[piece];
                const unsigned pattern =
                    static_cast<unsigned>((key[seg.word] >> seg.shift) & ((uint64_t{1} << seg.length) - 1));
                const char* text = seg.text[pattern];
                const size_t length = seg.text_length[pattern];
                // Fixed-size copies: the texts are short and their arrays long enough.
                std::memcpy(p, text, 32);
                if (length > 32) {
                    std::memcpy(p + 32, text + 32, 32);
                    if (length > 64) std::memcpy(p + 64, text + 64, 64);
                }
                p += length;
            } else {
                const ActiveColumn& ac = d.active[~piece];
                const int m = ac.width == 0
                                  ? ac.base
                                  : ac.base + ac.dir * static_cast<int>((key[ac.word] >> ac.shift) &
                                                                        ((uint64_t{1} << ac.width) - 1));
                p = put_multiplicity(p, ac.column, m);
            }
        }
        *p++ = '\n';
        printer.used += static_cast<size_t>(p - start);
    }
}

// When set, the groups are collected into this polynomial instead of printed.
ResultPolynomial* collecting = nullptr;

// The shown terms of group k, in print order, as data.
void collect_group(const TermRecord& rec, int k, const ValueRule& rule, const int32_t* list, int32_t count,
                   ResultPolynomial& into) {
    const int power = static_cast<int>(static_cast<int64_t>(k) - cancellation.lowest_power);
    for (int32_t j = 0; j < count; ++j) {
        const int32_t t = list[j];
        const double value = rec.derived ? derived_term_value(rec, t, k, rule) : rec.termvalue[t];
        if (!shown(value)) continue;
        ResultTerm term{power, value, {}};
        for (int c = 0; c < rec.column_count; ++c) {
            const int m = rec.derived ? derived_mult(rec, group_transform(rec, k), t, c) : working_mult(rec, t)[c];
            if (m > 0) term.factors.push_back({net.name[rec.column_branch[c]], m});
        }
        into.terms.push_back(std::move(term));
    }
}

// Prints group k from its rows in print order: the header, if any value
// is shown, and the lines of the shown values. True when it printed.
bool print_group(const TermRecord& rec, int k, bool rational, const ValueRule& rule, const int32_t* list,
                 int32_t count) {
    bool any = false;
    for (int32_t j = 0; j < count && !any; ++j)
        any = shown(rec.derived ? derived_term_value(rec, list[j], k, rule) : rec.termvalue[list[j]]);
    if (!any) return false;
    if (collecting) {
        collect_group(rec, k, rule, list, count, *collecting);
        return true;
    }
    char header[48];
    const int power = static_cast<int>(static_cast<int64_t>(k) - cancellation.lowest_power);
    std::snprintf(header, sizeof header, rational ? "\n + s^%-2d * (\n" : "\n + s^%-2d (\n", power);
    put(header);
    if (rec.derived) {
        print_derived_group(rec, k, rational, rule, list, count);
    } else {
        for (int32_t j = 0; j < count; ++j) {
            const int32_t t = list[j];
            const double value = rec.termvalue[t];
            if (!shown(value)) continue;
            const int8_t* m = working_mult(rec, t);
            put_term(value, rational, rec.column_count, [&](int c) { return static_cast<int>(m[c]); });
        }
    }
    put("        )");
    return true;
}

// The groups of a derived record without lists: every term is in the
// group its key names, in storage order, or, when the final combination
// was left to the printer, sorted as it would have sorted them (they are
// all distinct). The rows are gathered in the record's scratch, for as many
// consecutive groups at a time as the largest group needs room, in one pass
// over the keys per batch. Returns the number of groups printed.
int print_unlisted(const TermRecord& rec, bool rational, const ValueRule& rule) {
    const TermRecord& src = *rec.source;
    int32_t largest = 0;
    for (int k = 0; k < rec.groups; ++k) largest = rec.polycount[k] > largest ? rec.polycount[k] : largest;
    if (largest == 0) return 0;
    uint64_t* word = reinterpret_cast<uint64_t*>(record_scratch(rec));
    uint64_t* spare = word + largest;
    const int term_bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(src.toterms > 1 ? src.toterms - 1 : 1)));
    const uint64_t term_mask = (uint64_t{1} << term_bits) - 1;
    SortKey keys[2];
    if (rec.deferred) {
        make_sort_key(rec, rec.corrected, keys[0]);
        make_sort_key(rec, rec.evaluated, keys[1]);
    }
    const unsigned char* entry = src.termlist;
    const size_t stride = static_cast<size_t>(src.key_bytes);
    const bool bytes = std::endian::native == std::endian::little;
    const size_t top = src.key_words == 1 ? stride - 1 : 7;
    int printed = 0;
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
                if (rec.deferred) w |= sort_key_word(src, keys[rec.group_evaluated[g] ? 1 : 0], t) << term_bits;
                word[at[g]++] = w;
            }
            for (int g = k; g < end; ++g) {
                const int32_t n = rec.polycount[g];
                if (n == 0) continue;
                uint64_t* rows = word + (at[g] - n);
                if (rec.deferred) {
                    const SortKey& sk = keys[rec.group_evaluated[g] ? 1 : 0];
                    sort_words_descending(rows, spare, static_cast<size_t>(n), term_bits, term_bits + sk.span);
                }
                // Term numbers in place of the words, front to back.
                int32_t* list = reinterpret_cast<int32_t*>(rows);
                for (int32_t i = 0; i < n; ++i) list[i] = static_cast<int32_t>(rows[i] & term_mask);
                if (print_group(rec, g, rational, rule, list, n)) ++printed;
            }
        }
        k = end;
    }
    return printed;
}

// The groups of the record in print order, each printed (or collected);
// returns the number of groups with a shown term.
int print_terms(const TermRecord& rec, bool rational);

}  // namespace

void collect_poly(const TermRecord& rec, ResultPolynomial& into) {
    into.terms.clear();
    collecting = &into;
    print_terms(rec, false);
    collecting = nullptr;
}

void print_poly(const TermRecord& rec) {
    if (traced(DEBUG_2048)) {
        out(CH_TRACE, "expression printing suppressed\n");
        return;
    }
    const bool rational = traced(POLYNOMIAL_PRINT);
    if (print_terms(rec, rational) == 0) put("\n        0");
    put("\n");
    flush();
}

namespace {

int print_terms(const TermRecord& rec, bool rational) {
    prepare_factors(rec, rational);
    ValueRule rule{false};
    for (int c = 0; c < rec.column_count; ++c) rule.valued |= net.value[rec.column_branch[c]] != 0.0;
    int printed = 0;
    if (rec.derived && !rec.listed) {
        printed = print_unlisted(rec, rational, rule);
    } else {
        for (int k = 0; k < rec.groups; ++k)
            if (rec.polycount[k] > 0 && print_group(rec, k, rational, rule, group_list(rec, k), rec.polycount[k]))
                ++printed;
    }
    return printed;
}

}  // namespace
