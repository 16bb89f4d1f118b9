// Tree qualification and sign: tests a raw i-tree for op amps, port edges and
// a corresponding v-tree, and computes the sign of a qualified common tree.
#include "topology/qualification.h"

#include <cstdio>

#include "analysis/branch_maps.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "topology/enumeration.h"
#include "topology/setup.h"

namespace {
// Working storage of the walks, rebuilt for every tree.
struct Walk {
    int used[EDGE_CAP];           // per tree-list position: edge already walked
    int stack[EDGE_CAP + 1];      // nodes; the root plus one per walked edge
    int vmatch[NODE_CAP + 1];     // v-tree matching by node; reached marks of the v-tree test
    int imatch[NODE_CAP + 1];     // i-tree matching by node
};
Walk walk;

const char* form_order(int form) { return form == 2 ? "2" : form == 0 ? "1" : "3"; }

// Depth-first walk over tree[0..n-1] from root in the graph (d1, d2). Every
// node the walk steps to gets entry[child] = +e when edge e was walked from
// d1 to d2, -e when from d2 to d1. Other entries are left as they are.
void walk_tree(int n, const int* d1, const int* d2, const int* tree, int root, int* entry) {
    for (int p = 0; p < n; ++p) walk.used[p] = 0;
    int top = 0;
    walk.stack[0] = root;
    for (;;) {
        int c = walk.stack[top];
        int p = 0;
        int child = 0;
        int signed_edge = 0;
        for (; p < n; ++p) {
            if (walk.used[p]) continue;
            int e = tree[p];
            if (d1[e] == c) {
                child = d2[e];
                signed_edge = e;
                break;
            }
            if (d2[e] == c) {
                child = d1[e];
                signed_edge = -e;
                break;
            }
        }
        if (p < n) {
            walk.used[p] = 1;
            walk.stack[++top] = child;
            entry[child] = signed_edge;
        } else if (top > 0) {
            --top;
        } else {
            return;
        }
    }
}
}  // namespace

int qualify_tree(int raw_count) {
    const Enumeration& en = enumeration;
    const int n = en.tree_count;
    const bool listing = traced(RAW_TREES);
    if (listing) {
        std::printf(" raw i-tree no. %5d edges:", raw_count);
        for (int p = 0; p < n; ++p) std::printf("%3d(%s) ", en.tree[p], net.name[graph.d0[en.tree[p]]]);
    }

    int kinds = 0;
    int opamps = 0;
    for (int p = 0; p < n; ++p) {
        kinds |= graph.dmap[en.tree[p]];
        if (graph.dmap[en.tree[p]] & FMAP_OPAMP) ++opamps;
    }
    if (graph.opampcnt > opamps) {
        if (listing) std::printf(" rejected: opamp sorting\n");
        return 0;
    }
    if ((kinds & (FMAP_PORT | FMAP_PORT2)) != en.form) {
        if (listing) std::printf("rejected: not a  %s-tree\n", form_order(en.form));
        return 0;
    }

    // The same edges must span the v-graph's real nodes: a node is reached
    // when it is the root or the walk stepped to it (edge numbers are >= 2).
    int* reached = walk.vmatch;
    for (int v = 1; v < en.minty_nodes; ++v) reached[v] = 0;
    if (n > 0) {
        int root = graph.vgraph.d1[en.tree[0]];
        reached[root] = 1;
        walk_tree(n, graph.vgraph.d1, graph.vgraph.d2, en.tree, root, reached);
    }
    for (int v = 1; v < en.minty_nodes; ++v) {
        if (!reached[v]) {
            if (listing) std::printf(" rejected: no corresponding v-tree\n");
            return 0;
        }
    }
    if (listing) std::printf(" accepted\n");
    return 1;
}

void tree_permutation(int n, const int* d1, const int* d2, const int* tree, int* match) {
    match[0] = 0;
    match[1] = 0;
    walk_tree(n, d1, d2, tree, 1, match);
}

static void print_matching(const char* title, const int* match, int last) {
    std::printf("%s", title);
    for (int v = 2; v <= last; ++v) {
        int e = match[v] < 0 ? -match[v] : match[v];
        std::printf("%3d(%s) ", match[v], net.name[graph.d0[e]]);
    }
    std::printf("\n");
}

int tree_sign() {
    const Enumeration& en = enumeration;
    const int n = en.tree_count;
    const int last = en.minty_nodes - 1;  // real nodes 2..last besides node 1
    int* v = walk.vmatch;
    int* i = walk.imatch;
    for (int p = 0; p <= last; ++p) v[p] = i[p] = 0;
    tree_permutation(n, graph.igraph.d1, graph.igraph.d2, en.tree, i);
    tree_permutation(n, graph.vgraph.d1, graph.vgraph.d2, en.tree, v);

    if (traced(TREE_PERM)) {
        std::printf(" common tree edges:");
        for (int p = 0; p < n; ++p) std::printf("%3d(%s) ", en.tree[p], net.name[graph.d0[en.tree[p]]]);
        std::printf("\n");
        print_matching("v-tree permutation: ", v, last);
        print_matching("i-tree permutation: ", i, last);
    }

    // Orientation: every edge that points towards the root flips the sign.
    int sign = 1;
    for (int p = 2; p <= last; ++p) {
        if (v[p] < 0) {
            sign = -sign;
            v[p] = -v[p];
        }
        if (i[p] < 0) {
            sign = -sign;
            i[p] = -i[p];
        }
    }
    // Parity: count the transpositions that turn the v-matching into the i-matching.
    for (int p = 2; p <= last; ++p) {
        if (v[p] == i[p]) continue;
        sign = -sign;
        for (int q = p + 1; q <= last; ++q) {
            if (v[q] == i[p]) {
                v[q] = v[p];
                v[p] = i[p];
                break;
            }
        }
    }
    if (traced(TREE_PERM)) std::printf("resulting sign= %2d\n", sign);
    return sign;
}
