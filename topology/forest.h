// Forests of the search: components that merge and split again, and the
// determinant parities from which the sign of a common tree follows.
#pragma once

#include <cstdint>

#include "topology/enumeration.h"

inline void components_clear(Components& c) {
    for (int n = 0; n <= NODE_CAP; ++n) {
        c.label[n] = n;
        c.size[n] = 1;
        c.member[n][0] = n;
    }
    c.nonroot = 0;
    c.parity = 0;
}

// Merges component `gone` into component `kept` by an edge whose end in
// `gone` is its d2 (end_d2 1) or its d1 (0). With `sign` the determinant
// parity follows; returns what it changed.
inline uint8_t components_join(Components& c, int kept, int gone, int end_d2, bool sign) {
    uint8_t flip = 0;
    if (sign) {
        flip = static_cast<uint8_t>(end_d2 ^ __builtin_parityll(c.nonroot >> (gone + 1)));
        c.nonroot |= uint64_t{1} << gone;
        c.parity ^= flip;
    }
    const int moved = c.size[gone];
    int* to = c.member[kept] + c.size[kept];
    c.size[kept] += moved;
    if (moved == 1) {  // mostly a new leaf
        to[0] = gone;
        c.label[gone] = kept;
        return flip;
    }
    const int* from = c.member[gone];
    for (int k = 0; k < moved; ++k) {
        to[k] = from[k];
        c.label[from[k]] = kept;
    }
    return flip;
}

// Undoes the latest merge still in force, the one that took `gone` away and
// changed the parity by `flip`.
inline void components_split(Components& c, int gone, uint8_t flip) {
    c.nonroot &= ~(uint64_t{1} << gone);
    c.parity ^= flip;
    const int moved = c.size[gone];
    c.size[c.label[gone]] -= moved;
    if (moved == 1) {
        c.label[gone] = gone;
        return;
    }
    const int* from = c.member[gone];
    for (int k = 0; k < moved; ++k) c.label[from[k]] = gone;
}

// Parity of the product of the two trees' determinants, the i-graph one
// reduced at node 1 over the tree list: 1 when the sign is -1. `iparity` is
// the full i-tree's determinant reduced at its root `iroot`; reducing at the
// x node instead multiplies by (-1)^(minty_nodes - iroot) (the rows of an
// incidence matrix sum to zero), and expanding along the x edge's column,
// whose one entry is at node 1, leaves the tree list reduced at node 1. The
// v-tree's root `vroot` moves to node 1 by (-1)^(vroot - 1).
inline int sign_parity(const Enumeration& en, int iparity, int iroot, int vparity, int vroot) {
    return iparity ^ en.xflip ^ ((en.minty_nodes - iroot) & 1) ^ vparity ^ ((vroot - 1) & 1);
}

// What merging component `gone` by an edge with its d2 (end_d2 1) or its d1
// in it does to the determinant parity (see Components).
inline int merge_flip(const Components& c, int gone, int end_d2) {
    return end_d2 ^ __builtin_parityll(c.nonroot >> (gone + 1));
}

// The start shared by both searches: empty forests, counts and tallies.
inline void clear_search(Enumeration& en) {
    components_clear(en.icomp);
    components_clear(en.vcomp);
    en.raw_count = 0;
    en.depth = 0;
    en.path_tally = 0;
    en.tree_count = 0;
    en.tally = 0;
    en.vbad = 0;
    en.sign_odd = 0;
}

// Then the x edge (edge 1, whose ends must differ) alone on the path, joined
// with the determinant parity when `sign` is set.
inline void place_x_edge(Enumeration& en, bool sign) {
    const EdgeFacts& x = en.edge[1];
    PathStep& st = en.path[0];
    st.edge = 1;
    st.ijoined = x.i2;
    st.iflip = components_join(en.icomp, x.i1, x.i2, 1, sign);
    st.vjoined = 0;
    st.vflip = 0;
    en.top = 1;
}
