// Formula set-up: the i-graph / v-graph pair of one topological formula.
#pragma once
#include <cstdint>

#include "core/limits.h"
#include "terms/term_store.h"

// One graph's edge ends: edge e runs from d1[e] to d2[e].
struct GraphEnds {
    int d1[EDGE_CAP];
    int d2[EDGE_CAP];
};

// The graph pair is rebuilt by every evaluation. Edge 1 is the x edge (the
// only edge at the x node, node minty_nodes); then the port edges, the op
// amps, the passive edges and the other active edges, in netlist order.
struct FormulaGraph {
    int d0[EDGE_CAP];          // branch index of each edge
    GraphEnds igraph;          // input pairs of active edges: enumerated
    GraphEnds vgraph;          // output pairs of active edges: checked
    int dmap[EDGE_CAP];        // fmap of the edge's branch
    int dpowermap[EDGE_CAP];   // powermap of the edge's branch
    int dbranchmap[EDGE_CAP];  // branchmap of the edge's branch
    int edges;                 // E
    int minty_nodes;           // nodes, x node included
    int actual_nodes;          // minty_nodes - 1
    int form;                  // port-edge kinds every tree must hold: 0, 2 or 6
    int topofun;               // formula index
    int opampcnt;              // op amp edges in the graph pair
};

extern FormulaGraph graph;

// Evaluates formula f into its term record. P: analysed passive edge count,
// A: active edge count, T: tree size. `held`: a formula whose record holds
// its result from this pass, or -1; when it is f's twin (the same port
// edges) and the graph pair came out the same, f's record is a copy of it.
// 0 when the record holds the result; 1 when the formula was skipped or
// memory ran out (after its message; the record then holds nothing).
int evaluate_formula(int P, int A, int T, int f, int held);
// The formula with the same port edges as f, or -1.
int twin_of(int f);

// Whether a formula's record may be copied from its twin's (on by default;
// the tests switch it off to compare). Owner: whoever drives the program to
// compare; the program itself never changes it. Lifetime: the process.
extern int reuse_twin_records;
// Records copied from a twin's since the process began. Owner: the set-up
// (adds). Readers: the tests.
extern int64_t formula_copies;

// The graph pair's edges as the term store reads them.
TermEdges formula_term_edges();
