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

#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "output/result.h"
#include "terms/working.h"

namespace {

constexpr size_t OUT_SIZE = 1 << 16;
// Longest term line: nine blanks, a sign, a value, and per column " * ",
// a blank, a 12-character name and a power of up to 11 characters.
// Copies of preformatted pieces may write up to 128 bytes past their text.
constexpr size_t LINE_LONGEST = 64 + 128 + static_cast<size_t>(MULT_COUNT) * (3 + 1 + 12 + 12);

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
KV_HOT_STATE Printer printer;

void flush() {
    if (printer.used > 0) out_bytes(CH_RESULT, printer.text, printer.used);
    printer.used = 0;
}

// Room for one more line.
char* reserve() {
    if (printer.used + LINE_LONGEST > OUT_SIZE) flush();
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
    for (int c = 0; c < column_count(rec); ++c) {
        Factor& f = printer.factor[c];
        const char* name = net.name[column_branch(rec, c)];
        f.once_length = static_cast<uint8_t>(std::snprintf(f.once, sizeof f.once, "%s %s   ", times, name));
        f.power_length = static_cast<uint8_t>(std::snprintf(f.power, sizeof f.power, "%s %s^", times, name));
    }
}

// The factor text of one column with multiplicity m, appended at p.
char* put_multiplicity(char* p, int column, int m) {
    if (m <= 0) return p;
    const Factor& f = printer.factor[column];
    if (m == 1) return put_factor(p, f.once, f.once_length);
    p = put_factor(p, f.power, f.power_length);
    return put_power(p, m);
}

// The text of every bit pattern of a piece of several columns.
constexpr int PIECE_TEXT = PIECE_COLUMNS * 28 + 16;
struct PieceText {
    uint8_t length[1 << PIECE_COLUMNS];
    char text[1 << PIECE_COLUMNS][PIECE_TEXT];
};

struct GroupLayout {
    PieceText piece[MULT_COUNT];
    char value_text[40];  // the latest value printed, and its text (at most 24 characters)
    double value;
    int value_length;
};
KV_HOT_STATE GroupLayout layout;

// Groups with fewer rows print column by column.
constexpr int32_t RUN_THRESHOLD = 64;

template <class Rows>
void prepare_pieces(const Rows& rows) {
    for (int i = 0; i < rows.pieces(); ++i) {
        const FactorPiece piece = rows.piece(i);
        if (piece.length < 2) continue;
        PieceText& pt = layout.piece[i];
        for (int pattern = 0; pattern < (1 << piece.length); ++pattern) {
            char* p = pt.text[pattern];
            for (int c = 0; c < piece.length; ++c) {
                const int bit = (pattern >> (piece.length - 1 - c)) & 1;
                p = put_multiplicity(p, piece.column[c], piece.base[c] + piece.dir[c] * bit);
            }
            pt.length[pattern] = static_cast<uint8_t>(p - pt.text[pattern]);
        }
    }
}

// The lines of the shown rows of one group.
template <class Rows>
void print_rows(const Rows& rows, bool rational) {
    prepare_pieces(rows);
    layout.value_length = -1;
    const int pieces = rows.pieces();
    constexpr int32_t AHEAD = 16;
    for (int32_t j = 0; j < rows.size(); ++j) {
        rows.prefetch(j + AHEAD);
        const double value = rows.value(j);
        if (!shown(value)) continue;
        const typename Rows::Row row = rows.row(j);
        char* p = reserve();
        char* const start = p;
        p = put_chars(p, "         ", 9);
        if (rational && value > 0.0) *p++ = '+';
        // Terms of a group mostly share their value: its text is kept.
        if (layout.value_length < 0 || value != layout.value) {
            layout.value = value;
            layout.value_length = static_cast<int>(put_value(layout.value_text, value) - layout.value_text);
        }
        std::memcpy(p, layout.value_text, 32);
        p += layout.value_length;
        for (int i = 0; i < pieces; ++i) {
            if (rows.piece_length(i) < 2) {
                p = put_multiplicity(p, rows.piece_column(i), rows.mult(row, i));
                continue;
            }
            const unsigned pattern = rows.pattern(row, i);
            const char* text = layout.piece[i].text[pattern];
            const size_t length = layout.piece[i].length[pattern];
            // Fixed-size copies: the texts are short and their arrays long enough.
            std::memcpy(p, text, 32);
            if (length > 32) {
                std::memcpy(p + 32, text + 32, 32);
                if (length > 64) std::memcpy(p + 64, text + 64, 64);
            }
            p += length;
        }
        *p++ = '\n';
        printer.used += static_cast<size_t>(p - start);
    }
}

// Packs the shown rows of records into a term list: each column's symbol is
// entered when a term first uses it.
struct Collector {
    const TermRecord& rec;
    ResultTerms& into;
    int symbol_of_column[MULT_COUNT];
    bool column_of_symbol[MULT_COUNT];  // a column already gave this symbol
    bool shared_names = false;          // two columns have one name

    Collector(const TermRecord& r, ResultTerms& t) : rec(r), into(t) {
        for (int& s : symbol_of_column) s = -1;
        for (bool& c : column_of_symbol) c = false;
    }

    uint8_t symbol(int column) {
        if (symbol_of_column[column] < 0) {
            const int s = into.symbol(net.name[column_branch(rec, column)]);
            shared_names = shared_names || column_of_symbol[s];
            column_of_symbol[s] = true;
            symbol_of_column[column] = s;
        }
        return static_cast<uint8_t>(symbol_of_column[column]);
    }

    // The factors of every bit pattern of a piece of several columns (by
    // column: a symbol is entered only when a term uses it).
    struct PieceFactors {
        uint8_t count[1 << PIECE_COLUMNS];
        uint8_t column[1 << PIECE_COLUMNS][PIECE_COLUMNS];
        uint8_t exponent[1 << PIECE_COLUMNS][PIECE_COLUMNS];
    };
    PieceFactors piece_factors[MULT_COUNT];

    // The shown rows of one group, in print order.
    template <class Rows>
    void rows(const Rows& rows, int power) {
        const int pieces = rows.pieces();
        for (int i = 0; i < pieces; ++i) {
            const FactorPiece& piece = rows.piece(i);
            if (piece.length < 2) continue;
            PieceFactors& pf = piece_factors[i];
            for (int pattern = 0; pattern < (1 << piece.length); ++pattern) {
                int n = 0;
                for (int c = 0; c < piece.length; ++c) {
                    const int bit = (pattern >> (piece.length - 1 - c)) & 1;
                    const int m = piece.base[c] + piece.dir[c] * bit;
                    if (m <= 0) continue;
                    pf.column[pattern][n] = piece.column[c];
                    pf.exponent[pattern][n] = static_cast<uint8_t>(m);
                    ++n;
                }
                pf.count[pattern] = static_cast<uint8_t>(n);
            }
        }
        // Rows mostly differ from the row before only in their last pieces:
        // the factors of the leading pieces that did not change are kept.
        int value_of_piece[MULT_COUNT];
        int factors_before[MULT_COUNT + 1];  // factors of the pieces before piece i
        bool first = true;
        constexpr int32_t AHEAD = 16;
        for (int32_t j = 0; j < rows.size(); ++j) {
            rows.prefetch(j + AHEAD);
            const double value = rows.value(j);
            if (!shown(value)) continue;
            const typename Rows::Row row = rows.row(j);
            int i = 0;
            if (!first)
                while (i < pieces &&
                       value_of_piece[i] ==
                           (rows.piece_length(i) < 2 ? rows.mult(row, i) : static_cast<int>(rows.pattern(row, i))))
                    ++i;
            first = false;
            if (i == 0) factors_before[0] = 0;
            const int same = factors_before[i];
            int n = same;
            for (; i < pieces; ++i) {
                factors_before[i] = n;
                if (rows.piece_length(i) < 2) {
                    const int m = rows.mult(row, i);
                    value_of_piece[i] = m;
                    if (m <= 0) continue;
                    symbols_[n] = symbol(rows.piece_column(i));
                    exponents_[n] = static_cast<uint8_t>(m);
                    ++n;
                    continue;
                }
                const unsigned pattern = rows.pattern(row, i);
                value_of_piece[i] = static_cast<int>(pattern);
                const PieceFactors& pf = piece_factors[i];
                for (int k = 0; k < pf.count[pattern]; ++k) {
                    symbols_[n] = symbol(pf.column[pattern][k]);
                    exponents_[n] = pf.exponent[pattern][k];
                    ++n;
                }
            }
            factors_before[pieces] = n;
            into.add(power, value, symbols_, exponents_, n, same);
        }
    }

    // The factors of the latest row added.
    uint8_t symbols_[ResultFactors::CAPACITY];
    uint8_t exponents_[ResultFactors::CAPACITY];
};

// Prints each group (or collects it as data): the header, if any value is
// shown, and the lines of the shown values.
class PolySink final : public GroupSink {
public:
    PolySink(bool rational, Collector* collecting) : rational_(rational), collecting_(collecting) {}
    bool group(int k, const DerivedRows& rows) override { return show(k, rows); }
    bool group(int k, const ExplicitRows& rows) override { return show(k, rows); }

private:
    template <class Rows>
    bool show(int k, const Rows& rows) {
        bool any = false;
        for (int32_t j = 0; j < rows.size() && !any; ++j) any = shown(rows.value(j));
        if (!any) return false;
        const int power = static_cast<int>(static_cast<int64_t>(k) - cancellation.lowest_power);
        if (collecting_) {
            collecting_->rows(rows, power);
            return true;
        }
        char header[48];
        std::snprintf(header, sizeof header, rational_ ? "\n + s^%-2d * (\n" : "\n + s^%-2d (\n", power);
        put(header);
        print_rows(rows, rational_);
        put("        )");
        return true;
    }
    bool rational_;
    Collector* collecting_;
};

}  // namespace

void collect_poly(const TermRecord& rec, ResultPolynomial& into) {
    into.terms.clear();
    Collector collector(rec, into.terms);
    PolySink sink(false, &collector);
    visit_groups(rec, sink, RUN_THRESHOLD);
    // The final combination leaves no two terms of a group alike
    // (terms/working.h): with one name to a column their factors differ.
    into.terms.set_distinct(!collector.shared_names);
}

void print_poly(const TermRecord& rec) {
    if (traced(DEBUG_2048)) {
        out(CH_TRACE, "expression printing suppressed\n");
        return;
    }
    const bool rational = traced(POLYNOMIAL_PRINT);
    prepare_factors(rec, rational);
    PolySink sink(rational, nullptr);
    if (visit_groups(rec, sink, RUN_THRESHOLD) == 0) put("\n        0");
    put("\n");
    flush();
}
