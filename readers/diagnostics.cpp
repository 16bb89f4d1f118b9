// Diagnostics of the front end: their printed form and the nearest-word search of the hints.
#include "readers/diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>

Diagnostic make_diagnostic(Severity severity, const std::string& file, int line, int column, const std::string& message,
                           const std::string& hint) {
    return Diagnostic{severity, file, line, column, message, hint};
}

static const char* severity_word(Severity s) {
    switch (s) {
    case SEVERITY_ERROR: return "error";
    case SEVERITY_WARNING: return "warning";
    case SEVERITY_NOTE: return "note";
    }
    return "note";
}

std::string format_diagnostic(const Diagnostic& d) {
    std::string text = d.file;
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
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

size_t edit_distance(const std::string& a, const std::string& b) {
    std::string x = lower_case(a), y = lower_case(b);
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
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
    size_t best_distance = max_distance + 1;
    for (const std::string& c : candidates) {
        size_t d = edit_distance(word, c);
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
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        s.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(s.data(), s.size(), format, args);
        s.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return s;
}
