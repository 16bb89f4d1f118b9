// An element-level circuit into the netlist tables, through the expansions
// the native reader uses.
#pragma once
#include "engine/engine.h"

// Fills the tables as the native reader would leave them after reading and
// closing a netlist of these elements and entries. The caller has checked
// the circuit against the limits.
void load_circuit_tables(const EngineCircuit& circuit, const EngineRequest& request);
