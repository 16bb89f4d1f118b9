// A deck's element-level circuit checked against the engine's limits and
// names, and made the circuit the engine's door takes.
#pragma once
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/engine.h"
#include "readers/circuit.h"
#include "readers/diagnostics.h"

// The node labels the engine sees: one per circuit node (-1 for a node no
// element or port uses). Numeric node names from 0 to 999 keep their
// number; other names take the lowest label left free.
std::vector<int> circuit_labels(const Circuit& c);

struct LoadedCircuit {
    EngineCircuit circuit;
    int reference_mode;         // the scattering reference: the option's, else Z0 where a port gives one; -1: Y0
    bool separate_references;  // each port has a reference resistor of its own, Z01 and Z02
};

// Checks the circuit against the engine's limits and names, then makes the
// engine's circuit: labels for nodes, values only with
// options.substitute_values, a reference network per port when the ports'
// references differ. Diagnostics are appended; false on an error.
bool load_circuit(const Circuit& c, const FrontendOptions& options, LoadedCircuit* loaded,
                  std::vector<Diagnostic>* diagnostics);
