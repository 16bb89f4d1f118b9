// Wording of the report stage's diagnostics: one row per code (severity,
// message, hint) and the phrases they use, in the positional format of
// readers/diagnostics.h.
#pragma once
#include <iterator>

#include "readers/diagnostics.h"

namespace report_wording {

inline constexpr DiagRow rows[] = {
    // finished forms: {1} the result's name; {2} the shared factor, its degree or the symbols without a value
    {DC_REPORT_SHARED_FACTOR, SEVERITY_NOTE,
     "{1}: numerator and denominator share the factor {2} (pole-zero cancellation); cancel removes it", ""},
    {DC_REPORT_FACTOR_CANCELLED_NUMBERS, SEVERITY_NOTE,
     "{1}: numerator and denominator share the factor {2} (pole-zero cancellation); cancelled in the numbers, kept "
     "in the symbolic form",
     ""},
    {DC_REPORT_FACTOR_CANCELLED, SEVERITY_NOTE,
     "{1}: numerator and denominator share the factor {2} (pole-zero cancellation); cancelled", ""},
    {DC_REPORT_SYMBOLIC_FACTOR, SEVERITY_NOTE,
     "{1}: numerator and denominator share a factor of degree {2} in s at every trial value of the symbols without "
     "a value (pole-zero cancellation); it is not cancelled in the symbolic form",
     ""},
    {DC_REPORT_SYMBOLIC_FACTOR_CANCEL, SEVERITY_NOTE,
     "{1}: numerator and denominator share a factor of degree {2} in s at every trial value of the symbols without "
     "a value (pole-zero cancellation); it is not cancelled in the symbolic form: give every symbol a value to "
     "cancel it numerically",
     ""},
    {DC_REPORT_DC_NO_VALUES, SEVERITY_WARNING, "{1}: normalize dc needs numbers; no value for {2}; shown without it",
     ""},
    {DC_REPORT_DC_NOT_SUBSTITUTED, SEVERITY_WARNING,
     "{1}: normalize dc needs numbers; values are not substituted; shown without it", ""},
    // numbers and plots
    {DC_REPORT_CSV_NEEDS_FREQUENCIES, SEVERITY_ERROR,
     "the csv format lists numbers at frequencies: give --at or --sweep", ""},
    {DC_REPORT_NUMBERS_NEED_VALUES, SEVERITY_ERROR, "{1}: numbers need a value for every symbol; no value for {2}",
     "give each element a value (v in a native netlist, its value in a SPICE netlist)"},
    // {1}: why (the system's words, DP_REPORT_NOTHING_TO_PLOT or DP_REPORT_WRITE_FAILED)
    {DC_REPORT_PLOT_NOT_WRITTEN, SEVERITY_ERROR, "cannot write the plot: {1}", ""},
    // {1} the result's name; {2} its number of terms; {3} the most the latex format typesets
    {DC_REPORT_TOO_LARGE_TO_TYPESET, SEVERITY_WARNING,
     "{1}: {2} terms are too many to typeset (the latex format writes results of up to {3} terms); it says so in "
     "its place",
     "the expr, sympy and json formats hold every result whole"},
};

inline constexpr PhraseRow phrases[] = {
    {DP_REPORT_NOTHING_TO_PLOT, "no result has numbers to plot"},
    {DP_REPORT_WRITE_FAILED, "write failed"},
};

}  // namespace report_wording

inline constexpr DiagTable report_messages{
    report_wording::rows,    std::size(report_wording::rows),    READERS_DIAG_END,
    report_wording::phrases, std::size(report_wording::phrases), READERS_PHRASE_END};
static_assert(report_messages.in_order(), "one row per code, in the order of the codes");
static_assert(READERS_DIAG_END + std::size(report_wording::rows) == REPORT_DIAG_END,
              "a row for every code of the report stage");
static_assert(READERS_PHRASE_END + std::size(report_wording::phrases) == REPORT_PHRASE_END,
              "a row for every phrase of the report stage");

// A code of the report stage, checked against arguments of types A.
template <class... A>
using ReportCode = DiagFor<report_messages, std::type_identity_t<A>...>;
template <class... A>
using ReportPhrase = PhraseFor<report_messages, std::type_identity_t<A>...>;

template <class... A>
Diagnostic report_diagnostic(ReportCode<A...> code, const std::string& file, int line, int column, const A&... a) {
    return diag_make<report_messages, A...>(code, file, line, column, a...);
}
template <class... A>
std::string report_phrase(ReportPhrase<A...> phrase, const A&... a) {
    return diag_phrase<report_messages, A...>(phrase, a...);
}
