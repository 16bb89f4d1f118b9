// Finished form of a result: the ratio as a reader wants it, with values
// substituted on request and pole-zero cancellations found.
//
// From a Result (the engine's numerator and denominator) the finished form is
//   - one ratio whose denominator's lowest-order term is positive;
//   - free of the powers of s and of each symbol common to every term;
//   - free of common numeric content: with integer coefficients only (the
//     engine's symbolic results), their gcd; otherwise the magnitude of the
//     denominator's lowest-order coefficient, which becomes 1;
//   - with each symbol that has a value replaced by it when values are asked
//     for; terms that then differ only in valued symbols are added up. The
//     result is that of exact decimal arithmetic on the values as written
//     (substitute.h), so a coefficient is the double nearest to its true
//     value and terms that cancel are gone, with no round-off digits left
//     to print;
//   - terms in ascending power of s, in the engine's order within a power.
// When every symbol has a value the ratio is also held as numbers, from which
// responses, poles and zeros are computed. Common factors of numerator and
// denominator are found from the roots of these numbers (or, when symbols
// lack values, from the roots at trial values of them): a note reports each,
// and with cancel the numbers (and a numeric finished form) lose them.
//
// Nothing is copied where nothing changes: without values to substitute, the
// finished ratio of a result whose engine form is already finished shares
// its terms (output/result.h), and finding the trial values' common factor
// reads each term once per trial, unless numerator or denominator has one
// power of s only (roots at 0 alone, which finishing divides out).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "report/numeric.h"
#include "report/report.h"

using ValueMap = std::map<std::string, double>;

// The report's finite values by name (the first of a name counts).
ValueMap finish_value_map(const NetlistReport& report);

struct FinishOptions {
    bool values = false;        // substitute every symbol that has a value
    bool cancel = false;        // cancel the factors found common numerically
    bool normalize_dc = false;  // gain * s^k * (1 + ...)/(1 + ...) for numeric results
    bool form = true;           // the finished ratio is wanted; without it numerator and denominator
                                // are left unfinished (substituted only) and there is no dc form
};

struct FinishedResult {
    const Result* source;        // name, definition, scattering data
    ResultPolynomial numerator;  // finished ratio, ascending powers of s
    ResultPolynomial denominator;
    bool symbolic;                     // a symbol remains in the finished ratio
    std::vector<std::string> missing;  // symbols of the result that have no value
    bool has_numbers;                  // every symbol has a value: numbers holds the ratio
    NumericRatio numbers;              // finished and, with cancel, cancelled
    bool dc_form;                      // normalize_dc applies (numeric, both polynomials non-zero):
    double gain;                       //   ratio = gain * s^s_power * (numerator / its lowest-order coefficient)
    int s_power;                       //           / (denominator / its lowest-order coefficient), powers from 0
    std::vector<Diagnostic> notes;     // about the result, without their place in a file (report/messages.h)
};

FinishedResult finish_result(const Result& result, const ValueMap& values, const FinishOptions& options);

// "(s + 1000)", "(s^2 + 2 s + 5)": the monic real factor of the given roots
// (a complex root stands for its conjugate too), for messages.
std::string finish_factor_text(const std::vector<std::complex<double>>& roots);
