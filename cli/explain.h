// Why a parameter does not exist: the explanation the front end adds to a
// result whose denominator is identically zero.
#pragma once
#include <string>
#include <vector>

#include "cli/messages.h"
#include "engine/engine.h"
#include "readers/circuit.h"

// Element-level view of a netlist for the explanations below: element kinds
// with node labels, and the four port labels.
struct ElementView {
    std::vector<CircuitElement> elements;  // nodes are labels
    int port[4];
    std::vector<std::string> opamp_names;
};

// The arguments of DC_RUN_NO_PARAMETER: the parameter, its definition, an op
// amp's name, the port and the other port.
using NoParameter = CliCode<std::string, std::string, std::string, int, int>;
using NoParameterReason = CliPhrase<std::string, std::string, std::string, int, int>;

// Why a parameter does not exist: the hint of DC_RUN_NO_PARAMETER, with the
// op amp and ports it names.
struct MissingReason {
    NoParameterReason hint;
    std::string opamp;  // the first op amp
    int port = 0;
    int other = 0;
};

// The likely reason why result r has a denominator that is identically zero.
MissingReason missing_reason(const ElementView& view, const Result& r);
