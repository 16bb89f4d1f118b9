// Diagnostics of the front end: what they are as data, their wording, their
// printed form and the nearest-word search of the hints.
//
// A diagnostic prints as "FILE:LINE:COL: severity: message" (or "FILE:
// severity: message" when it concerns the whole netlist), followed by
// "    hint: ..." on its own line when it has a hint.
//
// Each front-end layer words its diagnostics in a table of its own
// (readers/messages.h, report/messages.h, cli/messages.h): one row per code
// (readers/diagnostic_codes.h) with its severity, its message and its hint.
// A check names the code and passes the arguments; the text is composed
// from the row. Callers act on the code, never on the words.
//
// The formats are positional: {1}, {2}, ... stand for the arguments in the
// order given, each as many times as wanted (in the message and in the
// hint); {N:.P} prints a real argument with P significant digits (printf's
// %.Pg; a real argument is otherwise printed as %g prints it). A
// brace not followed by a digit is text ("{expression}"). Positional rather
// than printf formats because the arguments are kept, as data, on the
// diagnostic, and one argument often appears in both message and hint; the
// compiler still checks each check site against its row: a placeholder with
// no argument, or digits asked of an argument that is not a real number,
// does not compile.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "readers/diagnostic_codes.h"

enum Severity { SEVERITY_ERROR = 0, SEVERITY_WARNING = 1, SEVERITY_NOTE = 2 };

// One argument of a diagnostic: a text (a name, a token as written), an
// integer, a real number, or a list of symbols (printed joined by ", ").
struct DiagArg {
    using Value = std::variant<std::string, long long, double, std::vector<std::string>>;
    Value value;

    DiagArg(const std::string& s) : value(s) {}
    DiagArg(const char* s) : value(std::string(s)) {}
    DiagArg(int i) : value(static_cast<long long>(i)) {}
    DiagArg(long i) : value(static_cast<long long>(i)) {}
    DiagArg(unsigned long i) : value(static_cast<long long>(i)) {}
    DiagArg(double d) : value(d) {}
    DiagArg(const std::vector<std::string>& list) : value(list) {}

    // Copies build the alternative in place: where that runs out of memory
    // nothing was constructed. (The library's own copy constructs the
    // alternative into a storage it then destroys without a valid index.)
    DiagArg(const DiagArg& o) : value(copy_of(o.value)) {}
    DiagArg(DiagArg&&) noexcept = default;
    DiagArg& operator=(const DiagArg& o) {
        if (this != &o) value = copy_of(o.value);
        return *this;
    }
    DiagArg& operator=(DiagArg&&) noexcept = default;

private:
    static Value copy_of(const Value& v) {
        if (const auto* t = std::get_if<0>(&v)) return Value(std::in_place_index<0>, *t);
        if (const auto* i = std::get_if<1>(&v)) return Value(std::in_place_index<1>, *i);
        if (const auto* d = std::get_if<2>(&v)) return Value(std::in_place_index<2>, *d);
        if (const auto* l = std::get_if<3>(&v)) return Value(std::in_place_index<3>, *l);
        return Value(std::in_place_index<0>);
    }
};

// One diagnostic: "FILE:LINE:COL: error|warning|note: message", then the hint
// on its own line when there is one. line and column count from 1; 0 when the
// diagnostic concerns the whole netlist.
struct Diagnostic {
    DiagCode code;
    Severity severity;
    std::string file;
    int line;
    int column;
    std::vector<DiagArg> args;  // what the diagnostic concerns, in the order of its row's placeholders
    std::string message;        // composed from the row and the arguments
    std::string hint;           // the same; empty: none
};

// The printed form, line end included.
std::string format_diagnostic(const Diagnostic& d);

// "error", "warning" or "note".
const char* severity_word(Severity s);

// ---- tables of wording ------------------------------------------------------------

struct DiagRow {
    DiagCode code;
    Severity severity;
    const char* message;
    const char* hint;  // "": none
};

// A phrase: a hint other than the row's, or a piece of wording that
// becomes an argument.
struct PhraseRow {
    DiagPhrase phrase;
    const char* text;
};

// One layer's table: its rows in the order of their codes, from first on;
// its phrases likewise.
struct DiagTable {
    const DiagRow* rows;
    size_t row_count;
    DiagCode first;
    const PhraseRow* phrases;
    size_t phrase_count;
    DiagPhrase first_phrase;

    constexpr bool has_row(DiagCode c) const {
        const long k = static_cast<long>(c) - static_cast<long>(first);
        return k >= 0 && static_cast<size_t>(k) < row_count && rows[k].code == c;
    }
    // The row of a code the table has. (No pointer is compared with null in
    // the compile-time checks: under the undefined-behaviour sanitizer such a
    // comparison is not a constant expression.)
    constexpr const DiagRow& row_of(DiagCode c) const {
        return rows[static_cast<size_t>(static_cast<long>(c) - static_cast<long>(first))];
    }
    constexpr const DiagRow* row(DiagCode c) const { return has_row(c) ? &row_of(c) : nullptr; }
    // DP_NONE (no hint) belongs to every table.
    constexpr bool has_phrase(DiagPhrase p) const {
        if (p == DP_NONE) return true;
        const long k = static_cast<long>(p) - static_cast<long>(first_phrase);
        return k >= 0 && static_cast<size_t>(k) < phrase_count && phrases[k].phrase == p;
    }
    constexpr const char* phrase(DiagPhrase p) const {
        if (!has_phrase(p)) return nullptr;
        if (p == DP_NONE) return "";
        return phrases[static_cast<size_t>(static_cast<long>(p) - static_cast<long>(first_phrase))].text;
    }
    // Whether every row and phrase stands at the place of its code.
    constexpr bool in_order() const {
        for (size_t k = 0; k < row_count; ++k)
            if (rows[k].code != static_cast<DiagCode>(static_cast<size_t>(first) + k)) return false;
        for (size_t k = 0; k < phrase_count; ++k)
            if (phrases[k].phrase != static_cast<DiagPhrase>(static_cast<size_t>(first_phrase) + k)) return false;
        return true;
    }
};

enum DiagArgKind { DIAG_TEXT, DIAG_INTEGER, DIAG_REAL, DIAG_LIST };

template <class A>
constexpr DiagArgKind diag_arg_kind() {
    using T = std::decay_t<A>;
    if constexpr (std::is_floating_point_v<T>)
        return DIAG_REAL;
    else if constexpr (std::is_integral_v<T>)
        return DIAG_INTEGER;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return DIAG_LIST;
    else
        return DIAG_TEXT;
}

// Checks a format against the kinds of the arguments given for it: every
// placeholder has its argument, and digits are asked of real numbers only.
// Fails to be a constant expression (so the call does not compile) when not.
constexpr void diag_check_format(const char* f, const DiagArgKind* kinds, size_t count) {
    for (size_t i = 0; f[i]; ++i) {
        if (f[i] != '{' || f[i + 1] < '0' || f[i + 1] > '9') continue;
        size_t n = 0;
        ++i;
        while (f[i] >= '0' && f[i] <= '9') n = 10 * n + static_cast<size_t>(f[i++] - '0');
        if (n == 0 || n > count) throw "a placeholder has no argument";
        if (f[i] == ':') {
            if (kinds[n - 1] != DIAG_REAL) throw "digits asked of an argument that is not a real number";
            if (f[++i] != '.') throw "digits are written {N:.P}";
            while (f[i + 1] >= '0' && f[i + 1] <= '9') ++i;
            ++i;
        }
        if (f[i] != '}') throw "a placeholder is not closed";
    }
}

// A phrase of table T, checked at compile time against arguments of types A.
template <const DiagTable& T, class... A>
struct PhraseFor {
    DiagPhrase phrase;
    consteval PhraseFor(DiagPhrase p) : phrase(p) {
        constexpr DiagArgKind kinds[] = {diag_arg_kind<A>()..., DIAG_TEXT};
        if (!T.has_phrase(p)) throw "the phrase is not in this layer's table";
        diag_check_format(T.phrase(p), kinds, sizeof...(A));
    }
};

// A code of table T (with its row's hint, or another phrase as the hint),
// checked at compile time against arguments of types A.
template <const DiagTable& T, class... A>
struct DiagFor {
    DiagCode code;
    DiagPhrase hint = DP_ROW;
    consteval DiagFor(DiagCode c) : code(c) { check(); }
    consteval DiagFor(DiagCode c, DiagPhrase h) : code(c), hint(h) { check(); }
    // The same code with a hint chosen as the program runs (each checked).
    constexpr DiagFor with(PhraseFor<T, A...> h) const {
        DiagFor d = *this;
        d.hint = h.phrase;
        return d;
    }

private:
    consteval void check() const {
        constexpr DiagArgKind kinds[] = {diag_arg_kind<A>()..., DIAG_TEXT};
        if (!T.has_row(code)) throw "the code is not in this layer's table";
        if (hint != DP_ROW && !T.has_phrase(hint)) throw "the hint is not in this layer's table";
        const DiagRow& r = T.row_of(code);
        diag_check_format(r.message, kinds, sizeof...(A));
        diag_check_format(hint == DP_ROW ? r.hint : T.phrase(hint), kinds, sizeof...(A));
    }
};

// A format filled with the arguments.
std::string diag_fill(const char* format, const std::vector<DiagArg>& args);

// The diagnostic of a code (checked by the caller's DiagFor), its text composed.
Diagnostic diag_compose(const DiagTable& table, DiagCode code, DiagPhrase hint, const std::string& file, int line,
                        int column, std::vector<DiagArg> args);

// The layer's wrappers: a checked code, its arguments in any form DiagArg takes.
template <const DiagTable& T, class... A>
Diagnostic diag_make(DiagFor<T, std::type_identity_t<A>...> code, const std::string& file, int line, int column,
                     const A&... a) {
    return diag_compose(T, code.code, code.hint, file, line, column, {DiagArg(a)...});
}
template <const DiagTable& T, class... A>
std::string diag_phrase(PhraseFor<T, std::type_identity_t<A>...> p, const A&... a) {
    return diag_fill(T.phrase(p.phrase), {DiagArg(a)...});
}

// ---- words --------------------------------------------------------------------------

// Levenshtein distance of two words, letters compared without case.
size_t edit_distance(const std::string& a, const std::string& b);

// The candidate nearest to word, or "" when none is within max_distance.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates, size_t max_distance);

// Lower-case copy (ASCII).
std::string lower_case(const std::string& s);

// printf-style formatting into a string.
std::string text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
