// Diagnostics of the front end: their composition from a table, their printed form and the
// nearest-word search of the hints.
#include "readers/diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>

namespace {

// The variant's held type picks the form, and digits matters only for a double; text and integers
// ignore it. A list is joined with ", ", and an empty list gives an empty string.
std::string arg_text(const DiagArg& a, int digits) {
    if (const std::string* s = std::get_if<std::string>(&a.value)) return *s;
    if (const long long* i = std::get_if<long long>(&a.value)) return std::to_string(*i);
    if (const double* d = std::get_if<double>(&a.value)) {
        char text[64];
        // Zero digits means no precision was given, so %g falls back to six: 1234567.0 prints as
        // 1.23457e+06, but as 1.23e+06 with 3 digits.
        if (digits > 0)
            std::snprintf(text, sizeof text, "%.*g", digits, *d);
        else
            std::snprintf(text, sizeof text, "%g", *d);
        return text;
    }
    std::string list;
    if (const auto* items = std::get_if<std::vector<std::string>>(&a.value))
        for (const std::string& item : *items) list += (list.empty() ? "" : ", ") + item;
    return list;
}

}  // namespace

std::string diag_fill(const char* format, const std::vector<DiagArg>& args) {
    std::string text;
    for (size_t i = 0; format[i]; ++i) {
        // A brace opens a placeholder only when a digit follows; any other brace is copied as
        // plain text.
        if (format[i] != '{' || format[i + 1] < '0' || format[i + 1] > '9') {
            text += format[i];
            continue;
        }
        // Arguments count from 1. For "{2:.3g}" n becomes 2 and digits 3: after the colon only
        // digits are kept, the rest is skipped. The scan stops on the closing brace, which the
        // outer loop's increment then steps over.
        size_t n = 0;
        ++i;
        while (format[i] >= '0' && format[i] <= '9') n = 10 * n + static_cast<size_t>(format[i++] - '0');
        int digits = 0;
        if (format[i] == ':')
            while (format[++i] != '}')
                if (format[i] >= '0' && format[i] <= '9') digits = 10 * digits + (format[i] - '0');
        // The compiler has checked that every placeholder has its argument.
        if (n >= 1 && n <= args.size()) text += arg_text(args[n - 1], digits);
    }
    return text;
}

Diagnostic diag_compose(const DiagTable& table, DiagCode code, DiagPhrase hint, const std::string& file, int line,
                        int column, std::vector<DiagArg> args) {
    // The caller's DiagFor has found the code and the hint in the table as it compiled.
    const DiagRow* row = table.row(code);
    // args is moved into the diagnostic here, so the message and hint below must be filled from
    // d.args. A code without a row yields an error with empty message and hint.
    Diagnostic d{code, row ? row->severity : SEVERITY_ERROR, file, line, column, std::move(args), "", ""};
    const char* hint_format = !row ? nullptr : hint == DP_ROW ? row->hint : table.phrase(hint);
    if (row) d.message = diag_fill(row->message, d.args);
    if (hint_format) d.hint = diag_fill(hint_format, d.args);
    return d;
}

const char* severity_word(Severity s) {
    switch (s) {
    case SEVERITY_ERROR: return "error";
    case SEVERITY_WARNING: return "warning";
    case SEVERITY_NOTE: return "note";
    }
    return "note";
}

std::string format_diagnostic(const Diagnostic& d) {
    std::string text = d.file;
    // The column is printed only after a line number, since alone it would read as a line.
    if (d.line > 0) {
        text += ':';
        text += std::to_string(d.line);
        if (d.column > 0) {
            text += ':';
            text += std::to_string(d.column);
        }
    }
    text += ": ";
    text += severity_word(d.severity);
    text += ": " + d.message + "\n";
    if (!d.hint.empty()) text += "    hint: " + d.hint + "\n";
    return text;
}

std::string lower_case(const std::string& s) {
    std::string l = s;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

// Levenshtein distance ignoring case, kept in one row: "Cat" and "cut" are 1 apart.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::string x = lower_case(a), y = lower_case(b);
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            // Saves the previous row's value before it is overwritten; it is the diagonal for the
            // next column.
            size_t above = row[j];
            size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[y.size()];
}

std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates, size_t max_distance) {
    std::string best;
    // One past the limit, so the strict comparison below still accepts max_distance itself. On a
    // tie the earlier candidate stays; with no match the result is empty.
    size_t best_distance = max_distance + 1;
    for (const std::string& c : candidates) {
        size_t d = edit_distance(word, c);
        // For example, "r" and "c" are 1 apart, as much as their length, so neither suggests the
        // other.
        if (d >= word.size() || d >= c.size()) continue;  // nothing in common worth suggesting
        if (d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
    return best;
}

std::string text_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass consumes its argument list, so it gets a copy and the original remains
    // for the real write.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        // The extra byte holds the terminator vsnprintf writes; the second resize drops it.
        s.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(s.data(), s.size(), format, args);
        s.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return s;
}
