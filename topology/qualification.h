// Tree qualification and sign: which raw i-trees are common trees, and with what sign.
#pragma once

// Qualifies the raw i-tree in the enumeration's tree list (raw_count is its
// number, for the listing): every op amp present, exactly the port edges of
// the formula, and a spanning tree of the v-graph too. 1 accepted, 0 rejected.
int qualify_tree(int raw_count);

// For the tree formed by tree[0..n-1] in the graph (d1, d2), rooted at node 1:
// match[v] = +e when edge e runs from v's parent to v, -e when it runs from v
// to the parent. match[0] = match[1] = 0; nodes the tree does not reach stay 0.
// match must hold an entry for every node named by the edges.
void tree_permutation(int n, const int* d1, const int* d2, const int* tree, int* match);

// Sign (+1 or -1) of the qualified common tree in the enumeration's tree list:
// the orientation signs of both trees times the parity of the permutation
// between their node-to-edge matchings.
int tree_sign();
