// SPICE values: numbers with engineering suffixes, and the expressions of
// .param lines and braces.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "readers/diagnostics.h"

// How a number with a suffix was read, for the warnings of values that read
// differently from how they look.
struct SpiceNumber {
    bool ok;  // a number was found at the start of the text
    double value;
    size_t length;  // characters of the number and its suffix and unit letters
    // A warning, without its place, when the value reads differently from
    // how it looks ("1M reads as 0.001"), with how to write what was meant.
    std::optional<Diagnostic> surprise;
};

// A number at the start of text: digits, point, exponent, then a scale
// suffix (f p n u m k meg g t mil, micro signs) and unit letters, which are
// ignored as SPICE ignores them ("10uF", "1kOhm").
SpiceNumber spice_number(const std::string& text);

// Looks up a parameter by its lower-case name; false when it is unknown.
using ParamLookup = std::function<bool(const std::string& name, double* value)>;

// Value of an expression: numbers with suffixes, parameters, + - * / ^ **,
// parentheses and the functions sqrt exp ln log log10 abs sin cos tan atan
// pow min max. *error is set (and NaN returned) when it cannot be evaluated:
// why, in the words of the readers' phrases (DP_EXPR_...).
double spice_expression(const std::string& text, const ParamLookup& lookup, std::string* error);
