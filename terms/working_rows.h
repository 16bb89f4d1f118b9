// The rows of one group of a working record, as visit_groups hands them to
// a reader: per row its value and, piece by piece, its multiplicities.
// Inline, so that the printer's loop over millions of rows pays for no call.
#pragma once
#include <cstdint>

#include "terms/term_record.h"

// Rows of a group of a derived record: term numbers of the source formula
// record, read through the group's transform.
class DerivedRows {
public:
    DerivedRows(const TermRecord& rec, int k, const int32_t* list, int32_t n, bool runs);

    int32_t size() const { return n_; }
    int pieces() const { return pieces_; }
    const FactorPiece& piece(int i) const { return piece_[i]; }
    // What the reading of each row needs of piece i.
    int piece_length(int i) const { return read_[i].length; }
    int piece_column(int i) const { return read_[i].column; }

    // The value the row's term prints with (0.0 in a group literal
    // evaluation left out).
    double value(int32_t j) const {
        const int32_t t = list_[j];
        if (rec_.w.values == VALUES_EXPLICIT) return rec_.termvalue[t];
        if (!evaluated_) return 0.0;
        if (valued_) return derived_value(rec_, t, k_);
        const int32_t c = derived_coef(rec_, t);
        const int32_t signed_c = rec_.w.value_sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(c)) : c;
        return static_cast<double>(static_cast<int64_t>(signed_c) / static_cast<int64_t>(rec_.w.value_divisor));
    }
    // Asks for a row's key ahead of its use.
    void prefetch(int32_t j) const {
#if defined(__GNUC__)
        if (j < n_) __builtin_prefetch(formula_entry(src_, list_[j]));
#else
        (void)j;
#endif
    }

    struct Row {
        Key key;
    };
    Row row(int32_t j) const { return {formula_key(src_, list_[j])}; }
    // Multiplicity of a one-column piece; bit pattern of a longer one.
    int mult(const Row& r, int i) const {
        const Read& d = read_[i];
        if (d.width == 0) return d.base;
        return d.base + d.dir * static_cast<int>((r.key.w[d.word] >> d.shift) & ((uint64_t{1} << d.width) - 1));
    }
    unsigned pattern(const Row& r, int i) const {
        const Read& d = read_[i];
        return static_cast<unsigned>((r.key.w[d.word] >> d.shift) & ((uint64_t{1} << d.width) - 1));
    }

private:
    // Piece i as each row reads it, compact: one 16-byte entry per piece.
    struct Read {
        uint8_t word;
        uint8_t shift;  // lowest bit of the piece's field(s)
        uint8_t width;  // bits read; 0 for a column that does not vary
        uint8_t length;
        uint8_t column;  // the first column
        int32_t base;    // of the first column
        int32_t dir;
    };
    const TermRecord& rec_;
    const TermRecord& src_;
    int k_;
    const int32_t* list_;
    int32_t n_;
    bool evaluated_;
    bool valued_;
    int pieces_;
    FactorPiece piece_[MULT_COUNT];
    Read read_[MULT_COUNT];
};

// Rows of a group of an explicit record: one piece per column.
class ExplicitRows {
public:
    ExplicitRows(const TermRecord& rec, const int32_t* list, int32_t n) : rec_(rec), list_(list), n_(n) {}

    int32_t size() const { return n_; }
    int pieces() const { return rec_.w.column_count; }
    FactorPiece piece(int i) const { return {1, {static_cast<uint8_t>(i)}, {0}, {0}}; }
    int piece_length(int) const { return 1; }
    int piece_column(int i) const { return i; }
    double value(int32_t j) const { return rec_.termvalue[list_[j]]; }
    void prefetch(int32_t) const {}

    struct Row {
        const int8_t* m;
    };
    Row row(int32_t j) const { return {working_mult(rec_, list_[j])}; }
    int mult(const Row& r, int i) const { return r.m[i]; }
    unsigned pattern(const Row&, int) const { return 0; }

private:
    const TermRecord& rec_;
    const int32_t* list_;
    int32_t n_;
};

template <class F>
void for_each_nonzero_coef(const TermRecord& rec, F&& f) {
    visit_nonzero_coefs(
        rec, [](void* context, int32_t c) { (*static_cast<std::remove_reference_t<F>*>(context))(c); }, &f);
}
