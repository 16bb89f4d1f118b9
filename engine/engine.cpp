// The engine's door: routes the classic text, records the messages as data,
// puts the netlist into the tables and has it analysed.
#include "engine/engine.h"

#include <cstring>
#include <new>

#include "analysis/passes.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"
#include "engine/circuit_tables.h"
#include "engine/regions.h"
#include "input/help.h"
#include "input/lexer.h"
#include "input/netlist_reader.h"

namespace {

// Messages as they are printed, kept in fixed records: the messages about
// memory come when there is none to spare.
constexpr int MESSAGE_RECORDS = 64;
constexpr size_t SUBJECT_SIZE = 64;
constexpr size_t TEXT_SIZE = 1024;
struct MessageRecord {
    MessageCode code;
    char subject[SUBJECT_SIZE];
    char text[TEXT_SIZE];
};
struct MessageLog {
    MessageRecord records[MESSAGE_RECORDS];
    int count;
};
// Owner: the door, for one call. Lifetime: emptied as each call begins.
MessageLog message_log;

void copy_text(char* to, size_t size, const char* from) {
    size_t n = std::strlen(from);
    if (n >= size) n = size - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void record_message(MessageCode code, const char* subject, const char* text) {
    MessageLog& log = message_log;
    if (code == MC_CONTINUED && log.count > 0) {
        char* last = log.records[log.count - 1].text;
        const size_t used = std::strlen(last);
        copy_text(last + used, TEXT_SIZE - used, text);
        return;
    }
    if (log.count == MESSAGE_RECORDS) return;  // a netlist that says this much has said enough
    MessageRecord& r = log.records[log.count++];
    r.code = code;
    copy_text(r.subject, SUBJECT_SIZE, subject ? subject : "");
    copy_text(r.text, TEXT_SIZE, text);
}

// The messages recorded from the first-th on.
std::vector<EngineMessage> recorded_messages(int first) {
    std::vector<EngineMessage> messages;
    for (int k = first; k < message_log.count; ++k) {
        const MessageRecord& r = message_log.records[k];
        messages.push_back({r.code, r.subject, r.text});
    }
    return messages;
}

// The channels of one call, given back as it returns.
class Routing {
public:
    explicit Routing(const EngineRequest& request) : saved_(channels) {
        channels.sink[CH_ECHO] = request.echo;
        channels.sink[CH_RESULT] = request.results;
        channels.sink[CH_TRACE] = request.traces;
        channels.sink[CH_MESSAGE] = request.messages;
        channels.observer = record_message;
        message_log.count = 0;
    }
    Routing(const Routing&) = delete;
    Routing& operator=(const Routing&) = delete;
    ~Routing() {
        for (FILE* f : channels.sink)
            if (f) std::fflush(f);
        channels = saved_;
    }

private:
    OutputChannels saved_;
};

// Hands the analysis driver's results to the caller's listener.
class ListenerSink final : public ResultSink {
public:
    explicit ListenerSink(EngineListener* listener) : listener_(listener) {}
    bool take(Result&& result) override {
        // No exception crosses the engine: what it holds is freed by its own paths.
        try {
            listener_->result(std::move(result));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

private:
    EngineListener* listener_;
};

// Reads a netlist of the classic input or of native text into the tables:
// true when it is ready for analysis.
bool read_text(const EngineInput& input, const EngineRequest& request) {
    if (!input.native_text) return read_netlist() == 0;
    net.netlist_counter = request.netlist_number - 1;
    lex_set_source(input.native_text->data(), input.native_text->size());
    const bool ready = read_netlist() == 0;
    lex_set_source(nullptr, 0);
    return ready;
}

// The symbols with a value, once each, in branch order.
std::vector<std::pair<std::string, double>> valued_symbols() {
    std::vector<std::pair<std::string, double>> values;
    for (int b = 2; b <= net.branch_count; ++b) {
        const char c = net.name[b][0];
        if (net.value[b] == 0.0 || letter_is_unit_element(c) || letter_is_opamp(c)) continue;
        bool seen = false;
        for (const auto& [name, v] : values) seen |= name == net.name[b];
        if (!seen) values.push_back({net.name[b], net.value[b]});
    }
    return values;
}

}  // namespace

EngineOutcome engine_analyse(const EngineInput& input, const EngineRequest& request) {
    EngineOutcome outcome;
    Routing routing(request);
    if (input.circuit) {
        load_circuit_tables(*input.circuit, request);
        outcome.read = true;
    } else {
        outcome.read = read_text(input, request);
    }
    if (outcome.read) {
        outcome.trace = net.trace;
        // The door's own checks trace nothing: the traces are the analysis's.
        FILE* const traces = channels.sink[CH_TRACE];
        channels.sink[CH_TRACE] = nullptr;
        if (request.join_isolated_regions)
            for (const NodeJoin& j : join_isolated_regions()) outcome.joins.push_back({j.kept_label, j.merged_label});
        if (request.listener) {
            outcome.values = valued_symbols();
            outcome.spanning_trees = spanning_tree_count();
        }
        channels.sink[CH_TRACE] = traces;
        if (request.listener) {
            outcome.messages = recorded_messages(0);
            outcome.messages_reading = outcome.messages.size();
            request.listener->started(outcome);
        }
        ListenerSink sink(request.listener);
        result_sink = request.listener ? &sink : nullptr;
        analyse_netlist();
        result_sink = nullptr;
    }
    if (request.listener) {
        // What the analysis said, after what the reading said.
        std::vector<EngineMessage> more = recorded_messages(static_cast<int>(outcome.messages.size()));
        outcome.messages.insert(outcome.messages.end(), more.begin(), more.end());
        if (!outcome.read) outcome.messages_reading = outcome.messages.size();
    }
    return outcome;
}

void engine_process_start() {
    memory_advise_hot_state();
    memory_use_default_limit();
}

void engine_begin_run() { net.netlist_counter = 0; }

void engine_set_memory_limit(size_t bytes) { memory_set_limit(bytes); }

size_t engine_memory_limit() { return memory_limit(); }

int32_t engine_native_integer(const std::string& token) { return lex_integer_of(token.data(), token.size()); }

double engine_native_number(const std::string& token) { return lex_number_of(token.data(), token.size()); }

void engine_print_manual(FILE* out) {
    EngineRequest request;
    request.results = out;
    Routing routing(request);
    print_help();
}

ExpansionCost engine_expansion_cost(Expansion expansion, bool negated) { return expansion_cost(expansion, negated); }
