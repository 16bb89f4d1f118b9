// The front end's output stage: what a command line calls once every netlist
// has been analysed into a NetlistReport.
//
//   std::vector<NetlistReport> reports = ...;   // results collected by the engine
//   RenderOptions options;                     // --format, --values, --at, ...
//   size_t before[k] = reports[k].diagnostics.size();
//   int status = render_reports(reports, options, stdout);
//   // print reports[k].diagnostics from before[k] on to stderr; exit 1 if status
//
// With FORMAT_TEXT the classic layout is the engine's own output; this stage
// then writes only what the options add to it (tables of numbers, poles and
// zeros) and the plot. Every other format is written whole by this stage, one
// file for all netlists.
//
// Naming: with one netlist a result is called by its parameter name (z21,
// s11, A, b); with several, every name carries the netlist's position from 1
// as a suffix (z21_1, z21_2), in every format but json, where the netlists
// array keeps them apart. A name that would coincide with a symbol or a word
// of the target language gets "_" appended until it does not.
#pragma once
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "report/finish.h"
#include "report/numeric.h"
#include "report/report.h"

enum OutputFormat {
    FORMAT_TEXT,
    FORMAT_EXPR,
    FORMAT_LATEX,
    FORMAT_SYMPY,
    FORMAT_MATLAB,
    FORMAT_MAXIMA,
    FORMAT_JSON,
    FORMAT_CSV
};

// The most terms (numerator and denominator together) a result may have for
// the latex format to typeset it: beyond a few thousand, renderers run out of
// stack and TeX of memory, and nobody reads the formula. Larger results are
// written as a sentence in their place.
constexpr size_t LATEX_MOST_TERMS = 2000;
inline size_t finished_terms(const FinishedResult& f) { return f.numerator.terms.size() + f.denominator.terms.size(); }

// "text", "expr", "latex", "sympy", "matlab", "maxima", "json", "csv"; false for another name.
bool render_format_named(const std::string& name, OutputFormat* format);

struct RenderOptions {
    OutputFormat format = FORMAT_TEXT;  // --format
    FinishOptions finish;               // --values, --cancel, --normalize dc
    std::vector<double> at_hz;          // --at F,F,...: frequencies in Hz, > 0 (0 is dc)
    bool sweep = false;                 // --sweep START:STOP[:POINTS]
    double sweep_start_hz = 0.0;        //   both > 0
    double sweep_stop_hz = 0.0;
    int sweep_points = 0;         //   total points on the log grid; 0: 10 a decade
    bool poles_zeros = false;     // --poles-zeros
    std::string plot_file;        // --plot FILE.svg; empty: no plot
    std::string version = "47a";  // written into json and the file headers
};

// One result with everything the options asked of it.
struct RenderedResult {
    FinishedResult finished;
    std::string id;                     // name with the netlist suffix: "z21", "z21_2"
    std::vector<FrequencyPoint> at;     // at options.at_hz, when the numbers are known
    std::vector<FrequencyPoint> sweep;  // on the sweep grid, when the numbers are known
    bool roots = false;                 // zeros and poles computed
    std::vector<std::complex<double>> zeros, poles;
};

struct RenderedNetlist {
    const NetlistReport* report;
    int index;  // position from 1
    std::vector<RenderedResult> results;
};

// Finishes every result and computes the numbers the options ask for. The
// diagnostics this gives (cancellations found, numbers asked of a result
// whose symbols lack values, ...) are appended to each report's list, with
// line 0. The returned values point into reports, which must outlive them.
std::vector<RenderedNetlist> render_prepare(std::vector<NetlistReport>& reports, const RenderOptions& options);

// Writes the chosen format (for FORMAT_TEXT: the numbers only) to out.
void render_write(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out);

// render_prepare, render_write, and the plot when one is asked for. Returns 1
// when an error diagnostic was added (a plot that cannot be written included,
// reported on the first netlist), else 0.
int render_reports(std::vector<NetlistReport>& reports, const RenderOptions& options, FILE* out);
