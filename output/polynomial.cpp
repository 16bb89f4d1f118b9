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
#include <new>
#include <optional>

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

// The rows of a group are read once, and each row's pieces handed in turn to
// the writers that want them: the text of the classic layout (TextLines) and
// the packed term list of results as data (Collector). A piece's key is the
// multiplicity of a one-column piece or the bit pattern of a longer one.

// The lines of the shown rows of one group.
class TextLines {
public:
    explicit TextLines(bool rational) : rational_(rational) {}
    bool rational() const { return rational_; }

    template <class Rows>
    void begin(const Rows& rows) {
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
        layout.value_length = -1;
    }

    // The line of a row is written at a position the caller keeps in a
    // local: a pointer member would be reloaded after every store of text.
    char* row(double value) const {
        char* p = put_chars(reserve(), "         ", 9);
        if (rational_ && value > 0.0) *p++ = '+';
        // Terms of a group mostly share their value: its text is kept.
        if (layout.value_length < 0 || value != layout.value) {
            layout.value = value;
            layout.value_length = static_cast<int>(put_value(layout.value_text, value) - layout.value_text);
        }
        std::memcpy(p, layout.value_text, 32);
        return p + layout.value_length;
    }

    static char* column(char* p, int column, int m) { return put_multiplicity(p, column, m); }

    static char* piece(char* p, int i, unsigned pattern) {
        const char* text = layout.piece[i].text[pattern];
        const size_t length = layout.piece[i].length[pattern];
        // Fixed-size copies: the texts are short and their arrays long enough.
        std::memcpy(p, text, 32);
        if (length > 32) {
            std::memcpy(p + 32, text + 32, 32);
            if (length > 64) std::memcpy(p + 64, text + 64, 64);
        }
        return p + length;
    }

    static void row_end(char* p) {
        *p++ = '\n';
        printer.used = static_cast<size_t>(p - printer.text);
    }

private:
    bool rational_;
};

// Packs the shown rows of records into a term list: each column's symbol is
// entered when a term first uses it. Where the heap fails, collecting stops
// and failed() says so; the text goes on.
class Collector {
public:
    Collector(const TermRecord& rec, ResultTerms& into) : rec_(rec), into_(into) {
        for (int& s : symbol_of_column_) s = -1;
        for (bool& c : column_of_symbol_) c = false;
        factors_before_[0] = 0;
    }

    bool failed() const { return failed_; }
    bool shared_names() const { return shared_names_; }

    template <class Rows>
    void begin(const Rows& rows, int power) {
        power_ = power;
        first_ = true;
        pieces_ = rows.pieces();
        for (int i = 0; i < pieces_; ++i) {
            const FactorPiece& piece = rows.piece(i);
            if (piece.length < 2) continue;
            PieceFactors& pf = piece_factors_[i];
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
    }

    // Rows mostly differ from the row before only in their last pieces: the
    // factors of the leading pieces that did not change are kept, and the
    // term list told how many.
    void row(double value) {
        value_ = value;
        filling_ = first_;
        first_ = false;
        n_ = 0;
        same_ = 0;
    }

    void column(int i, int column, int m) {
        if (!start_piece(i, m) || m <= 0) return;
        symbols_[n_] = symbol(column);
        exponents_[n_] = static_cast<uint8_t>(m);
        ++n_;
    }

    void piece(int i, unsigned pattern) {
        if (!start_piece(i, static_cast<int>(pattern))) return;
        const PieceFactors& pf = piece_factors_[i];
        int n = n_;  // a local: the byte stores below could alias a member
        for (int k = 0; k < pf.count[pattern]; ++k) {
            symbols_[n] = symbol(pf.column[pattern][k]);
            exponents_[n] = pf.exponent[pattern][k];
            ++n;
        }
        n_ = n;
    }

    void row_end() {
        if (!filling_) n_ = same_ = factors_before_[pieces_];
        factors_before_[pieces_] = n_;
        if (failed_) return;
        try {
            into_.add(power_, value_, symbols_, exponents_, n_, same_);
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }

private:
    // Whether piece i's factors are to be written: false while the row
    // still equals the row before.
    bool start_piece(int i, int key) {
        if (!filling_) {
            if (key_of_piece_[i] == key) return false;
            filling_ = true;
            n_ = same_ = factors_before_[i];
        }
        factors_before_[i] = n_;
        key_of_piece_[i] = key;
        return true;
    }

    uint8_t symbol(int column) {
        if (symbol_of_column_[column] < 0) {
            int s = 0;
            try {
                s = into_.symbol(net.name[column_branch(rec_, column)]);
            } catch (const std::bad_alloc&) {
                failed_ = true;
                return 0;
            }
            shared_names_ = shared_names_ || column_of_symbol_[s];
            column_of_symbol_[s] = true;
            symbol_of_column_[column] = s;
        }
        return static_cast<uint8_t>(symbol_of_column_[column]);
    }

    // The factors of every bit pattern of a piece of several columns (by
    // column: a symbol is entered only when a term uses it).
    struct PieceFactors {
        uint8_t count[1 << PIECE_COLUMNS];
        uint8_t column[1 << PIECE_COLUMNS][PIECE_COLUMNS];
        uint8_t exponent[1 << PIECE_COLUMNS][PIECE_COLUMNS];
    };

    const TermRecord& rec_;
    ResultTerms& into_;
    int symbol_of_column_[MULT_COUNT];
    bool column_of_symbol_[MULT_COUNT];  // a column already gave this symbol
    bool shared_names_ = false;          // two columns have one name
    bool failed_ = false;
    PieceFactors piece_factors_[MULT_COUNT];
    int key_of_piece_[MULT_COUNT];
    int factors_before_[MULT_COUNT + 1];  // factors of the pieces before piece i
    int pieces_ = 0;
    int power_ = 0;
    double value_ = 0.0;
    bool first_ = true;
    bool filling_ = true;
    int n_ = 0;
    int same_ = 0;
    // The factors of the latest row.
    uint8_t symbols_[ResultFactors::CAPACITY];
    uint8_t exponents_[ResultFactors::CAPACITY];
};

// Reads the shown rows of one group once, for the text, the data or both.
template <bool TEXT, bool DATA, class Rows>
void emit_rows(const Rows& rows, TextLines* text, Collector* data, int power) {
    if constexpr (TEXT) text->begin(rows);
    if constexpr (DATA) data->begin(rows, power);
    const int pieces = rows.pieces();
    constexpr int32_t AHEAD = 16;
    for (int32_t j = 0; j < rows.size(); ++j) {
        rows.prefetch(j + AHEAD);
        const double value = rows.value(j);
        if (!shown(value)) continue;
        const typename Rows::Row row = rows.row(j);
        char* p = nullptr;
        if constexpr (TEXT) p = text->row(value);
        if constexpr (DATA) data->row(value);
        for (int i = 0; i < pieces; ++i) {
            if (rows.piece_length(i) < 2) {
                const int m = rows.mult(row, i);
                if constexpr (TEXT) p = TextLines::column(p, rows.piece_column(i), m);
                if constexpr (DATA) data->column(i, rows.piece_column(i), m);
                continue;
            }
            const unsigned pattern = rows.pattern(row, i);
            if constexpr (TEXT) p = TextLines::piece(p, i, pattern);
            if constexpr (DATA) data->piece(i, pattern);
        }
        if constexpr (TEXT) TextLines::row_end(p);
        if constexpr (DATA) data->row_end();
    }
}

// Prints each group and/or collects it as data: the header, if any value is
// shown, and the lines of the shown values.
class PolySink final : public GroupSink {
public:
    PolySink(TextLines* text, Collector* data) : text_(text), data_(data) {}
    bool group(int k, const DerivedRows& rows) override { return show(k, rows); }
    bool group(int k, const ExplicitRows& rows) override { return show(k, rows); }

private:
    template <class Rows>
    bool show(int k, const Rows& rows) {
        bool any = false;
        for (int32_t j = 0; j < rows.size() && !any; ++j) any = shown(rows.value(j));
        if (!any) return false;
        const int power = static_cast<int>(static_cast<int64_t>(k) - cancellation.lowest_power);
        if (!text_) {
            emit_rows<false, true>(rows, text_, data_, power);
            return true;
        }
        char header[48];
        std::snprintf(header, sizeof header, text_->rational() ? "\n + s^%-2d * (\n" : "\n + s^%-2d (\n", power);
        put(header);
        if (data_)
            emit_rows<true, true>(rows, text_, data_, power);
        else
            emit_rows<true, false>(rows, text_, data_, power);
        put("        )");
        return true;
    }
    TextLines* text_;
    Collector* data_;
};

}  // namespace

bool emit_poly(const TermRecord& rec, bool print, ResultPolynomial* into) {
    std::optional<Collector> data;
    if (into) {
        into->terms.clear();
        data.emplace(rec, into->terms);
    }
    if (print && traced(DEBUG_2048)) {
        out(CH_TRACE, "expression printing suppressed\n");
        print = false;
    }
    std::optional<TextLines> text;
    if (print) {
        const bool rational = traced(POLYNOMIAL_PRINT);
        prepare_factors(rec, rational);
        text.emplace(rational);
    }
    if (text || data) {
        PolySink sink(text ? &*text : nullptr, data ? &*data : nullptr);
        const int shown_groups = visit_groups(rec, sink, RUN_THRESHOLD);
        if (text) {
            if (shown_groups == 0) put("\n        0");
            put("\n");
            flush();
        }
    }
    if (!data) return true;
    if (data->failed()) {
        into->terms.clear();
        return false;
    }
    // The final combination leaves no two terms of a group alike
    // (terms/working.h): with one name to a column their factors differ.
    try {
        into->terms.set_distinct(!data->shared_names());
    } catch (const std::bad_alloc&) {
        into->terms.clear();
        return false;
    }
    return true;
}

void print_poly(const TermRecord& rec) { emit_poly(rec, true, nullptr); }
