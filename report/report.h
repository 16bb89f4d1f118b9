// What the front end knows of one netlist once it has been analysed: its
// title, ports, numeric values, results and diagnostics. Every output format
// renders a list of these.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "readers/diagnostics.h"

struct NetlistReport {
    std::string file;                                    // as given on the command line ("-" for stdin)
    std::optional<std::string> title;                    // SPICE title line; none for native netlists
    std::string ports[2][2];                             // port 1 (P, N), port 2 (P, N), node names as typed
    std::vector<std::pair<std::string, double>> values;  // symbol -> numeric value, in netlist order
    std::vector<Result> results;                         // in catalogue order, as the classic layout prints them
    std::vector<Diagnostic> diagnostics;
};
