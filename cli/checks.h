// Checks of a netlist once it is in the tables, and the explanations the
// front end adds to results: isolated regions (joined), the size of the
// work ahead, and why a parameter does not exist.
#pragma once
#include <string>
#include <vector>

#include "output/result.h"
#include "readers/circuit.h"

// Two nodes that the join of isolated regions made one (internal node numbers before the join).
struct NodeJoin {
    int kept;
    int merged;
    int kept_label;
    int merged_label;
};

// Regions of the network with no conductive path between them (two-ports
// counting as two one-ports; the x edge and the normalizing networks left
// out) are joined by sharing one node of each with the first region: port
// 1's negative terminal, and in each other region a node that is no port
// terminal where there is one. No current can flow through a single
// connection, so every result stays exact. Returns the joins made.
std::vector<NodeJoin> join_isolated_regions();

// The number of spanning trees of the network's current graph (matrix-tree
// theorem), the measure of the enumeration's work; 0 when it cannot be told.
double spanning_tree_count();

// Element-level view of a netlist for the explanations below: element kinds
// with node labels, and the four port labels.
struct ElementView {
    std::vector<CircuitElement> elements;  // nodes are labels
    int port[4];
    std::vector<std::string> opamp_names;
};

// The likely reason why result r has a denominator that is identically zero.
std::string missing_reason(const ElementView& view, const Result& r);
