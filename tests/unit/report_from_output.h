// Netlist reports made from the program's classic output: the built program is
// run on a netlist, its Function blocks are parsed (result_parser.h) and each
// becomes a Result as the front end's collector gives it, so that the
// renderers are tested on what the real engine computes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/report.h"
#include "result_parser.h"

// The parameter's name from its header: the letter, then for the matrix
// parameters the ports of the header's first and second pair ("g( 2, 3; 1,
// 3)" with port 1 at (1,3) is g21); the chain parameters are their letter.
inline std::string report_result_name(const ParsedFunction& f, const int port1[2]) {
    const bool chain = std::string("ABCDabcd").find(f.letter) != std::string::npos;
    if (chain) return f.letter;
    auto port_of = [&](int p, int n) { return p == port1[0] && n == port1[1] ? '1' : '2'; };
    std::string name(1, static_cast<char>(std::tolower(static_cast<unsigned char>(f.letter[0]))));
    return name + port_of(f.port[0], f.port[1]) + port_of(f.port[2], f.port[3]);
}

// "v( 2, 3)/v( 1, 3) for i( 2, 3)=0" -> "v(2,3)/v(1,3) for i(2,3)=0".
inline std::string report_compact(const std::string& header) {
    std::string body = header.substr(header.find(')') + 1);
    if (body.rfind(" = ", 0) == 0) body = body.substr(3);
    if (body.rfind(" for ", 0) == 0) body = header.substr(1, header.find(')')) + body;
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == ' ' && i > 0 && (body[i - 1] == '(' || body[i - 1] == ',' || body[i - 1] == ';')) continue;
        out += body[i];
    }
    return out;
}

inline ResultPolynomial report_poly(const ParsedPoly& p) {
    ResultPolynomial out;
    for (const ParsedGroup& g : p.groups)
        for (const ParsedTerm& t : g.terms) {
            uint8_t symbols[ResultFactors::CAPACITY];
            uint8_t exponents[ResultFactors::CAPACITY];
            int n = 0;
            for (const ParsedFactor& f : t.factors) {
                symbols[n] = static_cast<uint8_t>(out.terms.symbol(f.name));
                exponents[n++] = static_cast<uint8_t>(f.power);
            }
            out.terms.add(g.power, t.value, symbols, exponents, n);
        }
    return out;
}

inline Result report_result(const ParsedFunction& f, const int port1[2]) {
    Result r;
    r.name = report_result_name(f, port1);
    r.letter = f.letter;
    r.header = f.header.substr(1);
    r.definition = report_compact(f.header);
    r.scattering = f.scattering;
    r.reference_mode = !f.scattering             ? REFERENCE_NONE
                       : f.normalization == "Y0" ? REFERENCE_Y0
                       : f.normalization == "Z0" ? REFERENCE_Z0
                                                 : REFERENCE_UNITY;
    r.complete = !f.numerator.suppressed;
    r.numerator = report_poly(f.numerator);
    r.denominator = report_poly(f.denominator);
    return r;
}

// A report from one netlist's classic output; ports are the labels of the
// netlist's f entry (port 1 positive, negative, port 2 positive, negative).
inline NetlistReport report_from_output(const std::string& output, const std::string& file, const int ports[4],
                                        const std::vector<std::pair<std::string, double>>& values = {}) {
    NetlistReport report;
    report.file = file;
    for (int k = 0; k < 4; ++k) report.ports[k / 2][k % 2] = std::to_string(ports[k]);
    report.values = values;
    const ParsedOutput parsed = parse_results(output);
    for (const ParsedFunction& f : parsed.functions) report.results.push_back(report_result(f, ports));
    if (!parsed.error.empty()) ADD_FAILURE() << file << ": unparsed output: " << parsed.error;
    return report;
}
