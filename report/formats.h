// Writers of the output formats: each takes the rendered netlists and writes
// one whole file. Called by render_write; exposed for the tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "report/render.h"

void format_expr(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);
void format_latex(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);
void format_sympy(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);
void format_matlab(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);
void format_maxima(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);
void format_json(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);
void format_csv(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);

// Tables of responses and the poles and zeros, each line after prefix (""
// for the text format, a comment leader for the others).
void format_numbers(const std::vector<RenderedNetlist>& netlists, const char* prefix, FILE* out);

// The shortest decimal that reads back to the same double ("0.1", "1e-06",
// "2200"); "inf", "-inf", "nan" for the others.
std::string format_shortest(double value);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string format_utf8(const std::string& text);

// TeX for a symbol: "r1" -> "r_{1}", "rin" -> "\mathrm{rin}", "gm2" -> "\mathrm{gm}_{2}".
std::string format_latex_symbol(const std::string& name);
