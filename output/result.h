// Results as data: one printed two-port parameter as a value that renderers
// other than the classic printer read.
//
// A result is exactly what the classic layout prints: after unit correction,
// cancellation of common factors, literal evaluation and combination, the
// numerator and the denominator are lists of terms, each a power of s (as
// printed, the lowest power of the pair at 0), a value (the signed integer
// coefficient, or the number that numeric values made of it) and the symbols
// that remain with their exponents. Terms come in print order: ascending
// power, then the order the printer lists them in. Terms whose value is 0
// are not listed (the printer does not show them); an empty list is the
// zero polynomial.
//
// The classic printer never builds these values: they are collected only
// when the front end asks for them, so filter mode pays nothing.
//
// A result may hold millions of terms, so a term list is kept packed: its
// symbols once in a table, each term as the factors it does not share with
// the term before it (symbol index and exponent, a byte each) and its value
// in one byte when it is a small integer. Reading gives each term decoded,
// one at a time:
//
//   for (const ResultTerm& t : result.numerator.terms)
//       for (const ResultFactor& f : t.factors) use(t.power, t.coef, f.symbol, f.exponent);
//
// A copy of a term list shares its storage until either copy is changed, so
// that a finished form equal to its source costs nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/limits.h"

// One factor of a term as read.
struct ResultFactor {
    const std::string& symbol;  // element name as in the netlist ("r1", "Y0", "Z0")
    int exponent;               // >= 1
    int index;                  // the symbol's place in its term list's table
};

// The factors of one term, in the printer's column order.
class ResultFactors {
public:
    static constexpr int CAPACITY = MULT_COUNT;

    // Only the first size() entries are ever read: the arrays start unset.
    ResultFactors() {}

    size_t size() const { return static_cast<size_t>(count_); }
    bool empty() const { return count_ == 0; }
    ResultFactor operator[](size_t k) const { return {(*names_)[symbol_[k]], exponent_[k], symbol_[k]}; }
    int index(size_t k) const { return symbol_[k]; }
    int exponent(size_t k) const { return exponent_[k]; }

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ResultFactor;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ResultFactor;

        iterator(const ResultFactors* f, size_t k) : f_(f), k_(k) {}
        ResultFactor operator*() const { return (*f_)[k_]; }
        iterator& operator++() {
            ++k_;
            return *this;
        }
        bool operator==(const iterator& o) const { return k_ == o.k_; }
        bool operator!=(const iterator& o) const { return k_ != o.k_; }

    private:
        const ResultFactors* f_;
        size_t k_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

private:
    friend class ResultTerms;
    const std::vector<std::string>* names_ = nullptr;
    int count_ = 0;
    uint8_t symbol_[CAPACITY];
    uint8_t exponent_[CAPACITY];
};

// One term as read.
struct ResultTerm {
    int power;              // power of s, >= 0
    double coef;            // signed value of the term
    ResultFactors factors;  // in the printer's column order
};

// The terms of one polynomial, packed; see the header.
class ResultTerms {
    struct Data;

public:
    size_t size() const;
    bool empty() const { return size() == 0; }

    // Reads the terms in order, each decoded in the iterator.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ResultTerm;
        using difference_type = std::ptrdiff_t;
        using pointer = const ResultTerm*;
        using reference = const ResultTerm&;

        iterator() = default;
        const ResultTerm& operator*() const { return term_; }
        const ResultTerm* operator->() const { return &term_; }
        iterator& operator++();
        bool operator==(const iterator& o) const { return index_ == o.index_; }
        bool operator!=(const iterator& o) const { return index_ != o.index_; }
        // Position of the current term in the list.
        size_t index() const { return index_; }
        // How many leading factors the current term has in common with the
        // one this iterator read before it (0 for the first it read).
        int shared() const { return shared_; }

    private:
        friend class ResultTerms;
        void decode();
        const Data* data_ = nullptr;
        size_t index_ = 0;
        size_t chunk_ = 0;
        size_t offset_ = 0;
        size_t group_ = 0;
        int shared_ = 0;
        ResultTerm term_{0, 0.0, ResultFactors()};
    };
    iterator begin() const { return at(0); }
    iterator end() const;
    // Term i, decoded from the nearest term stored whole (at most 63 before it).
    ResultTerm operator[](size_t i) const { return *at(i); }
    ResultTerm front() const { return *at(0); }
    // An iterator at term i.
    iterator at(size_t i) const;

    // The names that factors refer to, by index. Every name is entered when a
    // term first uses it, so that the table lists them in order of first
    // appearance.
    const std::vector<std::string>& symbols() const;
    // The index of a name, entered when new: give it to the term added next.
    int symbol(const std::string& name);

    // Appends a term (coef not 0): count factors as symbol indices and
    // exponents (1 .. 255), at most ResultFactors::CAPACITY. A caller that
    // knows the first `same` factors to be those of the term added before
    // says so, and they are not compared again.
    void add(int power, double coef, const uint8_t* symbols, const uint8_t* exponents, int count, int same = 0);
    // Appends a term with factors by name.
    void add(int power, double coef, std::initializer_list<std::pair<std::string, int>> factors);
    void clear() { data_.reset(); }

    // Runs of terms of one power, in order.
    size_t group_count() const;
    int group_power(size_t g) const;
    size_t group_begin(size_t g) const;  // the index of its first term
    size_t group_end(size_t g) const;

    // Set by the producer when no two terms of one power have the same
    // factors (as sets of symbol and exponent) and no term names a symbol
    // twice: adding like terms up then leaves the list as it is.
    bool distinct() const;
    void set_distinct(bool distinct);

private:
    Data& writable();
    std::shared_ptr<Data> data_;
};

struct ResultPolynomial {
    ResultTerms terms;
};

// Scattering reference modes, as the n entry sets them.
enum ReferenceMode { REFERENCE_NONE = -1, REFERENCE_Y0 = 0, REFERENCE_Z0 = 1, REFERENCE_UNITY = 2 };

struct Result {
    std::string name;        // "z21", "s11", "A", "b" (primary spelling of the catalogue)
    std::string letter;      // the header's letter: "z", "s", "A", ...
    std::string header;      // the classic header line without its leading blank,
                             // "z( 2, 0; 1, 0) = v( 2, 0)/i( 1, 0) for i( 2, 0)=0"
    std::string definition;  // compact: "v(2,0)/i(1,0) for i(2,0)=0", "s(2,0;1,0) for Y0 normalization"
    bool scattering;         // an s or F parameter
    int reference_mode;      // ReferenceMode; REFERENCE_NONE for ordinary parameters
    bool complete;           // false when memory ran out and nothing was printed for it
    ResultPolynomial numerator;
    ResultPolynomial denominator;
    std::vector<std::string> references;  // scattering: the reference of port 1 and of port 2 as
                                          // written ("Y0", "Z0", "1", a normalizing network
                                          // "n1(7,18)"); empty: both as reference_mode says
};
