// The front end's run: files, netlists, checks, analysis, diagnostics and reports.
//
// The engine's channels are routed per netlist: the echo nowhere, results to
// the text output, traces to standard error, and messages into a buffer that
// becomes diagnostics once the netlist is done.
#include "cli/front_end.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "cli/explain.h"
#include "cli/load.h"
#include "cli/messages.h"
#include "engine/engine.h"
#include "readers/diagnostics.h"
#include "readers/native.h"
#include "readers/spice.h"
#include "report/render.h"

namespace {

// Spanning trees above which the work is announced: at some ten million
// trees a second, this is ten seconds and more for each formula.
constexpr double LARGE_WORK = 1e8;

bool spice_name(const std::string& file) {
    std::string lower = lower_case(file);
    for (const char* ext : {".cir", ".sp", ".spi", ".spice", ".ckt"}) {
        size_t n = std::strlen(ext);
        if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0) return true;
    }
    return false;
}

// Standard input or a file, whole; false with *error set when it cannot be read.
bool read_text(const std::string& file, std::string* text, std::string* error) {
    const bool standard_input = file == "-";
    FILE* in = standard_input ? stdin : std::fopen(file.c_str(), "rb");
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text->append(chunk, n);
    const bool failed = std::ferror(in) != 0;
    if (failed) *error = std::strerror(errno);
    if (!standard_input) std::fclose(in);
    return !failed;
}

// UTF-16 (with its byte-order mark) becomes UTF-8, and a UTF-8 mark is dropped.
std::string plain_text(const std::string& raw) {
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
    if (raw.size() < 2) return raw;
    const bool little = raw[0] == '\xFF' && raw[1] == '\xFE';
    const bool big = raw[0] == '\xFE' && raw[1] == '\xFF';
    if (!little && !big) return raw;
    std::string out;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
        unsigned lo = static_cast<unsigned char>(raw[i]), hi = static_cast<unsigned char>(raw[i + 1]);
        unsigned c = little ? (hi << 8 | lo) : (lo << 8 | hi);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A progress line on standard error while a long analysis runs, when it is a terminal.
class Progress {
public:
    Progress(const std::string& what, double trees) {
        if (!isatty(2)) return;
        worker_ = std::thread([this, what, trees] { run(what, trees); });
    }
    ~Progress() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

private:
    void run(const std::string& what, double trees) {
        auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        bool shown = false;
        long last = 0;
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) {
            long seconds =
                static_cast<long>(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (seconds < 1 || seconds == last) continue;
            last = seconds;
            std::string line = text_format("\rkelvane: %s: analysing, %ld s", what.c_str(), seconds);
            if (trees > 0) line += text_format(" (current graph of %.3g spanning trees)", trees);
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            shown = true;
        }
        if (shown) std::fputs("\r\033[K", stderr);
    }
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
};

struct Run {
    const FrontendOptions& o;
    FILE* results;
    FILE* diagnostics;  // where diagnostics are printed as they arise; nullptr: nowhere
    std::vector<NetlistReport> reports;

    void report(NetlistReport& r, const Diagnostic& d) {
        if (diagnostics) std::fputs(format_diagnostic(d).c_str(), diagnostics);
        r.diagnostics.push_back(d);
    }
    void report_all(NetlistReport& r, const std::vector<Diagnostic>& ds) {
        for (const Diagnostic& d : ds) report(r, d);
    }

    // The engine's messages of one netlist, as warnings. A name the engine
    // cuts is the readers' to report (they know where it is written).
    void messages(NetlistReport& r, const EngineOutcome& outcome, bool reading) {
        const size_t from = reading ? 0 : outcome.messages_reading;
        const size_t to = reading ? outcome.messages_reading : outcome.messages.size();
        for (size_t k = from; k < to; ++k) {
            const EngineMessage& m = outcome.messages[k];
            if (m.code == MC_TRUNCATED) continue;
            std::string line = m.text;
            for (char& c : line)
                if (c == '\n' || c == '\r') c = ' ';
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (line.empty()) continue;
            const MessageFacts& facts = message_facts(m.code);
            const bool memory = facts.message_class == MESSAGE_MEMORY;
            const CliCode<std::string, std::string, std::string> code = DC_RUN_ENGINE_MESSAGE;
            report(r, cli_diagnostic(memory ? code.with(DP_RUN_MEMORY) : code, r.file, 0, 0, line,
                                     memory ? budget_text() : std::string(), std::string(facts.id)));
        }
    }

    static std::string budget_text() {
        const size_t limit = engine_memory_limit();
        if (limit == 0) return cli_phrase(DP_RUN_UNLIMITED);
        double v = static_cast<double>(limit);
        const char* unit[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
        int u = 0;
        while (v >= 1024.0 && u < 4) v /= 1024.0, ++u;
        return cli_phrase(DP_RUN_BUDGET, v, unit[u]);
    }

    // Collects the results of one netlist, says what the door did before the
    // search begins, and shows the progress line while it runs.
    class Listener final : public EngineListener {
    public:
        Listener(Run& run, NetlistReport& r, const std::vector<std::string>* label_names)
            : run_(run), r_(r), label_names_(label_names) {}
        void started(const EngineOutcome& so_far) override {
            run_.before_search(r_, so_far, label_names_);
            progress_.emplace(r_.file, so_far.spanning_trees);
        }
        void result(Result&& result) override { r_.results.push_back(std::move(result)); }
        void finished() { progress_.reset(); }

    private:
        Run& run_;
        NetlistReport& r_;
        const std::vector<std::string>* label_names_;
        std::optional<Progress> progress_;
    };

    // Has the netlist analysed through the engine's door, then says what the
    // analysis said and why a result does not exist.
    EngineOutcome analyse(NetlistReport& r, const EngineInput& input, EngineRequest request, const ElementView& view,
                          const std::vector<std::string>* label_names) {
        Listener listener(*this, r, label_names);
        request.listener = &listener;
        request.results = results;
        request.traces = stderr;
        request.join_isolated_regions = true;
        EngineOutcome outcome = engine_analyse(input, request);
        listener.finished();
        if (results) std::fflush(results);
        after_search(r, outcome, view);
        return outcome;
    }

    // What the reading said, the joins and the size of the work.
    void before_search(NetlistReport& r, const EngineOutcome& outcome, const std::vector<std::string>* label_names) {
        auto name_of = [&](int label) {
            if (label_names && label >= 0 && static_cast<size_t>(label) < label_names->size() &&
                !(*label_names)[static_cast<size_t>(label)].empty())
                return (*label_names)[static_cast<size_t>(label)];
            return std::to_string(label);
        };
        messages(r, outcome, true);
        for (const EngineJoin& j : outcome.joins)
            report(r, cli_diagnostic(DC_RUN_ISOLATED_REGIONS, r.file, 0, 0, name_of(j.merged_label),
                                     name_of(j.kept_label)));
        if (outcome.spanning_trees > LARGE_WORK)
            report(r, cli_diagnostic(DC_RUN_LARGE_NETWORK, r.file, 0, 0, outcome.spanning_trees));
    }

    // What the analysis said; why a result does not exist.
    void after_search(NetlistReport& r, const EngineOutcome& outcome, const ElementView& view) {
        messages(r, outcome, false);
        // The debugging bits 512 and 2048 empty the results on purpose.
        const bool emptied = (outcome.trace & TRACE_EMPTIES_RESULTS) != 0;
        for (const Result& res : r.results) {
            if (emptied || !res.complete || !res.denominator.terms.empty()) continue;
            const MissingReason why = missing_reason(view, res);
            report(r, cli_diagnostic(NoParameter(DC_RUN_NO_PARAMETER).with(why.hint), r.file, 0, 0, res.name,
                                     res.definition, why.opamp, why.port, why.other));
        }
    }

    NativeAdditions native_additions() const {
        NativeAdditions a;
        for (int p = 0; p < 2; ++p) a.port[p] = o.port[p];
        a.parameters = o.parameters;
        a.trace = o.trace;
        a.reference_given = o.reference_given;
        a.reference_mode = o.reference_mode;
        return a;
    }

    void native_file(const std::string& file, const std::string& text) {
        std::vector<NativeNetlist> netlists = native_scan(file, text, native_additions());
        int number = 0;
        for (NativeNetlist& n : netlists) {
            NetlistReport r;
            r.file = file;
            report_all(r, n.diagnostics);
            if (!n.failed)
                for (int k = 0; k < 4; ++k) r.ports[k / 2][k % 2] = std::to_string(n.port_labels[k]);
            if (n.help && !n.failed) {
                engine_print_manual(results);
            } else if (!n.failed) {
                EngineRequest request = n.request();
                request.netlist_number = ++number;
                ElementView view;
                view.elements = n.elements;
                for (int k = 0; k < 4; ++k) view.port[k] = n.port_labels[k];
                for (const CircuitElement& e : n.elements)
                    if (e.kind->nullor) view.opamp_names.push_back(e.name);
                r.values = analyse(r, engine_input(n.circuit), request, view, nullptr).values;
            }
            reports.push_back(r);
        }
    }

    void spice_file(const std::string& file, const std::string& text) {
        NetlistReport r;
        r.file = file;
        Circuit circuit;
        std::vector<Diagnostic> ds;
        bool ok = spice_read(file, text, o.port, &circuit, &ds);
        r.title = circuit.title;
        LoadedCircuit loaded;
        if (ok) ok = load_circuit(circuit, o, &loaded, &ds);
        report_all(r, ds);
        if (ok) {
            for (int p = 0; p < 2; ++p)
                for (int t = 0; t < 2; ++t) r.ports[p][t] = circuit.node_names[static_cast<size_t>(circuit.port[p][t])];
            r.values = circuit.values;
            if (loaded.reference_mode == 1 && !loaded.separate_references) {
                double z0 = circuit.port_z0[0] ? circuit.z0[0] : circuit.z0[1];
                if (circuit.port_z0[0] || circuit.port_z0[1]) r.values.push_back({"Z0", z0});
            } else if (loaded.separate_references) {
                r.values.push_back({"Z01", circuit.z0[0]});
                r.values.push_back({"Z02", circuit.z0[1]});
            }
            std::vector<int> label = circuit_labels(circuit);
            std::vector<std::string> names;
            ElementView view;
            for (size_t n = 0; n < label.size(); ++n) {
                if (label[n] < 0) continue;
                if (names.size() <= static_cast<size_t>(label[n])) names.resize(static_cast<size_t>(label[n]) + 1);
                names[static_cast<size_t>(label[n])] = circuit.node_names[n];
            }
            for (CircuitElement e : circuit.elements) {
                for (int& n : e.node) n = label[static_cast<size_t>(n)];
                if (e.kind->nullor) view.opamp_names.push_back(e.written);
                view.elements.push_back(e);
            }
            for (int k = 0; k < 4; ++k) view.port[k] = label[static_cast<size_t>(circuit.port[k / 2][k % 2])];
            // Headers print labels: say which nodes they stand for when the names are not numbers.
            std::vector<std::string> legend;
            std::vector<int> told;
            for (int k = 0; k < 4; ++k) {
                const std::string& name = r.ports[k / 2][k % 2];
                std::string l = std::to_string(view.port[k]);
                if (name != l && std::find(told.begin(), told.end(), view.port[k]) == told.end()) {
                    legend.push_back(cli_phrase(DP_RUN_LEGEND_ITEM, l, name));
                    told.push_back(view.port[k]);
                }
            }
            if (!legend.empty()) report(r, cli_diagnostic(DC_RUN_LEGEND, file, 0, 0, legend));
            EngineRequest request;
            for (const std::string& name : o.parameters)
                request.parameters.push_back(catalogue_row_of_name(name.c_str()));
            request.reference_given = loaded.reference_mode >= 0;
            request.reference_mode = loaded.reference_mode;
            request.trace = o.trace;
            analyse(r, engine_input(loaded.circuit), request, view, &names);
        }
        reports.push_back(r);
    }

    // One file's bytes, read in the language the options or its name give.
    void source(const std::string& file, const std::string& raw) {
        std::string text = plain_text(raw);
        bool spice = o.language == LANGUAGE_SPICE || (o.language == LANGUAGE_BY_NAME && spice_name(file));
        if (spice)
            spice_file(file, text);
        else
            native_file(file, text);
    }
};

}  // namespace

std::vector<NetlistReport> frontend_run(const FrontendOptions& o, FILE* results) {
    Run run{o, results, stderr, {}};
    for (const std::string& file : o.files) {
        std::string raw, error;
        if (!read_text(file, &raw, &error)) {
            NetlistReport r;
            r.file = file;
            run.report(r, cli_diagnostic(DC_RUN_CANNOT_READ, file, 0, 0, error));
            run.reports.push_back(r);
            continue;
        }
        run.source(file, raw);
    }
    return run.reports;
}

std::vector<NetlistReport> frontend_run_text(const FrontendOptions& o, const std::string& name, const std::string& raw,
                                             FILE* results, FILE* diagnostics) {
    Run run{o, results, diagnostics, {}};
    run.source(name, raw);
    return run.reports;
}

namespace {

// The output file cannot be written: why, from errno.
void cannot_write(const std::string& file) {
    const Diagnostic d = cli_diagnostic(DC_RUN_CANNOT_WRITE, "", 0, 0, file, std::strerror(errno));
    std::fprintf(stderr, "kelvane: %s\n", d.message.c_str());
}

constexpr const char* out_of_memory = cli_messages.row(DC_RUN_OUT_OF_MEMORY)->message;

int frontend_main_unguarded(int argc, char** argv) {
    FrontendOptions o;
    Diagnostic error{};
    switch (parse_options(argc, argv, &o, &error, stdout)) {
    case PARSE_DONE: return 0;
    case PARSE_USAGE_ERROR:
        std::fprintf(stderr, "kelvane: %s\n%s\n", usage_error_text(error).c_str(),
                     cli_phrase(DP_OPTION_TRY_HELP).c_str());
        return 2;
    case PARSE_RUN: break;
    }
    if (o.max_memory_given) engine_set_memory_limit(o.max_memory);
    FILE* results = stdout;
    if (!o.output_file.empty()) {
        results = std::fopen(o.output_file.c_str(), "w");
        if (!results) {
            cannot_write(o.output_file);
            return 2;
        }
    }
    // The classic layout is the engine's own output, printed as each netlist
    // is analysed; every other format is written by the output stage once
    // all netlists are done.
    RenderOptions render = o.render;
    render_format_named(o.format, &render.format);
    std::vector<NetlistReport> reports = frontend_run(o, render.format == FORMAT_TEXT ? results : nullptr);
    bool failed = false;
    for (const NetlistReport& r : reports)
        for (const Diagnostic& d : r.diagnostics) failed |= d.severity == SEVERITY_ERROR;
    std::vector<size_t> before;
    for (const NetlistReport& r : reports) before.push_back(r.diagnostics.size());
    failed |= render_reports(reports, render, results) != 0;
    for (size_t k = 0; k < reports.size(); ++k)
        for (size_t d = before[k]; d < reports[k].diagnostics.size(); ++d)
            std::fputs(format_diagnostic(reports[k].diagnostics[d]).c_str(), stderr);
    if (results != stdout) {
        if (std::fclose(results) != 0) {
            cannot_write(o.output_file);
            return 1;
        }
    } else {
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}

}  // namespace

int frontend_main(int argc, char** argv) {
    // Memory for the front end's own records comes from the heap; where it
    // runs out the run stops with a message (the engine's buffers have
    // their budget and their own messages, and no exception crosses it).
    try {
        return frontend_main_unguarded(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        // The row's own text: nothing is composed (nothing allocated) here.
        std::fprintf(stderr, "kelvane: error: %s\n", out_of_memory);
        return 1;
    }
}
