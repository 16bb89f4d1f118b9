// SPICE values: numbers with engineering suffixes, and the expressions of
// .param lines and braces.
#pragma once
#include <functional>
#include <string>

// How a number with a suffix was read, for the warnings of values that read
// differently from how they look.
struct SpiceNumber {
    bool ok;  // a number was found at the start of the text
    double value;
    size_t length;         // characters of the number and its suffix and unit letters
    std::string surprise;  // empty, or what the reader should be told ("reads as 1 milli (1e-3)")
    std::string hint;      // how to write what was probably meant
};

// A number at the start of text: digits, point, exponent, then a scale
// suffix (f p n u m k meg g t mil, micro signs) and unit letters, which are
// ignored as SPICE ignores them ("10uF", "1kOhm").
SpiceNumber spice_number(const std::string& text);

// Looks up a parameter by its lower-case name; false when it is unknown.
using ParamLookup = std::function<bool(const std::string& name, double* value)>;

// Value of an expression: numbers with suffixes, parameters, + - * / ^ **,
// parentheses and the functions sqrt exp ln log log10 abs sin cos tan atan
// pow min max. *error is set (and NaN returned) when it cannot be evaluated.
double spice_expression(const std::string& text, const ParamLookup& lookup, std::string* error);
