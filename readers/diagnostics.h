// Diagnostics of the front end: building, printing and suggesting.
//
// A diagnostic prints as "FILE:LINE:COL: severity: message" (or "FILE:
// severity: message" when it concerns the whole netlist), followed by
// "    hint: ..." on its own line when it has a hint.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

enum Severity { SEVERITY_ERROR = 0, SEVERITY_WARNING = 1, SEVERITY_NOTE = 2 };

// One diagnostic: "FILE:LINE:COL: error|warning|note: message", then the hint
// on its own line when there is one. line and column count from 1; 0 when the
// diagnostic concerns the whole netlist.
struct Diagnostic {
    Severity severity;
    std::string file;
    int line;
    int column;
    std::string message;
    std::string hint;  // empty: none
};

Diagnostic make_diagnostic(Severity severity, const std::string& file, int line, int column, const std::string& message,
                           const std::string& hint = "");

// The printed form, line end included.
std::string format_diagnostic(const Diagnostic& d);

// Levenshtein distance of two words, letters compared without case.
size_t edit_distance(const std::string& a, const std::string& b);

// The candidate nearest to word, or "" when none is within max_distance.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates, size_t max_distance);

// Lower-case copy (ASCII).
std::string lower_case(const std::string& s);

// printf-style formatting into a string.
std::string text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
