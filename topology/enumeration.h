// Minty's enumeration of i-graph spanning trees and the common-tree product.
#pragma once

#include "core/netlist.h"
#include "topology/setup.h"

constexpr int STACK_CAP = 43;     // saved search states

// Generator states of next_common_tree.
enum GeneratorState { GEN_START = 0, GEN_RUNNING = 1, GEN_EXHAUSTED = 2 };

// Edge statuses of the search.
enum EdgeStatus { EDGE_DELETED = 0, EDGE_UNDECIDED = 1, EDGE_IN_TREE = -1 };

// One point of the search: what the include/delete decisions so far have made.
//
// Edges are decided strictly in ascending order, so every edge from `cursor`
// up is undecided. The in-tree edges always form a forest: an edge that would
// close a loop ends its branch of the search at once. Component labels are
// dense (1 .. next_label - 1), so a forest of minty_nodes - 1 edges is a
// spanning tree and every node then has label 1.
struct SearchState {
    int status[EDGE_CAP];         // per edge 1..E: EdgeStatus
    int label[NODE_CAP + 1];      // per node 1..minty_nodes: component, 0 = untouched
    int next_label;               // label of the next new component
    int cursor;                   // lowest edge not yet decided
    int alive;                    // edges not deleted
    int intree;                   // edges in the tree
};

// The enumeration state, valid during one product call.
struct Enumeration {
    int state;                    // GeneratorState
    int minty_nodes;              // nodes, x node included
    int edges;                    // E
    int form;                     // port-edge kinds every tree must hold
    SearchState search;           // current point of the search
    SearchState saved[STACK_CAP]; // alternatives that delete an edge, to resume from
    int depth;                    // saved states 0..depth-1; state 0 is never resumed
    int raw_count;                // spanning trees of the i-graph completed
    int qualified_count;          // qualified common trees handed back
    int tree[EDGE_CAP];           // tree list, positions 0..tree_count-1: in-tree edges 2 and up, ascending
    int tree_count;               // minty_nodes - 2 for a complete tree
};

extern Enumeration enumeration;

// 0 when the enumeration ran to its end, 1 when a term could not be stored.
int product(int minty_nodes, int edges, int actual_nodes, int form, int topofun);

// Resets the generator for the graph pair in `graph`.
void enumeration_start(int minty_nodes, int edges, int form);

// Advances to the next qualified common tree: state GEN_RUNNING with the tree
// list filled, or GEN_EXHAUSTED.
void next_common_tree();
