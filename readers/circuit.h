// Element-level netlist: what the SPICE reader makes of a deck once its
// subcircuits are flattened and its sources resolved, before the elements
// are expanded into the engine's tables.
//
// Nodes are indices into node_names; node 0 is ground. Every element keeps
// the line and column of the card it came from, so that later checks can
// point at it.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

struct CircuitElement {
    const EntryKind* kind;  // its row of the engine's element-kind table: operands, expansion, units, paths
    std::string name;       // symbol in the results, before the engine's 12-character cut
    std::string written;    // as the deck writes it ("R2" inside "X1": "X1.R2")
    int node[4];            // one-ports use node[0], node[1]
    bool has_value;
    double value;
    int line;
    int column;
};

struct Circuit {
    std::string file;
    std::optional<std::string> title;
    std::vector<std::string> node_names;  // display names; [0] is ground ("0")
    std::vector<CircuitElement> elements;
    int port[2][2] = {{-1, -1}, {-1, -1}};  // node indices of port 1 and 2 (+, -)
    int port_line[2] = {0, 0};              // card that defined the port (0: command line)
    int port_column[2] = {0, 0};
    bool port_z0[2] = {false, false};  // the port's source gave a reference resistance
    double z0[2] = {50.0, 50.0};
    std::vector<std::pair<std::string, double>> values;  // symbol -> numeric value, in deck order
};

// A port given by node names: --port1 P,N.
struct PortOption {
    bool given;
    std::string plus;
    std::string minus;
};
