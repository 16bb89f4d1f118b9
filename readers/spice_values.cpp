// SPICE values: numbers with engineering suffixes and a small expression evaluator.
#include "readers/spice_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "readers/diagnostics.h"
#include "readers/messages.h"

namespace {

// Takes ASCII digits only and needs no cast, whereas is_letter casts first because isalpha is
// undefined for a negative char.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Micro signs: U+00B5 and U+03BC in UTF-8, and the single byte 0xB5 of Latin-1.
size_t micro_sign(const std::string& t, size_t i) {
    // Reads past the end give 0, so the look at i + 1 needs no bounds check of its own. The result
    // is the sign's length in bytes, 0 when there is none, and callers use it both as a test and
    // as a step.
    auto at = [&](size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0u; };
    if (at(i) == 0xC2 && at(i + 1) == 0xB5) return 2;
    if (at(i) == 0xCE && at(i + 1) == 0xBC) return 2;
    if (at(i) == 0xB5) return 1;
    return 0;
}

// Number text for the messages: whole values below 1e15 are written out in full, so 1e6 gives
// 1000000 and not 1e+06; others get six significant digits.
std::string shortest(double v) {
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Scale suffixes, matched on the lower-cased rest of a number in this order
// (the three-letter ones before the letters they begin with).
struct ScaleSuffix {
    const char* text;
    double scale;
};
constexpr ScaleSuffix scale_suffixes[] = {{"meg", 1e6}, {"mil", 25.4e-6}, {"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9},
                                          {"u", 1e-6},  {"m", 1e-3},      {"k", 1e3},   {"g", 1e9},   {"t", 1e12}};

}  // namespace

// Reads a number from the start of t in steps: sign, mantissa, exponent, scale suffix, then a tail
// that doesn't count. For 10MEGohm the mantissa is 10, the suffix meg makes it 1e7, and ohm is
// skipped, with length 8. Text after the number is left to the caller, which finds it through
// length.
SpiceNumber spice_number(const std::string& t) {
    SpiceNumber n{false, 0.0, 0, std::nullopt};
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t mantissa_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    // No digit was read: empty text, a lone sign or a lone point. The result stays not ok with
    // length 0. Both .5 and 5. pass.
    if (i == mantissa_start || (i == mantissa_start + 1 && t[mantissa_start] == '.')) return n;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        // An e counts as an exponent only when a digit follows, after an optional sign. In 1e the
        // letter stays behind and is skipped as a unit letter, so the value is 1.
        if (j < t.size() && is_digit(t[j])) {
            while (j < t.size() && is_digit(t[j])) ++j;
            i = j;
        }
    }
    n.ok = true;
    n.value = std::strtod(t.substr(0, i).c_str(), nullptr);
    // Kept without its suffix, since the notes below quote the bare number.
    const std::string number = t.substr(0, i);
    // Scale suffix.
    std::string rest = lower_case(t.substr(i));
    double scale = 1.0;
    size_t suffix = 0;
    if (size_t m = micro_sign(t, i)) {
        scale = 1e-6;
        suffix = m;
    } else {
        // The first match wins, and without one the scale stays 1, so 5V is 5.
        for (const ScaleSuffix& x : scale_suffixes) {
            if (rest.rfind(x.text, 0) != 0) continue;
            scale = x.scale;
            suffix = std::strlen(x.text);
            break;
        }
    }
    // Unit letters after the suffix are ignored; digits after letters are
    // not part of the value either.
    size_t j = i + suffix;
    while (j < t.size() && (is_letter(t[j]) || micro_sign(t, j))) j += micro_sign(t, j) ? micro_sign(t, j) : 1;
    // Marks where the letters stop, so that the notes below can tell 4k7 from 4k.
    size_t letters_end = j;
    while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '.' || t[j] == '_')) ++j;
    // The length includes the ignored tail, so a caller steps over all of 4k7 and doesn't meet the
    // 7 as a new token.
    n.length = j;
    n.value *= scale;
    const std::string written = t.substr(0, j);
    // A capital M still means milli: 1M is 0.001. The note also gives the value in millions,
    // 1000000 here. A lower-case m gets no note.
    if (suffix == 1 && t[i] == 'M' && rest.rfind("meg", 0) != 0) {
        n.surprise = reader_diagnostic(DC_SPICE_MILLI, "", 0, 0, written, shortest(n.value), number,
                                       shortest(std::strtod(number.c_str(), nullptr) * 1e6));
    } else if (suffix == 1 && t[i] == 'F' && letters_end == i + 1) {
        // Only a lone F is noted, as in 1F, read as 1e-15. With more letters after it, as in
        // 1Farad, the scale is the same but there is no note.
        n.surprise = reader_diagnostic(DC_SPICE_FEMTO, "", 0, 0, written, shortest(n.value), number);
    } else if (letters_end < j && is_digit(t[letters_end]) && suffix > 0 && letters_end == i + suffix) {
        // Digits directly after the suffix: 4k7 is read as 4000, and the note names the dropped 7.
        // With a unit letter between, as in 4kV7, nothing is noted.
        std::string digits = t.substr(letters_end, j - letters_end);
        n.surprise = reader_diagnostic(DC_SPICE_DIGITS_AFTER_SUFFIX, "", 0, 0, written, shortest(n.value), number,
                                       digits, t.substr(i, suffix));
    }
    return n;
}

namespace {

// Recursive-descent evaluation over the expression text.
struct Evaluator {
    const std::string& t;
    const ParamLookup& lookup;
    std::string* error;
    // The cursor all the parsing methods share; each leaves it after the text it has used.
    size_t i = 0;

    void skip() {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    }
    // Keeps the first error only. Parsing goes on after a failure, so later errors, often results
    // of the first, must not replace it.
    bool fail(const std::string& what) {
        if (error->empty()) *error = what;
        return false;
    }
    // Lowest precedence; each level calls the next tighter one: term, power, unary, primary. The
    // loop groups from the left, so 7-2-1 is 4.
    double expression() {
        double v = term();
        for (;;) {
            skip();
            if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
                char op = t[i++];
                double r = term();
                v = op == '+' ? v + r : v - r;
            } else {
                return v;
            }
        }
    }
    // Also groups from the left: 12/3*2 is 8.
    double term() {
        double v = power();
        for (;;) {
            skip();
            if (i < t.size() && t[i] == '*' && !(i + 1 < t.size() && t[i + 1] == '*')) {
                ++i;
                v *= power();
            } else if (i < t.size() && t[i] == '/') {
                ++i;
                v /= power();
            } else {
                return v;
            }
        }
    }
    double power() {
        double base = unary();
        skip();
        if (i < t.size() && t[i] == '^') {
            ++i;
            // The recursion groups powers from the right, so 2^3^2 is 2^9 = 512, and it lets the
            // exponent carry a sign, as in 2^-1.
            return std::pow(base, power());
        }
        if (i + 1 < t.size() && t[i] == '*' && t[i + 1] == '*') {
            i += 2;
            return std::pow(base, power());
        }
        return base;
    }
    double unary() {
        skip();
        if (i < t.size() && t[i] == '-') {
            ++i;
            // Recursion allows stacked signs: --3 is 3.
            return -unary();
        }
        if (i < t.size() && t[i] == '+') {
            ++i;
            return unary();
        }
        return primary();
    }
    double primary() {
        skip();
        // Reached when an operand is missing at the end, as in 2*.
        if (i >= t.size()) {
            fail(reader_phrase(DP_EXPR_ENDS_EARLY));
            return NAN;
        }
        if (t[i] == '(') {
            ++i;
            double v = expression();
            skip();
            if (i >= t.size() || t[i] != ')') {
                fail(reader_phrase(DP_EXPR_MISSING_PARENTHESIS));
                return NAN;
            }
            ++i;
            return v;
        }
        if (is_digit(t[i]) || t[i] == '.') {
            // The number takes its suffix and exponent with it: in 1k-3 the minus is a
            // subtraction, giving 997, but in 1e-3 it belongs to the number. The surprise note is
            // not passed on from here.
            SpiceNumber n = spice_number(t.substr(i));
            // Only a point without a digit after it gets here.
            if (!n.ok) {
                fail(reader_phrase(DP_EXPR_NOT_A_NUMBER, t.substr(i)));
                return NAN;
            }
            i += n.length;
            return n.value;
        }
        if (is_letter(t[i]) || t[i] == '_') {
            size_t start = i;
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] == '.')) ++i;
            // Function and parameter names are matched in lower case.
            std::string name = lower_case(t.substr(start, i - start));
            skip();
            // A parenthesis after the name, blanks allowed between, makes it a function call, even
            // if a parameter has the same name.
            if (i < t.size() && t[i] == '(') {
                ++i;
                std::vector<double> args;
                skip();
                // An empty list is accepted here; call() then judges the number of arguments.
                if (i < t.size() && t[i] == ')') {
                    ++i;
                } else {
                    for (;;) {
                        args.push_back(expression());
                        skip();
                        if (i < t.size() && t[i] == ',') {
                            ++i;
                            continue;
                        }
                        if (i < t.size() && t[i] == ')') {
                            ++i;
                            break;
                        }
                        fail(reader_phrase(DP_EXPR_MISSING_AFTER_ARGUMENTS, name));
                        return NAN;
                    }
                }
                return call(name, args);
            }
            double v = 0.0;
            // Tested before the lookup, so a parameter named pi cannot replace the constant.
            if (name == "pi") return M_PI;
            if (lookup && lookup(name, &v)) return v;
            fail(reader_phrase(DP_EXPR_UNKNOWN_PARAMETER, t.substr(start, i - start)));
            return NAN;
        }
        fail(reader_phrase(DP_EXPR_UNEXPECTED, std::string(1, t[i])));
        return NAN;
    }
    double call(const std::string& f, const std::vector<double>& a) {
        // Shared argument check for the one-argument functions.
        auto one = [&](double (*fn)(double)) -> double {
            if (a.size() != 1) {
                fail(reader_phrase(DP_EXPR_ONE_ARGUMENT, f));
                return NAN;
            }
            return fn(a[0]);
        };
        if (f == "sqrt") return one(std::sqrt);
        if (f == "exp") return one(std::exp);
        // Both names are the natural logarithm; base 10 is log10.
        if (f == "ln" || f == "log") return one(std::log);
        if (f == "log10") return one(std::log10);
        if (f == "abs") return one(std::fabs);
        if (f == "sin") return one(std::sin);
        if (f == "cos") return one(std::cos);
        if (f == "tan") return one(std::tan);
        if (f == "atan") return one(std::atan);
        if ((f == "pow" || f == "pwr") && a.size() == 2) return std::pow(a[0], a[1]);
        if (f == "min" && a.size() == 2) return std::fmin(a[0], a[1]);
        if (f == "max" && a.size() == 2) return std::fmax(a[0], a[1]);
        fail(reader_phrase(DP_EXPR_UNKNOWN_FUNCTION, f));
        return NAN;
    }
};

}  // namespace

// Evaluates the whole text or returns NaN with a message in *error, which must not be null. An
// empty *error afterwards means success.
double spice_expression(const std::string& text, const ParamLookup& lookup, std::string* error) {
    error->clear();
    Evaluator e{text, lookup, error};
    double v = e.expression();
    e.skip();
    // The parser stops at the first thing that can't continue an expression, so 2 3 leaves the 3
    // over, reported here unless an earlier error stands.
    if (error->empty() && e.i < text.size()) *error = reader_phrase(DP_EXPR_UNEXPECTED, text.substr(e.i));
    // The message decides, not the value: a failed operand's NaN can vanish on the way up, as
    // fmin(NAN, 1) is 1.
    if (!error->empty()) return NAN;
    // Catches results such as sqrt(-1) or an overflowing exp, which set no message of their own.
    if (!std::isfinite(v)) {
        *error = reader_phrase(DP_EXPR_NOT_FINITE);
        return NAN;
    }
    return v;
}
