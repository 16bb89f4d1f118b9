// Translation of the element-level circuit into the engine's netlist tables,
// through the same expansion routines the native reader uses.
#pragma once
#include <string>
#include <vector>

#include "cli/options.h"
#include "readers/circuit.h"
#include "report/report.h"

// The node labels the engine sees: one per circuit node (-1 for a node no
// element or port uses). Numeric node names from 0 to 999 keep their
// number; other names take the lowest label left free.
std::vector<int> circuit_labels(const Circuit& c);

// Checks the circuit against the engine's limits and names, then fills the
// netlist tables as a netlist read and closed by the native reader would
// leave them. Values go into the tables only with options.substitute_values.
// Diagnostics are appended; false (tables untouched) on an error.
bool load_circuit(const Circuit& c, const FrontendOptions& options, std::vector<Diagnostic>* diagnostics);

// Resources of one element kind after expansion, as the help's table lists them.
struct ElementCost {
    int generated_nodes;
    int passive_edges;
    int active_edges;
};
ElementCost circuit_cost(CircuitKind kind);
