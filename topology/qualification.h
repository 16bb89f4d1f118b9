// Tree qualification and sign: which raw i-trees are common trees, and with what sign.
#pragma once

// Qualifies the raw i-tree in the enumeration's tree list (raw_count is its
// number, for the listing): every op amp present, exactly the port edges of
// the formula, and a spanning tree of the v-graph too. 1 accepted, 0 rejected.
// Reads the counters the search keeps for its path; no walk over the tree.
int qualify_tree(int raw_count);

// Depth-first walk over tree[0..n-1] in the graph (d1, d2) from node 1, at
// every node taking the first unused edge of the list that touches it:
// match[v] = +e when edge e was walked from d1 to d2 (from v's parent to v),
// -e when from d2 to d1. match[0] = match[1] = 0 first; nodes the walk does
// not reach keep their entries. For a tree every node's entry is the edge to
// its parent, whatever the order of the walk. Edges with an end outside
// 0..NODE_CAP are not walked; match must hold an entry for every node named
// by the other edges.
void tree_permutation(int n, const int* d1, const int* d2, const int* tree, int* match);

// Sign (+1 or -1) of the qualified common tree in the enumeration's tree list:
// the orientation signs of both trees times the parity of the permutation
// between their node-to-edge matchings.
int tree_sign();

// The same sign for any common tree tree[0..n-1] of the graph pair in
// `graph` (tree-list edges, in any order), from its two matchings.
int matching_sign(int n, const int* tree);
