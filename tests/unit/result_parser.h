// Parser of the program's printed results: Function blocks, their headers and polynomials.
//
// A block is the line " Function:", the header line, then in the normal form
//   "", " Numerator:", polynomial, "", " Denominator:", polynomial, "", " End:", ""
// or in the rational form (trace bit 4096)
//   "", " Function =", "  ((", polynomial, "", " )/(", polynomial, "", " ))", "", "", " End:", "".
// A polynomial is "" followed by groups " + s^N  (" (" + s^N  * (" in the rational form;
// N left-justified in two columns), each a run of term lines and the line "        )";
// or "" and the zero line "        0"; or the single line "expression printing suppressed".
// A term line is nine blanks, the value ("%.15g", with "+" before positive values in the
// rational form) and its factors " name   " or " name^k" (each after " * " in the rational
// form). Every header, group and term line is checked by printing it again from what was
// parsed, so that a layout fault is reported, not silently read.
#pragma once

#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct ParsedFactor {
    std::string name;
    int power;
};

struct ParsedTerm {
    double value;
    std::vector<ParsedFactor> factors;
};

struct ParsedGroup {
    int power;  // power of s as printed
    std::vector<ParsedTerm> terms;
};

struct ParsedPoly {
    bool suppressed = false;          // "expression printing suppressed"
    std::vector<ParsedGroup> groups;  // empty: the zero line
};

struct ParsedFunction {
    std::string header;         // the line after " Function:"
    bool scattering = false;    // header of the normalization form
    std::string letter;         // "g", "h", ..., "A", ..., "s", "F"
    int port[4] = {0, 0, 0, 0}; // the parameter's argument labels (two per port)
    std::string quantity[3];    // numerator, denominator, condition: "v", "i" or "-i"
    int terminal[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    std::string normalization;  // scattering blocks: "Y0", "Z0" or "unity"
    bool rational = false;
    ParsedPoly numerator;
    ParsedPoly denominator;
};

struct ParsedOutput {
    std::vector<ParsedFunction> functions;
    std::string error;  // empty when every block parsed
};

inline std::string result_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string result_format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

inline std::vector<std::string> result_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Header line of an ordinary or a scattering parameter.
inline bool result_parse_header(const std::string& line, ParsedFunction* f) {
    char letter[16], q[3][16], norm[16];
    int used = 0;
    f->header = line;
    if (std::sscanf(line.c_str(), " %15[^(]( %d, %d; %d, %d) = %15[^(]( %d, %d)/%15[^(]( %d, %d) for %15[^(]( %d, %d)=0%n",
                    letter, &f->port[0], &f->port[1], &f->port[2], &f->port[3], q[0], &f->terminal[0][0],
                    &f->terminal[0][1], q[1], &f->terminal[1][0], &f->terminal[1][1], q[2], &f->terminal[2][0],
                    &f->terminal[2][1], &used) == 14 &&
        static_cast<size_t>(used) == line.size()) {
        f->letter = letter;
        for (int k = 0; k < 3; ++k) f->quantity[k] = q[k];
        return line == result_format(" %s( %d, %d; %d, %d) = %s( %d, %d)/%s( %d, %d) for %s( %d, %d)=0", letter,
                                     f->port[0], f->port[1], f->port[2], f->port[3], q[0], f->terminal[0][0],
                                     f->terminal[0][1], q[1], f->terminal[1][0], f->terminal[1][1], q[2],
                                     f->terminal[2][0], f->terminal[2][1]);
    }
    used = 0;
    if (std::sscanf(line.c_str(), " %15[^(]( %d, %d; %d, %d) for %15s normalization%n", letter, &f->port[0],
                    &f->port[1], &f->port[2], &f->port[3], norm, &used) == 6 &&
        static_cast<size_t>(used) == line.size()) {
        f->scattering = true;
        f->letter = letter;
        f->normalization = norm;
        return line == result_format(" %s( %d, %d; %d, %d) for %s normalization", letter, f->port[0], f->port[1],
                                     f->port[2], f->port[3], norm);
    }
    return false;
}

// One term line; false when it is not a term line in exactly the program's layout.
inline bool result_parse_term(const std::string& line, bool rational, ParsedTerm* t) {
    if (line.compare(0, 9, "         ") != 0 || line.size() <= 9 || line[9] == ' ') return false;
    std::vector<std::string> tokens;
    size_t pos = 9;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        if (end > pos) tokens.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    char* end = nullptr;
    t->value = std::strtod(tokens[0].c_str(), &end);
    if (*end != '\0') return false;
    std::string again = "         ";
    if (rational && t->value > 0.0) again += "+";
    again += result_format("%.15g", t->value);
    for (size_t k = 1; k < tokens.size(); ++k) {
        if (rational) {
            if (tokens[k] != "*" || k + 1 >= tokens.size()) return false;
            ++k;
            again += " * ";
        }
        ParsedFactor fac{tokens[k], 1};
        size_t caret = tokens[k].rfind('^');
        if (caret != std::string::npos && caret > 0 && caret + 1 < tokens[k].size() &&
            std::strspn(tokens[k].c_str() + caret + 1, "0123456789") == tokens[k].size() - caret - 1) {
            fac.name = tokens[k].substr(0, caret);
            fac.power = std::atoi(tokens[k].c_str() + caret + 1);
        }
        again += fac.power > 1 ? result_format(" %s^%-2d", fac.name.c_str(), fac.power)
                               : result_format(" %s   ", fac.name.c_str());
        t->factors.push_back(fac);
    }
    return again == line;
}

// Polynomial starting at lines[*k]; leaves *k on the line after it.
inline bool result_parse_poly(const std::vector<std::string>& lines, size_t* k, bool rational, ParsedPoly* p,
                              std::string* error) {
    auto line = [&](size_t i) { return i < lines.size() ? lines[i] : std::string("<end of output>"); };
    if (line(*k) == "expression printing suppressed") {
        p->suppressed = true;
        ++*k;
        return true;
    }
    if (line(*k) != "") {
        *error = "expected an empty line before a polynomial, got '" + line(*k) + "'";
        return false;
    }
    ++*k;
    if (line(*k) == "        0") {
        ++*k;
        return true;
    }
    while (line(*k).compare(0, 5, " + s^") == 0) {
        ParsedGroup g{};
        g.power = std::atoi(line(*k).c_str() + 5);
        std::string header = result_format(rational ? " + s^%-2d * (" : " + s^%-2d (", g.power);
        if (line(*k) != header) {
            *error = "group header '" + line(*k) + "' is not laid out as '" + header + "'";
            return false;
        }
        ++*k;
        while (line(*k) != "        )") {
            ParsedTerm t{};
            if (!result_parse_term(line(*k), rational, &t)) {
                *error = "bad term line '" + line(*k) + "'";
                return false;
            }
            g.terms.push_back(t);
            ++*k;
        }
        ++*k;
        if (g.terms.empty()) {
            *error = "group without terms";
            return false;
        }
        p->groups.push_back(g);
    }
    if (p->groups.empty()) {
        *error = "expected a group header or the zero line, got '" + line(*k) + "'";
        return false;
    }
    return true;
}

// Every Function block of a run's output, in order; text outside the blocks (banner,
// echo of the input) is skipped.
inline ParsedOutput parse_results(const std::string& text) {
    ParsedOutput out;
    std::vector<std::string> lines = result_lines(text);
    auto line = [&](size_t i) { return i < lines.size() ? lines[i] : std::string("<end of output>"); };
    size_t k = 0;
    auto expect = [&](std::initializer_list<const char*> want) {
        for (const char* w : want) {
            if (line(k) != w) {
                out.error = result_format("line %zu: expected '%s', got '%s'", k + 1, w, line(k).c_str());
                return false;
            }
            ++k;
        }
        return true;
    };
    while (k < lines.size()) {
        if (lines[k] != " Function:") {
            ++k;
            continue;
        }
        ParsedFunction f;
        if (!result_parse_header(line(k + 1), &f)) {
            out.error = result_format("line %zu: bad Function header '%s'", k + 2, line(k + 1).c_str());
            return out;
        }
        k += 2;
        f.rational = line(k + 1) == " Function =";
        if (f.rational ? !expect({"", " Function =", "  (("}) : !expect({"", " Numerator:"})) return out;
        std::string error;
        if (!result_parse_poly(lines, &k, f.rational, &f.numerator, &error)) {
            out.error = result_format("line %zu: numerator: %s", k + 1, error.c_str());
            return out;
        }
        if (f.rational ? !expect({"", " )/("}) : !expect({"", " Denominator:"})) return out;
        if (!result_parse_poly(lines, &k, f.rational, &f.denominator, &error)) {
            out.error = result_format("line %zu: denominator: %s", k + 1, error.c_str());
            return out;
        }
        if (f.rational ? !expect({"", " ))", "", "", " End:", ""}) : !expect({"", " End:", ""})) return out;
        out.functions.push_back(f);
    }
    return out;
}

// Value of a polynomial at s, with the value of each printed name taken from values.
// scale is the sum of the magnitudes of its terms, the size against which rounding in
// the printed coefficients is measured.
struct PolyValue {
    std::complex<double> value;
    double scale;
    std::string missing;  // a printed name without a value
};

inline PolyValue evaluate_poly(const ParsedPoly& p, std::complex<double> s, const std::map<std::string, double>& values) {
    PolyValue r{0.0, 0.0, ""};
    for (const ParsedGroup& g : p.groups) {
        std::complex<double> sp = std::pow(s, g.power);
        for (const ParsedTerm& t : g.terms) {
            double product = t.value;
            for (const ParsedFactor& f : t.factors) {
                auto it = values.find(f.name);
                if (it == values.end()) {
                    if (r.missing.empty()) r.missing = f.name;
                    continue;
                }
                product *= std::pow(it->second, f.power);
            }
            r.value += product * sp;
            r.scale += std::abs(product * sp);
        }
    }
    return r;
}
