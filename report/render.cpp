// The front end's output stage: finishing, numbers, the chosen format and the plot.
#include "report/render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "report/bode_svg.h"
#include "report/formats.h"
#include "report/messages.h"

namespace {

// A diagnostic of the report stage about the whole netlist.
template <class... A>
void add_diagnostic(NetlistReport& report, ReportCode<A...> code, const A&... a) {
    report.diagnostics.push_back(report_diagnostic(code, report.file, 0, 0, a...));
}

// Decides whether render_prepare evaluates results at all, and so whether a symbol without a value
// becomes an error there.
bool wants_numbers(const RenderOptions& o) {
    return !o.at_hz.empty() || o.sweep || o.poles_zeros || !o.plot_file.empty() || o.format == FORMAT_CSV;
}

// Frequency range of the plot: the sweep's, else the span of the --at
// frequencies, else a decade beyond the natural frequencies of the poles and
// zeros (whole decades), else 1 Hz to 1 MHz.
void plot_range(const std::vector<RenderedNetlist>& netlists, const RenderOptions& o, double* lo, double* hi) {
    // A sweep may run downwards, while the plot needs lo below hi.
    if (o.sweep) {
        *lo = std::min(o.sweep_start_hz, o.sweep_stop_hz);
        *hi = std::max(o.sweep_start_hz, o.sweep_stop_hz);
        return;
    }
    // These start values make b > a false until two different positive frequencies are seen. One
    // --at frequency spans nothing, so it falls through to the poles and zeros.
    double a = HUGE_VAL, b = 0.0;
    for (double f : o.at_hz)
        if (f > 0.0) {
            a = std::min(a, f);
            b = std::max(b, f);
        }
    if (b > a) {
        *lo = a;
        *hi = b;
        return;
    }
    // Reset because a lone --at frequency may have set both, and it must not widen the span of the
    // roots.
    a = HUGE_VAL;
    b = 0.0;
    for (const RenderedNetlist& n : netlists)
        for (const RenderedResult& r : n.results)
            for (const auto* roots : {&r.zeros, &r.poles})
                for (const std::complex<double>& z : *roots) {
                    // Roots are in rad/s and the axis is in Hz. Those at the origin have no place
                    // on a log axis and are skipped.
                    const double f = std::abs(z) / (2.0 * std::numbers::pi);
                    if (f > 0.0 && std::isfinite(f)) {
                        a = std::min(a, f);
                        b = std::max(b, f);
                    }
                }
    // With roots at 159 Hz and 15.9 kHz, the logs 2.2 and 4.2 give 10^(2-1) = 10 Hz and 10^(5+1) =
    // 1 MHz. Unlike the test above, a single root is enough here.
    if (b > 0.0) {
        *lo = std::pow(10.0, std::floor(std::log10(a)) - 1.0);
        *hi = std::pow(10.0, std::ceil(std::log10(b)) + 1.0);
    } else {
        *lo = 1.0;
        *hi = 1e6;
    }
}

bool write_plot(const std::vector<RenderedNetlist>& netlists, const RenderOptions& o, std::string* error) {
    double lo = 0.0, hi = 0.0;
    plot_range(netlists, o, &lo, &hi);
    const double decades = std::log10(hi / lo);
    // 50 points a decade within limits: 6 decades give 300, while 2 decades give 100 and are
    // raised to 101.
    const int points = static_cast<int>(std::clamp(50.0 * decades, 101.0, 2001.0));
    const std::vector<double> grid = numeric_log_grid(lo, hi, points);
    std::vector<BodeCurve> curves;
    for (const RenderedNetlist& n : netlists)
        for (const RenderedResult& r : n.results) {
            const FinishedResult& f = r.finished;
            // Results without numbers are passed over, so one symbolic result does not stop the
            // others from being plotted.
            if (!f.has_numbers || f.numbers.den.empty()) continue;
            BodeCurve c{r.id + ": " + f.source->definition, {}, r.zeros, r.poles, f.numbers};
            for (double hz : grid) c.points.push_back(numeric_response(f.numbers, hz));
            curves.push_back(c);
        }
    // Checked before the file is opened, so an existing plot is not truncated when there is
    // nothing to draw.
    if (curves.empty()) {
        *error = report_phrase(DP_REPORT_NOTHING_TO_PLOT);
        return false;
    }
    const std::string svg = bode_svg(curves);
    // Binary mode, so that the bytes are written unchanged on platforms that translate line ends.
    FILE* file = std::fopen(o.plot_file.c_str(), "wb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may fail to reach the disk only at this point.
    if (std::fclose(file) != 0 || !written) {
        *error = report_phrase(DP_REPORT_WRITE_FAILED);
        return false;
    }
    return true;
}

}  // namespace

// The match is exact and case-sensitive; on false, *format keeps its old value.
bool render_format_named(const std::string& name, OutputFormat* format) {
    static const std::pair<const char*, OutputFormat> table[] = {
        {"text", FORMAT_TEXT},     {"expr", FORMAT_EXPR},     {"latex", FORMAT_LATEX}, {"sympy", FORMAT_SYMPY},
        {"matlab", FORMAT_MATLAB}, {"maxima", FORMAT_MAXIMA}, {"json", FORMAT_JSON},   {"csv", FORMAT_CSV}};
    for (const auto& [n, f] : table)
        if (name == n) {
            *format = f;
            return true;
        }
    return false;
}

// Each RenderedNetlist points into reports, so that vector must outlive the returned list and must
// not be resized meanwhile. Diagnostics are added to the reports along the way.
std::vector<RenderedNetlist> render_prepare(std::vector<NetlistReport>& reports, const RenderOptions& options) {
    std::vector<RenderedNetlist> netlists;
    const bool numbers = wants_numbers(options);
    // A plot needs the roots as well: plot_range takes its span from them and each curve carries
    // them.
    const bool roots = options.poles_zeros || !options.plot_file.empty();
    std::vector<double> grid;
    // One grid serves every result, so their sweep points line up by index.
    if (options.sweep) grid = numeric_log_grid(options.sweep_start_hz, options.sweep_stop_hz, options.sweep_points);
    // This is about the options and not about one netlist, so it is reported once, on the first
    // report, and the work goes on.
    if (options.format == FORMAT_CSV && options.at_hz.empty() && !options.sweep && !reports.empty())
        add_diagnostic(reports[0], DC_REPORT_CSV_NEEDS_FREQUENCIES);
    // The text format shows no finished ratio: only its numbers and notes.
    FinishOptions finish = options.finish;
    finish.form = options.format != FORMAT_TEXT;
    for (size_t k = 0; k < reports.size(); ++k) {
        NetlistReport& report = reports[k];
        const ValueMap values = finish_value_map(report);
        RenderedNetlist n{&report, static_cast<int>(k + 1), {}};
        for (const Result& result : report.results) {
            RenderedResult r;
            r.finished = finish_result(result, values, finish);
            r.id = result.name;
            // Names may repeat between netlists, so with several of them the position is appended:
            // H in the second becomes H_2. A lone netlist keeps the plain name.
            if (reports.size() > 1) {
                r.id += '_';
                r.id += std::to_string(k + 1);
            }
            // Taken by value: the copy gets the file name and moves to the report, while
            // r.finished keeps its own notes.
            for (Diagnostic note : r.finished.notes) {
                note.file = report.file;
                report.diagnostics.push_back(std::move(note));
            }
            const FinishedResult& f = r.finished;
            if (options.format == FORMAT_LATEX && finished_terms(f) > LATEX_MOST_TERMS)
                add_diagnostic(report, DC_REPORT_TOO_LARGE_TO_TYPESET, r.id, static_cast<int>(finished_terms(f)),
                               static_cast<int>(LATEX_MOST_TERMS));
            // An incomplete result without numbers gets no error here; only a complete one is
            // blamed on symbols without a value.
            if (numbers && result.complete && !f.has_numbers) {
                add_diagnostic(report, DC_REPORT_NUMBERS_NEED_VALUES, r.id, f.missing);
            } else if (numbers && f.has_numbers && !f.numbers.den.empty()) {
                for (double hz : options.at_hz) r.at.push_back(numeric_response(f.numbers, hz));
                for (double hz : grid) r.sweep.push_back(numeric_response(f.numbers, hz));
                if (roots) {
                    // Records whether poles and zeros were asked for. Roots computed just for the
                    // plot leave this false, though zeros and poles are filled.
                    r.roots = options.poles_zeros;
                    r.zeros = numeric_roots(f.numbers.num);
                    r.poles = numeric_roots(f.numbers.den);
                }
            }
            n.results.push_back(std::move(r));
        }
        netlists.push_back(std::move(n));
    }
    return netlists;
}

void render_write(const std::vector<RenderedNetlist>& all, const RenderOptions& options, FILE* out) {
    // A netlist that failed (an error and no result) has nothing to write but
    // its diagnostics, which go to standard error: only JSON, which carries
    // them, lists it. When every netlist failed, nothing is written.
    std::vector<RenderedNetlist> kept;
    if (options.format != FORMAT_JSON)
        for (const RenderedNetlist& n : all) {
            const bool error = std::any_of(n.report->diagnostics.begin(), n.report->diagnostics.end(),
                                           [](const Diagnostic& d) { return d.severity == SEVERITY_ERROR; });
            // A netlist with an error but some results is kept, and so is one with neither.
            if (!error || !n.results.empty()) kept.push_back(n);
        }
    const std::vector<RenderedNetlist>& netlists = options.format == FORMAT_JSON ? all : kept;
    // Tells all netlists failed from no netlists given: with an empty input the writer still runs.
    if (netlists.empty() && !all.empty() && options.format != FORMAT_JSON) return;
    switch (options.format) {
    case FORMAT_TEXT: format_numbers(netlists, "", out); break;
    case FORMAT_EXPR: format_expr(netlists, options, out); break;
    case FORMAT_LATEX: format_latex(netlists, options, out); break;
    case FORMAT_SYMPY: format_sympy(netlists, options, out); break;
    case FORMAT_MATLAB: format_matlab(netlists, options, out); break;
    case FORMAT_MAXIMA: format_maxima(netlists, options, out); break;
    case FORMAT_JSON: format_json(netlists, options, out); break;
    case FORMAT_CSV: format_csv(netlists, options, out); break;
    }
}

int render_reports(std::vector<NetlistReport>& reports, const RenderOptions& options, FILE* out) {
    std::vector<size_t> before;
    // The counts mark where this stage's diagnostics begin, so they must be taken before
    // render_prepare adds any.
    for (const NetlistReport& r : reports) before.push_back(r.diagnostics.size());
    const std::vector<RenderedNetlist> netlists = render_prepare(reports, options);
    if (!options.plot_file.empty()) {
        std::string error;
        // write_plot runs first whatever reports holds; the second test only guards reports[0].
        // The diagnostic names the plot file in place of a netlist.
        if (!write_plot(netlists, options, &error) && !reports.empty())
            reports[0].diagnostics.push_back(
                report_diagnostic(DC_REPORT_PLOT_NOT_WRITTEN, options.plot_file, 0, 0, error));
    }
    // Written after the plot, so that a plot failure is already among the diagnostics that
    // render_write reads through the report pointers.
    render_write(netlists, options, out);
    // Only errors added since the counts were taken set the status: a report that came in with 2
    // diagnostics is checked from index 2 on. Warnings and notes leave it at 0.
    int status = 0;
    for (size_t k = 0; k < reports.size(); ++k)
        for (size_t d = before[k]; d < reports[k].diagnostics.size(); ++d)
            if (reports[k].diagnostics[d].severity == SEVERITY_ERROR) status = 1;
    return status;
}
