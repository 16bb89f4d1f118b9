// Minty's enumeration of i-graph spanning trees and the common-tree product.
#pragma once

#include <cstdint>

#include "core/netlist.h"
#include "topology/setup.h"

// Generator states of next_common_tree.
enum GeneratorState { GEN_START = 0, GEN_RUNNING = 1, GEN_EXHAUSTED = 2 };

// The path tally: counts over the tree-list edges of the search path, six
// 8-bit fields packed in one word, so that including or dropping an edge
// adds or subtracts one word. No count exceeds the tree size (41); the
// reactive count adds dpowermap, a 0/1 flag (a non-zero entry counts 1).
enum TallyField : int {
    TALLY_ACCEPTED = 0,  // edges with dmap 0: the edges of the term
    TALLY_REACTIVE = 8,  // sum of dpowermap
    TALLY_OPAMPS = 16,   // op amp edges
    TALLY_PORT2 = 24,    // port edges of kind 2 ("f", "f1")
    TALLY_PORT4 = 32,    // port edges of kind 4 ("f2")
    TALLY_DIFFER = 40,   // edges whose ends differ between the two graphs
};
inline int tally_count(uint64_t tally, TallyField field) { return static_cast<int>((tally >> field) & 0xffu); }

// What the search needs of one edge, copied from the graph pair at the start.
struct EdgeFacts {
    uint8_t i1, i2;  // i-graph ends; both 0 when an end lies outside 1..minty_nodes
    uint8_t v1, v2;  // v-graph ends; both 0 when an end lies outside 1..minty_nodes - 1
    uint8_t forced;  // op amp, port edge or the x edge: never deleted
    uint64_t tally;  // what the edge adds to the path tally (0 for the x edge)
};

// One included edge of the current search path, with what its inclusion
// changed so that backtracking can undo it.
struct PathStep {
    int edge;
    int ijoined;           // i-graph component merged into another by this edge
    int vjoined;           // v-graph component merged likewise; 0 = none, -1 = counted in vbad
    uint8_t iflip, vflip;  // what the merges did to the determinant parities
};

// A saved alternative: delete `edge` and resume from the point before it was
// included, when the path held `mark` edges and `alive` edges were left.
struct Alternative {
    int edge;
    int mark;
    int alive;
};

// Components of a forest over nodes 0..NODE_CAP: every node carries the
// label of its component (one of its nodes, its root), and every root lists
// the component's nodes. A merge relabels the nodes of the smaller component
// and appends them to the other's list; undone in reverse order, cutting the
// list back and relabelling the same nodes splits them again (the list of
// the component merged away is left as it was).
//
// `parity` follows the determinant of the forest's incidence matrix with a
// row for every node but the roots and a column for every edge, both in
// ascending order (+1 at an edge's d1, -1 at its d2); it is +1 or -1 for a
// forest. An edge e, the last column, merging component B (root rb) into
// another, adds row rb: the rows of B summed give M[b][e] in column e alone
// (b its end in B), so the determinant is multiplied by M[b][e] and by -1
// for every row below rb, that is every non-root node above rb.
struct Components {
    int label[NODE_CAP + 1];                 // per node: its component
    int size[NODE_CAP + 1];                  // per root: the component's nodes
    int member[NODE_CAP + 1][NODE_CAP + 1];  // per root: the component's nodes, 0..size-1
    uint64_t nonroot;                        // bit n: node n is no root
    int parity;                              // 1 when the determinant is -1
};

// The enumeration state, valid during one product call.
//
// Invariants of the search path between two steps:
// - Edges are decided strictly in ascending order: edges from `cursor` up are
//   undecided; below it an edge is on the path or deleted. `alive` counts
//   the edges not deleted.
// - path[0..top-1] are the included edges, ascending; path[0] is the x edge,
//   included once at the start. They form a forest of the i-graph whose
//   components are `icomp`; path[k].ijoined is the component that edge k
//   merged away, so backtracking splits it off again. With minty_nodes - 2
//   edges the forest has two components and any edge that closes no loop
//   completes a spanning tree: such an edge is never put on the path.
// - When `vtrack` is set, `vcomp` are the components of the tree-list edges
//   (the path but the x edge) in the v-graph over nodes 1..minty_nodes - 1.
//   An edge that would close a loop there, or has an end outside those
//   nodes, is not joined but counted in `path_vbad`: the path then cannot
//   become a v-tree, whatever follows. Without `vtrack` every edge has the
//   same ends in both graphs, so every spanning tree is its own v-tree.
// - tree[0..top-2] lists the tree-list edges of the path, ascending, and
//   accepted[0..n-1], n = tally_count(path_tally, TALLY_ACCEPTED), those
//   whose dmap is 0; path_tally sums their tallies.
// - saved[0..depth-1] holds the alternatives still to try, innermost last;
//   every one belongs to an edge on the path other than the x edge, or to
//   the edge that completed the last tree, so depth <= minty_nodes - 2.
// A raw i-tree found is the path and the edge that completes it: tree[],
// tree_count, accepted[], tally, vbad and sign_odd then describe that tree,
// until the generator is called again.
struct Enumeration {
    int state;         // GeneratorState
    int minty_nodes;   // nodes, x node included
    int edges;         // E
    int form;          // port-edge kinds every tree must hold
    int opampcnt;      // op amp edges of the graph pair
    int listing;       // RAW_TREES traced: print every raw i-tree
    int perm_listing;  // TREE_PERM traced: print the matchings of every qualified tree
    int vtrack;        // some edge differs between the graphs: keep vcomp
    // Keep the determinant parities, from which the sign of a tree follows
    // without a walk: set with vtrack when the x edge joins node 1 and the
    // x node, and no other edge touches the x node.
    int track_sign;
    int xflip;  // 1 when the x edge runs into node 1: M[1][x] = -1
    // Skip a subtree as soon as its path has no v-tree (path_vbad > 0). Such
    // a subtree holds no qualified tree, so only the raw count changes: it is
    // set only while no raw count or raw i-tree is printed, and product
    // recounts by replaying before it prints one after a memory failure.
    int prune;
    // The direct search (topology/common_trees.h) runs instead of Minty's:
    // it meets only common trees, in the same order.
    int direct;
    int last_forced;               // highest forced edge (the x edge is one)
    EdgeFacts edge[EDGE_CAP];      // per edge 1..E
    int cursor;                    // lowest edge not yet decided
    int alive;                     // edges not deleted
    PathStep path[EDGE_CAP];       // included edges, ascending
    int top;                       // edges on the path
    Alternative saved[STACK_CAP];  // alternatives that delete an edge, to resume from
    int depth;                     // saved alternatives 0..depth-1
    int base;                      // depth when the search last resumed an alternative (or started)
    int free_search;               // every forced edge was decided at that point
    Components icomp;
    Components vcomp;
    int path_vbad;           // tree-list edges that keep the path from a v-tree
    uint64_t path_tally;     // tally of the path's tree-list edges
    int raw_count;           // spanning trees of the i-graph completed (met, when pruning)
    int qualified_count;     // qualified common trees handed back
    int tree[EDGE_CAP];      // tree list, positions 0..tree_count-1: in-tree edges 2 and up, ascending
    int tree_count;          // minty_nodes - 2 for a complete tree
    int accepted[EDGE_CAP];  // tree-list edges with dmap 0, in tree-list order
    uint64_t tally;          // tally of the tree list
    int vbad;                // tree-list edges that keep the tree from a v-tree
    int sign_odd;            // with track_sign and vbad 0: the tree's sign is -1
};

extern Enumeration enumeration;

// 0 when the enumeration ran to its end, 1 when a term could not be stored.
int enumeration_product(int minty_nodes, int edges, int actual_nodes, int form, int topofun);

// Resets the generator for the graph pair in `graph` (no pruning).
void enumeration_start(int minty_nodes, int edges, int form);

// Resets the generator for the direct search of a graph pair given by its
// edge facts alone, already in enumeration.edge[1..edges]: the x edge first,
// then the forced edges (op amps only), then the others; the op amps are
// counted from the facts.
void enumeration_restart(int minty_nodes, int edges);

// Advances to the next qualified common tree: state GEN_RUNNING with the tree
// list filled, or GEN_EXHAUSTED.
void next_common_tree();
