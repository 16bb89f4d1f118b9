// Why a parameter does not exist: the explanation the front end adds to a
// result whose denominator is identically zero.
#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"
#include "readers/circuit.h"

// Element-level view of a netlist for the explanations below: element kinds
// with node labels, and the four port labels.
struct ElementView {
    std::vector<CircuitElement> elements;  // nodes are labels
    int port[4];
    std::vector<std::string> opamp_names;
};

// The likely reason why result r has a denominator that is identically zero.
std::string missing_reason(const ElementView& view, const Result& r);
