// A deck's circuit checked against the engine's limits and names, and made
// the engine's circuit.
#include "cli/load.h"

#include <cstdlib>
#include <map>
#include <set>

#include "cli/messages.h"
#include "readers/diagnostics.h"

namespace {

// A node name that is a label as the native language writes it: 0 to 999, no leading zero.
int numeric_label(const std::string& name) {
    // At most three digits keep the value within 999, so atoi below cannot overflow. "12" gives
    // 12; "1000", "12a" and the empty name give -1.
    if (name.empty() || name.size() > 3) return -1;
    for (char ch : name)
        if (ch < '0' || ch > '9') return -1;
    // "0" itself passes; "07" is refused, so two spellings cannot stand for one number.
    if (name.size() > 1 && name[0] == '0') return -1;
    return std::atoi(name.c_str());
}

// Reference networks of the ports when their references differ: one resistor each.
bool separate_references(const Circuit& c, const FrontendOptions& o) {
    // A reference given with -n overrides the ports' own, so none are separate then. Otherwise
    // both ports must give a value and the two must differ: 50 and 75 make two networks, 50 and 50
    // none.
    return !o.reference_given && c.port_z0[0] && c.port_z0[1] && c.z0[0] != c.z0[1];
}

}  // namespace

// Two passes over the used nodes: numeric names claim their numbers first, then the others fill
// the gaps. With used nodes in, 1, 3, out the first pass gives 1 and 3, the second gives in 2 and
// out 4. The result depends only on the circuit, so limits() counts the same labels that
// build_engine_circuit() uses.
std::vector<int> circuit_labels(const Circuit& c) {
    std::vector<bool> used(c.node_names.size(), false);
    for (const CircuitElement& e : c.elements)
        for (int k = 0; k < e.kind->operands; ++k) used[static_cast<size_t>(e.node[k])] = true;
    for (const auto& p : c.port)
        for (int n : p)
            if (n >= 0) used[static_cast<size_t>(n)] = true;
    std::vector<int> label(c.node_names.size(), -1);
    std::set<int> taken;
    for (size_t n = 0; n < used.size(); ++n) {
        int l = numeric_label(c.node_names[n]);
        // An unused node reserves nothing, and a node whose number is taken goes on to the second
        // pass.
        if (used[n] && l >= 0 && !taken.count(l)) {
            label[n] = l;
            taken.insert(l);
        }
    }
    // Starts at 1, so label 0 goes only to a node named 0.
    int next = 1;
    for (size_t n = 0; n < used.size(); ++n) {
        if (!used[n] || label[n] >= 0) continue;
        while (taken.count(next)) ++next;
        label[n] = next;
        taken.insert(next);
    }
    return label;
}

namespace {

// The checks of a deck's circuit before the engine sees it; each appends
// its diagnostics and clears ok on an error.
struct CircuitChecks {
    const Circuit& c;
    const FrontendOptions& o;
    std::vector<Diagnostic>* diagnostics;
    bool ok = true;

    template <class... A>
    void add(int line, int column, CliCode<A...> code, const A&... a) {
        diagnostics->push_back(cli_diagnostic(code, c.file, line, column, a...));
        if (diagnostics->back().severity == SEVERITY_ERROR) ok = false;
    }

    // Ports on nodes that no element touches.
    void ports_touched() {
        // circuit_labels() counts a port's node as used, so it cannot answer this; here only
        // element terminals count.
        std::vector<bool> touched(c.node_names.size(), false);
        for (const CircuitElement& e : c.elements)
            for (int k = 0; k < e.kind->operands; ++k) touched[static_cast<size_t>(e.node[k])] = true;
        // The port nodes must be valid indices by now, as nothing here tests for negative ones. A
        // port with two loose nodes gets two diagnostics at one position.
        for (int p = 0; p < 2; ++p)
            for (int t = 0; t < 2; ++t)
                if (!touched[static_cast<size_t>(c.port[p][t])])
                    add(c.port_line[p], c.port_column[p], DC_LOAD_PORT_UNTOUCHED, p + 1,
                        c.node_names[static_cast<size_t>(c.port[p][t])]);
    }

    // Limits, counted as the help's resource table counts them.
    void limits() {
        std::vector<int> label = circuit_labels(c);
        int nodes = 0;
        for (int l : label) nodes += l >= 0;
        // Kept so that the message can tell the deck's own nodes from those added by expansion and
        // references.
        const int typed_nodes = nodes;
        int passive = 0, active = 0;
        for (const CircuitElement& e : c.elements) {
            const ExpansionCost cost = engine_expansion_cost(e.kind->expansion);
            nodes += cost.generated_nodes;
            passive += cost.passive_edges;
            active += cost.active_edges;
        }
        // Must match build_engine_circuit(): two resistors, each with two fresh nodes and one
        // passive edge.
        if (separate_references(c, o)) {
            nodes += 4;
            passive += 2;
        }
        const int node_limit = LABEL_NODE_BOUND - 2, passive_limit = PASSIVE_BOUND - 2, active_limit = ACTIVE_BOUND - 1;
        if (nodes > node_limit) add(0, 0, DC_LOAD_NODE_LIMIT, nodes, typed_nodes, nodes - typed_nodes, node_limit);
        if (passive > passive_limit) add(0, 0, DC_LOAD_ONE_PORT_LIMIT, passive, passive_limit);
        if (active > active_limit) add(0, 0, DC_LOAD_TWO_PORT_LIMIT, active, active_limit);
    }

    // Names: the engine keeps 12 characters, and equal names are one symbol.
    void names() {
        std::map<std::string, const CircuitElement*> symbol;
        for (const CircuitElement& e : c.elements) {
            if (e.kind->nullor) continue;
            std::string cut = e.name.substr(0, NAME_CHARS);
            // insert keeps the first element under a cut name, so a third duplicate still refers
            // to the first. An element both merged and cut gets only the merge diagnostic.
            auto [it, fresh] = symbol.insert({cut, &e});
            if (!fresh)
                add(e.line, e.column, DC_LOAD_NAMES_MERGE, e.written, it->second->written, it->second->line, cut,
                    NAME_CHARS);
            else if (e.name.size() > static_cast<size_t>(NAME_CHARS))
                add(e.line, e.column, DC_LOAD_NAME_CUT, e.written, cut, NAME_CHARS);
        }
    }
};

// The engine's circuit: the elements in deck order, then the reference networks.
void build_engine_circuit(const Circuit& c, const FrontendOptions& o, LoadedCircuit* loaded,
                          std::vector<Diagnostic>* diagnostics) {
    const std::vector<int> label = circuit_labels(c);
    EngineCircuit& ec = loaded->circuit;
    ec = EngineCircuit{};
    for (const CircuitElement& e : c.elements) {
        EngineElement element{e.kind->expansion, e.name, {0, 0, 0, 0}, 0.0};
        // All four slots are read whatever the kind's operand count, so unused ones must hold a
        // valid node index too.
        for (int k = 0; k < 4; ++k) element.label[k] = label[static_cast<size_t>(e.node[k])];
        if (o.substitute_values && e.has_value) element.value = e.value;
        ec.elements.push_back(element);
    }
    // Reference nodes are numbered above the highest label in use, so they cannot meet a deck
    // node. With highest label 7, port 1 gets 8 and 9, port 2 gets 10 and 11.
    int free_label = 0;
    for (int l : label) free_label = l > free_label ? l : free_label;
    if (separate_references(c, o)) {
        diagnostics->push_back(
            cli_diagnostic(DC_LOAD_REFERENCES, c.file, c.port_line[1], c.port_column[1], c.z0[0], c.z0[1]));
        for (int p = 0; p < 2; ++p) {
            const int a = ++free_label, b = ++free_label;
            ec.elements.push_back(
                {EXPAND_ONE_PORT, "Z0" + std::to_string(p + 1), {a, b, 0, 0}, o.substitute_values ? c.z0[p] : 0.0});
            // The size after the push is the resistor's position counted from 1: after five deck
            // elements the networks hold 6 and 7.
            ec.networks.push_back({p, {a, b}, static_cast<int>(ec.elements.size())});
        }
    }
    for (int p = 0; p < 2; ++p)
        for (int t = 0; t < 2; ++t) ec.port[2 * p + t] = label[static_cast<size_t>(c.port[p][t])];
    loaded->separate_references = separate_references(c, o);
    loaded->reference_mode = o.reference_given ? o.reference_mode : (c.port_z0[0] || c.port_z0[1]) ? 1 : -1;
}

}  // namespace

bool load_circuit(const Circuit& c, const FrontendOptions& o, LoadedCircuit* loaded,
                  std::vector<Diagnostic>* diagnostics) {
    // All three checks run before ok is read, so one call reports every problem; an error returns
    // before *loaded is touched.
    CircuitChecks checks{c, o, diagnostics};
    checks.ports_touched();
    checks.limits();
    checks.names();
    if (!checks.ok) return false;
    build_engine_circuit(c, o, loaded, diagnostics);
    return true;
}
