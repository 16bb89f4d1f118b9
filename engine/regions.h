// Regions of the network and the size of the work, on the tables as loaded.
#pragma once
#include <vector>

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
