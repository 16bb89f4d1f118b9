// The Python module kelvane._core: the command line's run of one source held
// in memory, and the results it gives as data for the Python layer
// (python/kelvane/__init__.py), which is the documented interface.
//
// A source is analysed as `kelvane --format json` analyses a file: the same
// options (parsed by the command line's own parser), the same run of the
// front end, and the same finishing of every result; the reports stay alive
// as long as a Python object refers to one of their netlists or results.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string>
#include <utility>
#include <vector>

#include "cli/front_end.h"
#include "cli/options.h"
#include "engine/engine.h"
#include "readers/diagnostics.h"
#include "report/finish.h"
#include "report/formats.h"
#include "report/numeric.h"
#include "report/render.h"
#include "report/report.h"

namespace py = pybind11;

namespace {

// The engine keeps process-wide records, and the option parser getopt's
// globals: one analysis at a time, whatever the Python threads do.
std::mutex engine_mutex;

// Everything one source gave. The finished results point into the reports,
// which are never changed once they are made.
struct Source {
    std::vector<NetlistReport> reports;
    std::vector<RenderedNetlist> rendered;
    std::vector<std::vector<std::pair<std::string, double>>> own_values;  // each netlist's values, as written
};

using SourcePtr = std::shared_ptr<const Source>;

struct NetlistHandle {
    SourcePtr source;
    size_t index;
    const NetlistReport& report() const { return source->reports[index]; }
};

struct ResultHandle {
    SourcePtr source;
    size_t netlist;
    size_t index;
    const RenderedResult& rendered() const { return source->rendered[netlist].results[index]; }
    const FinishedResult& finished() const { return rendered().finished; }
};

// The options as the command line takes them; a usage error is the caller's
// mistake and raises ValueError with the command line's words.
FrontendOptions parse(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"kelvane"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    FrontendOptions options;
    Diagnostic error{};
    if (parse_options(static_cast<int>(words.size()), argv.data(), &options, &error, stderr) != PARSE_RUN)
        throw py::value_error(error.message.empty() ? "options not understood" : usage_error_text(error));
    return options;
}

std::shared_ptr<Source> run_source(const std::string& name, const std::string& raw,
                                   const std::vector<std::string>& arguments,
                                   const std::optional<std::vector<std::pair<std::string, double>>>& values) {
    auto source = std::make_shared<Source>();
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(engine_mutex);
    const FrontendOptions options = parse(arguments);
    source->reports = frontend_run_text(options, name, raw, nullptr, nullptr);
    RenderOptions render = options.render;
    render.format = FORMAT_JSON;
    for (NetlistReport& r : source->reports) {
        source->own_values.push_back(r.values);
        // Values given by the caller replace the netlist's for the finished forms.
        if (values) r.values = *values;
    }
    if (values) render.finish.values = true;
    source->rendered = render_prepare(source->reports, render);
    for (size_t k = 0; k < source->reports.size(); ++k) source->reports[k].values = source->own_values[k];
    return source;
}

std::vector<NetlistHandle> analyse(const std::string& name, const py::bytes& raw,
                                   const std::vector<std::string>& arguments,
                                   const std::optional<std::vector<std::pair<std::string, double>>>& values) {
    const std::string text = raw;
    SourcePtr source = run_source(name, text, arguments, values);
    std::vector<NetlistHandle> out;
    for (size_t k = 0; k < source->reports.size(); ++k) out.push_back({source, k});
    return out;
}

py::list diagnostics(const NetlistHandle& n) {
    py::list out;
    for (const Diagnostic& d : n.report().diagnostics) {
        py::object line = d.line > 0 ? py::object(py::int_(d.line)) : py::object(py::none());
        py::object column = d.line > 0 && d.column > 0 ? py::object(py::int_(d.column)) : py::object(py::none());
        py::object hint = d.hint.empty() ? py::object(py::none()) : py::object(py::str(d.hint));
        std::string text = format_diagnostic(d);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        out.append(py::make_tuple(severity_word(d.severity), d.file, line, column, d.message, hint, text));
    }
    return out;
}

// The values as the json format lists them: each name once, its first value.
py::list first_values(const NetlistHandle& n) {
    py::list out;
    std::map<std::string, bool> seen;
    for (const auto& [name, value] : n.report().values)
        if (seen.emplace(name, true).second) out.append(py::make_tuple(name, value));
    return out;
}

const ResultTerms& terms_of(const ResultHandle& r, bool denominator) {
    return denominator ? r.finished().denominator.terms : r.finished().numerator.terms;
}

// A term's coefficient as json writes it: an integer when it is one.
py::object coefficient(double c) {
    if (std::isfinite(c) && c == std::trunc(c) && std::fabs(c) < 9007199254740992.0)
        return py::int_(static_cast<long long>(c));
    return py::float_(c);
}

// The terms as Term(s, coef, {symbol: exponent}) objects of the given class.
py::list term_list(const ResultHandle& r, bool denominator, const py::object& term_class) {
    const ResultTerms& terms = terms_of(r, denominator);
    std::vector<py::str> names;
    for (const std::string& name : terms.symbols()) names.emplace_back(name);
    py::list out(terms.size());
    size_t k = 0;
    for (const ResultTerm& t : terms) {
        py::dict symbols;
        for (size_t f = 0; f < t.factors.size(); ++f)
            symbols[names[static_cast<size_t>(t.factors.index(f))]] = py::int_(t.factors.exponent(f));
        out[k++] = term_class(py::int_(t.power), coefficient(t.coef), std::move(symbols));
    }
    return out;
}

// The terms as arrays, for building large expressions quickly: the symbol
// table, and per term its power of s, its coefficient and the range of its
// factors in the factor arrays (symbol index, exponent).
py::tuple term_arrays(const ResultHandle& r, bool denominator) {
    const ResultTerms& terms = terms_of(r, denominator);
    const size_t n = terms.size();
    std::vector<int64_t> power(n), offset(n + 1);
    std::vector<double> coef(n);
    std::vector<int32_t> symbol, exponent;
    {
        py::gil_scoped_release unlocked;
        size_t k = 0;
        for (const ResultTerm& t : terms) {
            power[k] = t.power;
            coef[k] = t.coef;
            offset[k] = static_cast<int64_t>(symbol.size());
            for (size_t f = 0; f < t.factors.size(); ++f) {
                symbol.push_back(t.factors.index(f));
                exponent.push_back(t.factors.exponent(f));
            }
            ++k;
        }
        offset[n] = static_cast<int64_t>(symbol.size());
    }
    auto array = [](const auto& v) {
        using T = typename std::decay_t<decltype(v)>::value_type;
        return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
    };
    return py::make_tuple(terms.symbols(), array(power), array(coef), array(offset), array(symbol), array(exponent));
}

// The result in the latex format, one aligned row (the writer's own).
std::string latex(const ResultHandle& r) {
    const RenderedNetlist& netlist = r.source->rendered[r.netlist];
    std::vector<RenderedNetlist> one{{netlist.report, 1, {r.rendered()}}};
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) throw std::bad_alloc();
    format_latex(one, RenderOptions{}, out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

// The symbols of the engine's result without a value.
std::vector<std::string> missing_symbols(const Result& result, const ValueMap& values) {
    std::vector<std::string> missing;
    for (const ResultTerms* terms : {&result.numerator.terms, &result.denominator.terms})
        for (const std::string& name : terms->symbols())
            if (values.find(name) == values.end() && std::find(missing.begin(), missing.end(), name) == missing.end())
                missing.push_back(name);
    return missing;
}

// The ratio as numbers (ascending powers of s), as the numbers of --at are
// made: the engine's result with every symbol's value, finished. Raises
// KeyError naming the symbols that have none.
NumericRatio numbers(const ResultHandle& r, const std::map<std::string, double>& given) {
    const Result& result = *r.finished().source;
    if (!result.complete) throw py::value_error(result.name + " was not computed (memory ran out)");
    const ValueMap values(given.begin(), given.end());
    const std::vector<std::string> missing = missing_symbols(result, values);
    if (!missing.empty()) {
        std::string list;
        for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
        throw py::key_error(result.name + ": numbers need a value for every symbol; no value for " + list);
    }
    FinishOptions options;
    options.form = false;
    py::gil_scoped_release unlocked;
    return finish_result(result, values, options).numbers;
}

py::tuple coefficients(const ResultHandle& r, const std::map<std::string, double>& values) {
    const NumericRatio n = numbers(r, values);
    return py::make_tuple(n.num, n.den);
}

// The ratio num/den (ascending coefficients) at s = j 2 pi f for each f, as --at computes it.
py::array_t<std::complex<double>> response(const std::vector<double>& num, const std::vector<double>& den,
                                           const std::vector<double>& freqs_hz) {
    std::vector<std::complex<double>> out;
    const NumericRatio ratio{num, den};
    for (double f : freqs_hz) out.push_back(numeric_response(ratio, f).value);
    return py::array_t<std::complex<double>>(static_cast<py::ssize_t>(out.size()), out.data());
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The engine and the command line's run, in-process (use the kelvane package, not this module).";
    engine_process_start();
    m.attr("version") = RenderOptions{}.version;
    m.attr("latex_most_terms") = LATEX_MOST_TERMS;

    py::class_<NetlistHandle>(m, "Netlist")
        .def_property_readonly("file", [](const NetlistHandle& n) { return n.report().file; })
        .def_property_readonly("title", [](const NetlistHandle& n) { return n.report().title; })
        .def_property_readonly("ports",
                               [](const NetlistHandle& n) {
                                   const auto& p = n.report().ports;
                                   return py::make_tuple(py::make_tuple(p[0][0], p[0][1]),
                                                         py::make_tuple(p[1][0], p[1][1]));
                               })
        .def_property_readonly("values", first_values)
        .def_property_readonly("diagnostics", diagnostics)
        .def_property_readonly("results", [](const NetlistHandle& n) {
            std::vector<ResultHandle> out;
            for (size_t k = 0; k < n.source->rendered[n.index].results.size(); ++k)
                out.push_back({n.source, n.index, k});
            return out;
        });

    py::class_<ResultHandle>(m, "Result")
        .def_property_readonly("name", [](const ResultHandle& r) { return r.finished().source->name; })
        .def_property_readonly("definition", [](const ResultHandle& r) { return r.finished().source->definition; })
        .def_property_readonly("complete", [](const ResultHandle& r) { return r.finished().source->complete; })
        .def_property_readonly("scattering", [](const ResultHandle& r) { return r.finished().source->scattering; })
        .def_property_readonly("reference_mode",
                               [](const ResultHandle& r) { return r.finished().source->reference_mode; })
        .def_property_readonly("references", [](const ResultHandle& r) { return r.finished().source->references; })
        .def_property_readonly("sizes",
                               [](const ResultHandle& r) {
                                   return py::make_tuple(r.finished().numerator.terms.size(),
                                                         r.finished().denominator.terms.size());
                               })
        .def("terms", term_list, py::arg("denominator"), py::arg("term_class"))
        .def("term_arrays", term_arrays, py::arg("denominator"))
        .def("latex", latex)
        .def("coefficients", coefficients, py::arg("values"));

    m.def("analyse", analyse, py::arg("name"), py::arg("raw"), py::arg("arguments"), py::arg("values"));
    m.def("response", response, py::arg("num"), py::arg("den"), py::arg("freqs_hz"));
}
