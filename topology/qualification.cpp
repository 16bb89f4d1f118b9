// Tree qualification and sign: tests a raw i-tree for op amps, port edges and
// a corresponding v-tree, and computes the sign of a qualified common tree.
#include "topology/qualification.h"

#include <cstdio>

#include "core/branch_maps.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "topology/enumeration.h"
#include "topology/setup.h"

namespace {
// Working storage of the walks and of the sign, rebuilt for every tree.
// The walk's edge list at each node is a chain of entries in ascending
// tree-list position, so the first unused edge at a node is found by moving
// the node's head past used entries: the whole walk is linear in n.
struct Walk {
    int head[NODE_CAP + 1];            // per node: first entry not yet passed, -1 = none
    int next[2 * EDGE_CAP];            // per entry: next entry of the same node
    int position[2 * EDGE_CAP];        // per entry: tree-list position of its edge
    int signed_edge[2 * EDGE_CAP];     // per entry: +e walked from d1 to d2, -e from d2 to d1
    int child[2 * EDGE_CAP];           // per entry: the node it steps to
    unsigned char used[EDGE_CAP];      // per tree-list position: edge already walked
    int stack[EDGE_CAP + 1];           // nodes; the root plus one per walked edge
    int vmatch[NODE_CAP + 1];          // v-tree matching by node
    int imatch[NODE_CAP + 1];          // i-tree matching by node
    int holder[EDGE_CAP];              // per edge: node whose v-tree entry names it
    unsigned char seen[NODE_CAP + 1];  // nodes met by the cycle count
};
KV_HOT_STATE Walk walk;

const char* form_order(int form) { return form == 2 ? "2" : form == 0 ? "1" : "3"; }

bool is_node(int v) { return v >= 0 && v <= NODE_CAP; }

// Depth-first walk over tree[0..n-1] in the graph (d1, d2) from root: at the
// node on top of the stack take the first unused position whose edge touches
// it (d1 tried before d2), push the other end and set its entry to +e (walked
// from d1 to d2) or -e; pop when none is left.
void walk_tree(int n, const int* d1, const int* d2, const int* tree, int root, int* entry) {
    if (n < 0) n = 0;
    if (n > EDGE_CAP - 1) n = EDGE_CAP - 1;
    for (int v = 0; v <= NODE_CAP; ++v) walk.head[v] = -1;
    // Chains built from the last position down come out ascending. An edge
    // is tried at d1 first, so a self-loop has only that entry.
    int k = 0;
    for (int p = n - 1; p >= 0; --p) {
        walk.used[p] = 0;
        const int e = tree[p];
        if (e < 0 || e >= EDGE_CAP) continue;
        const int a = d1[e];
        const int b = d2[e];
        if (!is_node(a) || !is_node(b)) continue;
        if (b != a) {
            walk.position[k] = p, walk.signed_edge[k] = -e, walk.child[k] = a;
            walk.next[k] = walk.head[b], walk.head[b] = k++;
        }
        walk.position[k] = p, walk.signed_edge[k] = e, walk.child[k] = b;
        walk.next[k] = walk.head[a], walk.head[a] = k++;
    }
    if (!is_node(root)) return;
    int top = 0;
    walk.stack[0] = root;
    for (;;) {
        const int c = walk.stack[top];
        int at = walk.head[c];
        while (at >= 0 && walk.used[walk.position[at]]) at = walk.next[at];
        if (at >= 0) {
            walk.head[c] = walk.next[at];
            walk.used[walk.position[at]] = 1;
            walk.stack[++top] = walk.child[at];
            entry[walk.child[at]] = walk.signed_edge[at];
        } else if (top > 0) {
            walk.head[c] = -1;
            --top;
        } else {
            return;
        }
    }
}

// Parity of the transpositions that turn the v-matching into the i-matching
// (entries 2..last, made positive): 1 when odd. When both name the same
// edges once each, it is the parity of the permutation p -> the node whose
// v-entry is p's i-entry: the node count less its number of cycles.
// Matchings that do not pair up so are counted by the plain exchange scan.
int transposition_parity(int* v, const int* i, int last) {
    if (last < 2) return 0;
    bool paired = true;
    for (int p = 2; p <= last; ++p)
        if (v[p] <= 0 || v[p] >= EDGE_CAP || i[p] <= 0 || i[p] >= EDGE_CAP) paired = false;
    if (paired) {
        int* holder = walk.holder;
        for (int p = 2; p <= last; ++p) holder[v[p]] = holder[i[p]] = 0;
        for (int p = 2; p <= last; ++p) {
            if (holder[v[p]] != 0) paired = false;
            holder[v[p]] = p;
        }
        // A holder taken by an i-entry turns negative, so a second one is seen.
        for (int p = 2; p <= last; ++p) {
            const int h = holder[i[p]];
            if (h <= 0) paired = false;
            holder[i[p]] = -h;
        }
        if (paired) {
            int cycles = 0;
            for (int p = 2; p <= last; ++p) walk.seen[p] = 0;
            for (int p = 2; p <= last; ++p) {
                if (walk.seen[p]) continue;
                ++cycles;
                for (int q = p; !walk.seen[q]; q = -holder[i[q]]) walk.seen[q] = 1;
            }
            return (last - 1 - cycles) & 1;
        }
    }
    int odd = 0;
    for (int p = 2; p <= last; ++p) {
        if (v[p] == i[p]) continue;
        odd ^= 1;
        for (int q = p + 1; q <= last; ++q) {
            if (v[q] == i[p]) {
                v[q] = v[p];
                v[p] = i[p];
                break;
            }
        }
    }
    return odd;
}
}  // namespace

int qualify_tree(int raw_count) {
    const Enumeration& en = enumeration;
    if (en.listing) {
        out(CH_TRACE, " raw i-tree no. %5d edges:", raw_count);
        for (int p = 0; p < en.tree_count; ++p) out(CH_TRACE, "%3d(%s) ", en.tree[p], net.name[graph.d0[en.tree[p]]]);
    }
    if (en.opampcnt > tally_count(en.tally, TALLY_OPAMPS)) {
        if (en.listing) out(CH_TRACE, " rejected: opamp sorting\n");
        return 0;
    }
    const int kinds =
        (tally_count(en.tally, TALLY_PORT2) ? FMAP_PORT : 0) | (tally_count(en.tally, TALLY_PORT4) ? FMAP_PORT2 : 0);
    if (kinds != en.form) {
        if (en.listing) out(CH_TRACE, "rejected: not a  %s-tree\n", form_order(en.form));
        return 0;
    }
    // The tree-list edges are minty_nodes - 2 edges between the v-graph's
    // real nodes 1..minty_nodes - 1 with no loop among them: a spanning tree.
    if (en.vbad != 0) {
        if (en.listing) out(CH_TRACE, " rejected: no corresponding v-tree\n");
        return 0;
    }
    if (en.listing) out(CH_TRACE, " accepted\n");
    return 1;
}

void tree_permutation(int n, const int* d1, const int* d2, const int* tree, int* match) {
    match[0] = 0;
    match[1] = 0;
    walk_tree(n, d1, d2, tree, 1, match);
}

static void print_matching(const char* title, const int* match, int last) {
    out(CH_TRACE, "%s", title);
    for (int v = 2; v <= last; ++v) {
        int e = match[v] < 0 ? -match[v] : match[v];
        out(CH_TRACE, "%3d(%s) ", match[v], net.name[graph.d0[e]]);
    }
    out(CH_TRACE, "\n");
}

namespace {

// The sign from the two matchings of tree[0..n-1], listed when `listing`.
int matched_sign(int n, const int* tree, int minty_nodes, bool listing) {
    int last = minty_nodes - 1;  // real nodes 2..last besides node 1
    if (last > NODE_CAP) last = NODE_CAP;
    int* v = walk.vmatch;
    int* i = walk.imatch;
    for (int p = 0; p <= last; ++p) v[p] = i[p] = 0;
    tree_permutation(n, graph.igraph.d1, graph.igraph.d2, tree, i);
    tree_permutation(n, graph.vgraph.d1, graph.vgraph.d2, tree, v);

    if (listing) {
        out(CH_TRACE, " common tree edges:");
        for (int p = 0; p < n; ++p) out(CH_TRACE, "%3d(%s) ", tree[p], net.name[graph.d0[tree[p]]]);
        out(CH_TRACE, "\n");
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
    if (transposition_parity(v, i, last)) sign = -sign;
    if (listing) out(CH_TRACE, "resulting sign= %2d\n", sign);
    return sign;
}

}  // namespace

int tree_sign() {
    const Enumeration& en = enumeration;
    const bool listing = en.perm_listing;
    // With every tree edge the same in both graphs the two matchings are
    // equal: the orientation signs cancel in pairs and the permutation is
    // the identity.
    if (!listing && tally_count(en.tally, TALLY_DIFFER) == 0) return 1;
    // Otherwise the search kept the determinants of the two incidence
    // matrices, whose product the matchings below name term by term.
    if (!listing && en.track_sign) return en.sign_odd ? -1 : 1;
    return matched_sign(en.tree_count, en.tree, en.minty_nodes, listing);
}

int matching_sign(int n, const int* tree) { return matched_sign(n, tree, graph.minty_nodes, false); }
