// The engine's door: the one header through which a caller analyses a
// circuit. It takes a netlist (an element-level circuit, or text in the
// native language) and a request, and gives back what the engine did, its
// messages and its results as data; the classic text goes where the request
// says. Calls are independent: many in one process give what as many
// separate runs give.
//
//   EngineCircuit circuit;                  // elements with labels, ports
//   EngineRequest request;                  // parameters, traces, sinks
//   Collector results;                      // an EngineListener
//   request.listener = &results;
//   EngineOutcome outcome = engine_analyse(engine_input(circuit), request);
//
// The headers below are part of the door: the element kinds and their
// expansions, the parameter catalogue, the classic limits, the message
// codes and results as data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/catalogue.h"
#include "core/element_kinds.h"
#include "core/limits.h"
#include "core/message_codes.h"
#include "core/trace.h"
#include "output/result.h"

// One element: how it is stored as graph edges, its symbol and its nodes.
struct EngineElement {
    Expansion expansion;   // EXPAND_ONE_PORT ... EXPAND_MUTUAL (the element-kind table's column)
    std::string name;      // its symbol; its first letter gives its unit; NAME_CHARS are kept
    int label[4];          // node labels, 0..LABEL_MAX; a one-port uses the first two
    double value;          // 0: none, the element stays symbolic
    bool negated = false;  // x: a one-port inside a negative impedance converter, a two-port's output pair exchanged
};

// A normalizing network: the elements between two labels are the reference
// of port 1 (which 0) or port 2 (which 1).
struct EngineNetwork {
    int which;
    int label[2];
    int at;  // met before element `at` (see EngineCircuit)
};

// A netlist as elements: what the native reader would have read. The
// engine numbers nodes in the order it meets their labels, as the reader
// does; so the ports and networks say where among the elements they stand
// (`at` elements before them; elements.size() or more: after all).
struct EngineCircuit {
    std::vector<EngineElement> elements;
    int port[4] = {0, 0, 0, 0};  // labels of i, j (port 1) and k, l (port 2)
    int port_at = 1 << 30;
    std::vector<EngineNetwork> networks;  // as met; a later one of a port replaces an earlier
    // A value given after the last element (a v after another entry): the
    // reader leaves it on the next free branch, where generated branches go.
    double scratch_value = 0.0;
    // A value given before any other entry: the reader gives it to the
    // branch it reserves for the x edge.
    double reserved_value = 0.0;
};

// A netlist for the door: a circuit, native text (read by the engine's own
// reader, echoed as read), or, with neither, the next netlist of the classic
// input (standard input), as the filter reads it.
struct EngineInput {
    const EngineCircuit* circuit = nullptr;
    const std::string* native_text = nullptr;
};
inline EngineInput engine_input(const EngineCircuit& circuit) { return {&circuit, nullptr}; }
inline EngineInput engine_input(const std::string& native_text) { return {nullptr, &native_text}; }
inline EngineInput engine_classic_input() { return {}; }

// Receives the results of a call one at a time, as each is sealed.
class EngineListener {
public:
    // The netlist is in the tables (regions joined): the search begins.
    // What the outcome holds so far: what the reading said, the joins, the
    // values and the number of spanning trees that measures the work.
    virtual void started(const struct EngineOutcome& so_far) { (void)so_far; }
    virtual void result(Result&& result) = 0;

protected:
    ~EngineListener() = default;
};

struct EngineRequest {
    // For a circuit: the parameters to compute (catalogue rows; none: all
    // 32), the scattering reference (0 Y0, 1 Z0, 2 or more unity; not
    // given: Y0) and the trace bits. Native text carries its own.
    std::vector<int> parameters;
    bool reference_given = false;
    int reference_mode = 0;
    uint32_t trace = 0;
    // The netlist's number in its run, as traces print it (circuit and text).
    int netlist_number = 1;
    // Join regions with no conductive path between them (see EngineJoin).
    bool join_isolated_regions = false;
    // Where the classic text goes; nullptr: nowhere.
    FILE* echo = nullptr;      // the input as read
    FILE* results = nullptr;   // results in the classic layout, the manual
    FILE* traces = nullptr;    // what the trace bits select
    FILE* messages = nullptr;  // messages in their classic words
    EngineListener* listener = nullptr;
};

// A message of the engine: its code, the element or formula it concerns
// (empty: none) and its classic words (line ends included, further lines
// of a message of several lines appended).
struct EngineMessage {
    MessageCode code;
    std::string subject;
    std::string text;
};

// Two nodes made one: regions of the network with no conductive path
// between them are joined at one node each (port 1's negative terminal, and
// in each other region a node that is no port terminal where there is
// one). A single joint carries no current, so every result stays exact.
struct EngineJoin {
    int kept_label;
    int merged_label;
};

// With a listener, the outcome holds the messages, values and the estimate
// as data; without one (the filter) the call makes no data at all.
struct EngineOutcome {
    bool read = false;                    // a netlist was read and analysed; false where the input ends or asks to stop
    std::vector<EngineMessage> messages;  // in the order said
    size_t messages_reading = 0;          // how many of them the reading said, before the analysis
    std::vector<EngineJoin> joins;
    uint32_t trace = 0;                                  // the trace bits the netlist was analysed with
    double spanning_trees = 0.0;                         // 0: not told
    std::vector<std::pair<std::string, double>> values;  // symbols with a value, in branch order
};

// The trace bits that empty the results on purpose (debugging).
constexpr uint32_t TRACE_EMPTIES_RESULTS = DEBUG_512 | DEBUG_2048;

// Reads (for text inputs) and analyses one netlist.
EngineOutcome engine_analyse(const EngineInput& input, const EngineRequest& request);

// Once per process, before any analysis: the working records' placement and
// the default memory budget.
void engine_process_start();
// Starts a run of the classic input: its netlists are numbered from 1.
void engine_begin_run();

// The memory budget of the term buffers, process-wide: bytes, 0 none.
void engine_set_memory_limit(size_t bytes);
size_t engine_memory_limit();

// What the native reader makes of an integer or a number operand: the same
// value, bit for bit (32-bit wrap-around integers; numbers scaled by
// repeated multiplication). The text is one token, its form checked.
int32_t engine_native_integer(const std::string& token);
double engine_native_number(const std::string& token);

// The built-in manual, as the h entry prints it.
void engine_print_manual(FILE* out);

// Graph resources an element of this expansion takes in the tables
// (negated: with an x entry before it), from the element-kind table.
ExpansionCost engine_expansion_cost(Expansion expansion, bool negated = false);
