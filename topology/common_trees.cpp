// Direct search for common trees of the i-graph and the v-graph.
//
// The search decides the edges in ascending order and tries including an
// edge before leaving it out, as Minty's enumeration does, so the common
// trees come in the order in which Minty's search qualifies them and the
// term store sees the same sequence. Unlike Minty's search it never enters
// a part of the search that holds no common tree:
// - An edge that closes a loop with the included edges in either graph is
//   left out at once.
// - Above the last two levels the search keeps a witness: a common tree that
//   holds every edge included so far and none of those left out. An edge
//   the witness holds can be included; an edge it does not hold can be left
//   out; a witness edge that no later edge outside the witness can replace
//   in one of the graphs (a bridge of what is left of that graph) cannot be
//   left out. The one other decision is put to an exchange test: a new
//   witness made from the old one by swapping edges along a shortest
//   augmenting path of the two graphic matroids, or none. The test is
//   exact.
// - With two edges missing, the included edges leave three components in
//   each graph, and a table of which pairs of components each later edge
//   joins tells at once which edges begin a pair that completes a tree.
// - With one edge missing, every later edge that joins the two components
//   of both forests completes a common tree.
// The op amps and port edges, which every qualified tree holds, come right
// after the x edge; they are included up front, before any decision, and
// contracted for the witnesses: their views and exchange tests see only the
// free edges between the parts the forced edges leave. A witness made from
// another by exchanges takes over its views, changed by single swaps.
#include "topology/common_trees.h"

#include <bit>
#include <cstring>

#include "core/assert.h"
#include "core/branch_maps.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "topology/enumeration.h"
#include "topology/forest.h"

namespace {

constexpr int SET_WORDS = (EDGE_CAP + 63) / 64;

inline bool set_has(const EdgeSet& s, int e) { return ((s.w[e >> 6] >> (e & 63)) & 1u) != 0; }
inline void set_add(EdgeSet& s, int e) { s.w[e >> 6] |= uint64_t{1} << (e & 63); }
inline void set_drop(EdgeSet& s, int e) { s.w[e >> 6] &= ~(uint64_t{1} << (e & 63)); }

// Calls f(e) for every edge e of s in ascending order until f returns true;
// returns whether it did.
template <class F>
inline bool each_edge(const EdgeSet& s, F&& f) {
    for (int w = 0; w < SET_WORDS; ++w)
        for (uint64_t m = s.w[w]; m != 0; m &= m - 1)
            if (f(64 * w + std::countr_zero(m))) return true;
    return false;
}

// A forest of one graph as the exchange tests read it: the component of
// every node and, per node, the forest positions on its path to the root of
// its component. The forest edges between two nodes of one component are
// the positions where the two masks differ. A forest has at most
// minty_nodes - 2 <= 41 edges, so positions fit one word.
struct ForestView {
    uint8_t comp[NODE_CAP + 1];
    uint64_t rootpath[NODE_CAP + 1];
};

// An edge outside the forest that an exchange round may bring in. Its
// cycles name only exchangeable positions (forest edges not fixed).
struct Candidate {
    int edge;
    uint64_t icycle;  // positions on its i-graph cycle; 0 when it joins two i-graph components
    uint64_t vcycle;  // the same in the v-graph
    bool source;      // joins two components of the i-graph forest
    bool sink;        // joins two components of the v-graph forest
};

// The ends of an edge in both graphs once the forced edges, which every
// common tree holds, are contracted: the witnesses, their views and the
// exchange tests see only the free edges, between the parts the forced
// edges leave.
struct Ends {
    uint8_t i1, i2, v1, v2;
};

// A decision to return to: leave `edge` out, from the point where the path
// held `mark` edges. The witness slot `slot` holds a common tree for that
// branch when `known` (the witness of the point, which did not hold the
// edge); otherwise the witness that held the edge, from which the exchange
// test starts.
struct Decision {
    int edge;
    int mark;
    int known;
    int slot;
    // Not known: what the bridge test found. `replacement`, when not 0, is
    // the lowest later edge outside the witness that joins the two parts of
    // the witness less `edge` in both graphs; otherwise none below `resume`
    // does, and later edges outside the witness join them in each graph.
    int replacement;
    int resume;
};

// A witness and, once the search has needed them, its free edges by
// position, the position of each, and its views in both graphs (over the
// parts). A witness made from another by exchanges takes over its views:
// each new edge takes the position of an edge that left, and only the nodes
// cut off by the edges that left change paths.
struct Witness {
    EdgeSet tree;
    int view_ready;
    int edge[NODE_CAP];    // witness edges by position
    uint8_t at[EDGE_CAP];  // position of each witness edge
    ForestView iview, vview;
};

// The state of the direct search, valid during one product call. The path,
// the forests of the included edges, the tally and the tree list are the
// enumeration's (topology/enumeration.h).
//
// Between two steps:
// - edges below `cursor` are decided; the included ones are on the path and
//   in `included`, in ascending order, the x edge first;
// - while more than two edges are missing, slot[current] is the witness: a
//   common tree of the two graphs (edges 2 and up) that holds every
//   included edge and only edges from `cursor` up besides;
// - saved[0..depth-1] are the decisions to return to, innermost last; each
//   belongs to an included free edge decided while more than two edges were
//   missing, so depth < minty_nodes - 2; their slots ascend, none above
//   `current`, and a slot serves every decision made under its witness.
struct DirectState {
    int size;             // tree-list edges of a common tree: minty_nodes - 2
    int nodes;            // real nodes 1..nodes: minty_nodes - 1
    int parts;            // nodes of the graphs with the forced edges contracted: 1..parts
    int span;             // free edges of a common tree: parts - 1, a witness's positions
    Ends ends[EDGE_CAP];  // the ends of every free edge among the parts
    EdgeSet live;         // free edges that close no loop with the forced edges in either graph
    int first_free;       // lowest edge that is not forced
    int cursor;           // lowest undecided edge
    EdgeSet included;
    Witness slot[NODE_CAP];
    int current;  // slot of the witness in force
    Decision saved[NODE_CAP];
    int depth;
    int pair_mark;              // path length before the first edge of a pair was included; 0 = none
    int pair_ready;             // the pair tables describe the pair level the search is at
    EdgeSet pair_first;         // edges from the cursor up that begin a pair completing a tree
    EdgeSet pair_class[9];      // edges from the cursor up by class (see find_pair_firsts)
    int8_t pair_cls[EDGE_CAP];  // class of each of them, -1 for an edge that closes a loop
    EdgeSet seconds;            // after the first of a pair: the later edges that complete it, not yet handed back

    // Scratch of the exchange test.
    int forest[NODE_CAP];  // forest edges by position, ascending
    ForestView fi, fv;
    Candidate cand[EDGE_CAP];
    int queue[EDGE_CAP];
    int cand_from[EDGE_CAP];  // per candidate: position it was reached from; -1 a source, -2 not reached
    int pos_from[NODE_CAP];   // per forest position: candidate it was reached from
    // Adjacency of a forest, two entries per edge.
    int head[NODE_CAP + 1];
    int link[2 * NODE_CAP];
    int other[2 * NODE_CAP];
    int position[2 * NODE_CAP];
    int stack[NODE_CAP + 1];
};
KV_HOT_STATE DirectState ds;

// The live edges from `from` up that s does not hold: the only edges an
// exchange can bring in or that can join the parts a witness edge leaves.
inline EdgeSet live_outside(const EdgeSet& s, int from) {
    EdgeSet r;
    for (int w = 0; w < SET_WORDS; ++w) {
        uint64_t m = ds.live.w[w] & ~s.w[w];
        const int low = 64 * w;
        if (from >= low + 64)
            m = 0;
        else if (from > low)
            m &= ~uint64_t{0} << (from - low);
        r.w[w] = m;
    }
    return r;
}

// The view of `count` forest edges in the i-graph (vgraph false) or the v-graph.
void build_view(ForestView& view, const int* edges, int count, bool vgraph) {
    const int nodes = ds.parts;
    for (int v = 1; v <= nodes; ++v) {
        ds.head[v] = -1;
        view.comp[v] = 0;
    }
    int k = 0;
    for (int p = 0; p < count; ++p) {
        const Ends& f = ds.ends[edges[p]];
        const int a = vgraph ? f.v1 : f.i1;
        const int b = vgraph ? f.v2 : f.i2;
        ds.other[k] = b, ds.position[k] = p, ds.link[k] = ds.head[a], ds.head[a] = k++;
        ds.other[k] = a, ds.position[k] = p, ds.link[k] = ds.head[b], ds.head[b] = k++;
    }
    int label = 0;
    for (int root = 1; root <= nodes; ++root) {
        if (view.comp[root] != 0) continue;
        view.comp[root] = static_cast<uint8_t>(++label);
        view.rootpath[root] = 0;
        int top = 0;
        ds.stack[top++] = root;
        while (top > 0) {
            const int u = ds.stack[--top];
            for (int h = ds.head[u]; h >= 0; h = ds.link[h]) {
                const int w = ds.other[h];
                if (view.comp[w] != 0) continue;
                view.comp[w] = static_cast<uint8_t>(label);
                view.rootpath[w] = view.rootpath[u] | uint64_t{1} << ds.position[h];
                ds.stack[top++] = w;
            }
        }
    }
}

// Forest edges between the ends of an edge, as positions.
inline uint64_t cycle_of(const ForestView& view, int a, int b) { return view.rootpath[a] ^ view.rootpath[b]; }

// One graph's view of a common forest F in an exchange round: either the
// view of F itself (cut 0; its components are labelled), or the view of a
// spanning tree of that graph and the position of the one tree edge F lacks
// (cut), F's components being the two sides of that edge. Within a
// component, F's path between two nodes is the tree's.
struct RoundView {
    const ForestView* view;
    uint64_t cut;
};

inline bool separates(const RoundView& r, int a, int b) {
    if (r.cut == 0) return r.view->comp[a] != r.view->comp[b];
    return ((r.view->rootpath[a] ^ r.view->rootpath[b]) & r.cut) != 0;
}

// The exchange of a witness for another: edges taken out and as many
// brought in (at most a tree's edges and the one tested, well below 64).
struct Exchange {
    int adds[64];
    int drops[64];
    int count_in = 0;
    int count_out = 0;
    void add(int e) { adds[count_in++] = e; }
    void drop(int e) { drops[count_out++] = e; }
};

// One exchange round on the common forest `members` (a forest in both
// graphs, seen through iv and vv, its free edges by position in edge_at):
// finds a shortest augmenting path in the exchange graph of the two graphic
// matroids, bringing in live edges from `from` up and taking out only edges
// at exchangeable positions (an edge that joins two components in both
// graphs is a path of its own), and swaps along it, so that members gains
// one edge; `path` gets the edges brought in and taken out. False when
// there is no path: then no common forest one edge larger holds the edges
// at the other positions within the allowed edges.
bool augment(EdgeSet& members, const RoundView& iv, const RoundView& vv, uint64_t exchangeable, const int* edge_at,
             int from, Exchange& path) {
    int n = 0;
    const bool direct = each_edge(live_outside(members, from), [&](int y) {
        const Ends& f = ds.ends[y];
        const bool source = separates(iv, f.i1, f.i2);
        const uint64_t icycle = source ? 0 : cycle_of(*iv.view, f.i1, f.i2) & exchangeable;
        if (!source && icycle == 0) return false;  // no exchange lets it into the i-graph forest
        const bool sink = separates(vv, f.v1, f.v2);
        const uint64_t vcycle = sink ? 0 : cycle_of(*vv.view, f.v1, f.v2) & exchangeable;
        if (!sink && vcycle == 0) return false;
        if (source && sink) {
            set_add(members, y);
            path.add(y);
            return true;
        }
        ds.cand[n++] = {y, icycle, vcycle, source, sink};
        return false;
    });
    if (direct) return true;
    // Breadth first from the sources: from a candidate to the forest
    // positions on its v-graph cycle (taking one out makes room for it
    // there), from a position to the candidates whose i-graph cycle holds
    // it (they may take its place there).
    int head = 0, tail = 0;
    for (int c = 0; c < n; ++c) {
        ds.cand_from[c] = ds.cand[c].source ? -1 : -2;
        if (ds.cand[c].source) ds.queue[tail++] = c;
    }
    uint64_t reached = 0;
    int found = -1;
    while (head < tail && found < 0) {
        const int c = ds.queue[head++];
        uint64_t next = ds.cand[c].vcycle & ~reached;
        while (next != 0 && found < 0) {
            const int x = std::countr_zero(next);
            next &= next - 1;
            reached |= uint64_t{1} << x;
            ds.pos_from[x] = c;
            for (int d = 0; d < n; ++d) {
                if (ds.cand_from[d] != -2 || ((ds.cand[d].icycle >> x) & 1u) == 0) continue;
                ds.cand_from[d] = x;
                if (ds.cand[d].sink) {
                    found = d;
                    break;
                }
                ds.queue[tail++] = d;
            }
        }
    }
    if (found < 0) return false;
    for (int c = found;;) {
        set_add(members, ds.cand[c].edge);
        path.add(ds.cand[c].edge);
        const int p = ds.cand_from[c];
        if (p < 0) break;
        set_drop(members, edge_at[p]);
        path.drop(edge_at[p]);
        c = ds.pos_from[p];
    }
    return true;
}

// Grows the common forest `start` (edges 2 and up, a forest in both graphs,
// holding every edge of `fixed`) into a common tree by exchange rounds,
// bringing in edges from `from` up and never taking out an edge of `fixed`;
// false when no common tree holds `fixed` within the allowed edges. Each
// round sees the forest through views built afresh.
bool grow_to_tree(const EdgeSet& start, const EdgeSet& fixed, int from, EdgeSet& out) {
    const int edges = enumeration.edges;
    EdgeSet members = start;
    for (bool first_round = true;; first_round = false) {
        int count = 0;
        for (int e = ds.first_free; e <= edges; ++e)
            if (set_has(members, e)) ds.forest[count++] = e;
        if (count == ds.span) break;
        if (!first_round) ++search_counts.rounds;
        build_view(ds.fi, ds.forest, count, false);
        build_view(ds.fv, ds.forest, count, true);
        uint64_t exchangeable = 0;
        for (int p = 0; p < count; ++p)
            if (!set_has(fixed, ds.forest[p])) exchangeable |= uint64_t{1} << p;
        Exchange x;
        if (!augment(members, {&ds.fi, 0}, {&ds.fv, 0}, exchangeable, ds.forest, from, x)) return false;
    }
    out = members;
    return true;
}

Witness& witness_with_views(int k) {
    Witness& w = ds.slot[k];
    if (w.view_ready) return w;
    int count = 0;
    for (int e = ds.first_free; e <= enumeration.edges; ++e) {
        if (!set_has(w.tree, e)) continue;
        w.at[e] = static_cast<uint8_t>(count);
        w.edge[count++] = e;
    }
    build_view(w.iview, w.edge, count, false);
    build_view(w.vview, w.edge, count, true);
    w.view_ready = 1;
    return w;
}

// The positions of the witness edges not included so far: those an
// exchange may take out.
uint64_t exchangeable_of(const Witness& w) {
    uint64_t x = 0;
    for (int i = 0; i < SET_WORDS; ++i)
        for (uint64_t m = w.tree.w[i] & ~ds.included.w[i]; m != 0; m &= m - 1)
            x |= uint64_t{1} << w.at[64 * i + std::countr_zero(m)];
    return x;
}

// Whether the witness edge e, reached while the witness in force is, is a
// bridge of what is left of one of the graphs: no later edge outside the
// witness joins the two parts the witness falls into without e, in that
// graph. Such an edge cannot be left out.
// The scan stops at the first later edge y after which both graphs have
// been crossed: when y crosses both, it is the lowest edge that can replace
// e (an earlier one would have stopped the scan); otherwise the search for
// a replacement, if e is ever left out, goes on after y. `d` keeps that for
// can_exclude.
bool is_bridge(int e, Decision& d) {
    const Witness& w = witness_with_views(ds.current);
    const uint64_t bit = uint64_t{1} << w.at[e];
    bool icross = false, vcross = false;
    d.replacement = 0;
    return !each_edge(live_outside(w.tree, e + 1), [&](int y) {
        const Ends& f = ds.ends[y];
        const bool i = (cycle_of(w.iview, f.i1, f.i2) & bit) != 0;
        const bool v = (cycle_of(w.vview, f.v1, f.v2) & bit) != 0;
        icross |= i;
        vcross |= v;
        if (!(icross && vcross)) return false;
        d.replacement = i && v ? y : 0;
        d.resume = y + 1;
        return true;
    });
}

// Puts `tree` into slot k, without views.
void witness_set(int k, const EdgeSet& tree) {
    ds.slot[k].tree = tree;
    ds.slot[k].view_ready = 0;
}

// In a spanning tree's view, the new edge (ends a, b) takes position `in`
// in place of the edge at position `out`: the nodes whose root path held
// that edge are cut off; their paths now run to the new edge's end among
// them, over the new edge, and on from its other end.
void swap_in_view(ForestView& view, int out, int in, int a, int b) {
    const uint64_t bit = uint64_t{1} << out;
    const int inside = (view.rootpath[a] & bit) ? a : b;
    const int outside = inside == a ? b : a;
    const uint64_t base = view.rootpath[inside];
    const uint64_t top = view.rootpath[outside] | uint64_t{1} << in;
    for (int u = 1; u <= ds.parts; ++u)
        if (view.rootpath[u] & bit) view.rootpath[u] = (view.rootpath[u] ^ base) | top;
}

// Slot `to` gets the witness of slot `from` with the edges `drops` taken out
// and as many edges `adds` brought in (`to` may be `from`); the result is a
// common tree. Its views follow from the old ones by single swaps in each
// graph: an edge brought in closes a cycle in the tree at hand, and that
// cycle holds an edge still to be taken out (the new tree has no cycle),
// which it replaces. Each new edge takes a spare position during the swaps
// and the position of its partner in `drops` at the end; one swap needs no
// spare. Without old views, or without spare positions, the new witness
// gets its views afresh when it needs them.
void witness_exchange(int from, int to, const int* adds, const int* drops, int n) {
    const Witness& s = ds.slot[from];
    Witness& t = ds.slot[to];
    const int size = ds.span;
    const int nodes = ds.parts;
    if (to != from) {
        t.tree = s.tree;
        t.view_ready = s.view_ready;
        if (s.view_ready) {
            std::memcpy(t.edge, s.edge, static_cast<size_t>(size) * sizeof t.edge[0]);
            std::memcpy(t.at, s.at, sizeof t.at);
            const size_t paths = static_cast<size_t>(nodes + 1) * sizeof(uint64_t);
            std::memcpy(t.iview.rootpath, s.iview.rootpath, paths);
            std::memcpy(t.vview.rootpath, s.vview.rootpath, paths);
        }
    }
    for (int j = 0; j < n; ++j) {
        set_drop(t.tree, drops[j]);
        set_add(t.tree, adds[j]);
    }
    if (!t.view_ready) return;
    if (size + n > 64) {
        t.view_ready = 0;
        return;
    }
    int final_at[NODE_CAP];
    uint64_t dropped = 0;
    for (int j = 0; j < n; ++j) {
        final_at[j] = t.at[drops[j]];
        dropped |= uint64_t{1} << final_at[j];
    }
    const bool spare = n > 1;
    for (int g = 0; g < 2; ++g) {
        ForestView& view = g == 0 ? t.iview : t.vview;
        uint64_t pending = dropped;
        for (int j = 0; j < n; ++j) {
            const Ends& f = ds.ends[adds[j]];
            const int a = g == 0 ? f.i1 : f.v1, b = g == 0 ? f.i2 : f.v2;
            const uint64_t on_cycle = cycle_of(view, a, b) & pending;
            KV_ASSERT(on_cycle != 0);
            const int out = std::countr_zero(on_cycle);
            pending &= ~(uint64_t{1} << out);
            swap_in_view(view, out, spare ? size + j : out, a, b);
        }
        if (!spare) continue;
        for (int u = 1; u <= nodes; ++u) {
            uint64_t r = view.rootpath[u];
            const uint64_t temp = r >> size;
            if (temp == 0) continue;
            r &= (uint64_t{1} << size) - 1;
            for (uint64_t m = temp; m != 0; m &= m - 1) r |= uint64_t{1} << final_at[std::countr_zero(m)];
            view.rootpath[u] = r;
        }
    }
    for (int j = 0; j < n; ++j) {
        t.edge[final_at[j]] = adds[j];
        t.at[adds[j]] = static_cast<uint8_t>(final_at[j]);
    }
}

void witness_swap(int from, int to, int out, int in) { witness_exchange(from, to, &in, &out, 1); }

// The highest witness edge among some positions.
int highest_edge(const Witness& w, uint64_t positions) {
    int best = 0;
    for (; positions != 0; positions &= positions - 1) {
        const int e = w.edge[std::countr_zero(positions)];
        best = e > best ? e : best;
    }
    return best;
}

// Whether a common tree holds the included edges and the edge e, which the
// witness does not hold and which closes no loop with the included edges in
// either graph; if so, one is put into the slot above the witness's. A
// witness edge on both of e's cycles can make room for it at once (the
// highest such edge goes, so that the witness stays near the first tree of
// the branch, which holds the lowest edges it can); otherwise the witness
// with e in and an exchangeable edge of each cycle out (a from the i-graph
// cycle, b from the v-graph cycle) is one edge short of a tree, and one
// exchange round tells whether it grows back into one. Its views come from
// the witness's: in the i-graph it is the tree with e in a's place, less b;
// in the v-graph the tree with e in b's place, less a; e takes a position
// of its own.
bool can_include(int e) {
    const int k = ds.current;
    KV_ASSERT(k + 1 < NODE_CAP);
    const Witness& w = witness_with_views(k);
    uint64_t exchangeable = exchangeable_of(w);
    const Ends& f = ds.ends[e];
    const uint64_t icycle = cycle_of(w.iview, f.i1, f.i2) & exchangeable;
    const uint64_t vcycle = cycle_of(w.vview, f.v1, f.v2) & exchangeable;
    const uint64_t both = icycle & vcycle;
    if (both != 0) {
        witness_swap(k, k + 1, highest_edge(w, both), e);
        return true;
    }
    if (icycle == 0 || vcycle == 0) return false;  // not so when e closes no loop with the included edges
    const int a = highest_edge(w, icycle), b = highest_edge(w, vcycle);
    const int pa = w.at[a], pb = w.at[b], pe = ds.span;
    const size_t paths = static_cast<size_t>(ds.parts + 1) * sizeof(uint64_t);
    std::memcpy(ds.fi.rootpath, w.iview.rootpath, paths);
    std::memcpy(ds.fv.rootpath, w.vview.rootpath, paths);
    swap_in_view(ds.fi, pa, pe, f.i1, f.i2);
    swap_in_view(ds.fv, pb, pe, f.v1, f.v2);
    for (int p = 0; p < ds.span; ++p) ds.forest[p] = w.edge[p];
    ds.forest[pe] = e;
    EdgeSet members = w.tree;
    set_add(members, e);
    set_drop(members, a);
    set_drop(members, b);
    exchangeable &= ~(uint64_t{1} << pa | uint64_t{1} << pb);
    Exchange x;
    x.add(e);
    x.drop(a);
    x.drop(b);
    if (!augment(members, {&ds.fi, uint64_t{1} << pb}, {&ds.fv, uint64_t{1} << pa}, exchangeable, ds.forest, e + 1, x))
        return false;
    KV_ASSERT(x.count_in == x.count_out);
    witness_exchange(k, k + 1, x.adds, x.drops, x.count_in);
    KV_ASSERT(std::memcmp(&ds.slot[k + 1].tree, &members, sizeof members) == 0);
    return true;
}

// Whether a common tree holds the included edges and none of the edges
// decided so far but those, now that edge e, held by the witness in slot k,
// is left out; if so, one is put into slot t. Without e the witness falls
// into two parts in each graph; a later edge that joins the two parts in
// both graphs takes its place (the lowest, for the same reason as above).
// The bridge test found that later edges join them in each graph (else the
// decision was not saved), and where to look for such an edge (d); the
// witness in slot k is still the one it read. When there is none, longer
// exchanges decide.
bool can_exclude(const Decision& d, int t) {
    const int e = d.edge, k = d.slot;
    const Witness& w = witness_with_views(k);
    const uint64_t bit = uint64_t{1} << w.at[e];
    int replacement = d.replacement;
    if (replacement == 0)
        each_edge(live_outside(w.tree, d.resume), [&](int y) {
            const Ends& f = ds.ends[y];
            if ((cycle_of(w.iview, f.i1, f.i2) & bit) == 0 || (cycle_of(w.vview, f.v1, f.v2) & bit) == 0) return false;
            replacement = y;
            return true;
        });
    if (replacement != 0) {
        witness_swap(k, t, e, replacement);
        return true;
    }
    // The witness less e, seen through the witness's views with e's position cut.
    const uint64_t exchangeable = exchangeable_of(w) & ~bit;
    EdgeSet members = w.tree;
    set_drop(members, e);
    Exchange x;
    x.drop(e);
    if (!augment(members, {&w.iview, bit}, {&w.vview, bit}, exchangeable, w.edge, e + 1, x)) return false;
    KV_ASSERT(x.count_in == x.count_out);
    witness_exchange(k, t, x.adds, x.drops, x.count_in);
    KV_ASSERT(std::memcmp(&ds.slot[t].tree, &members, sizeof members) == 0);
    return true;
}

// Includes edge e on the path: both forests merge (the smaller component
// into the larger, the determinant parities following), the tree list and
// the tally grow.
void include(int e) {
    Enumeration& en = enumeration;
    Components& ic = en.icomp;
    Components& vc = en.vcomp;
    const EdgeFacts& f = en.edge[e];
    const int la = ic.label[f.i1], lb = ic.label[f.i2];
    const bool a_smaller = ic.size[la] < ic.size[lb];
    const int va = vc.label[f.v1], vb = vc.label[f.v2];
    const bool va_smaller = vc.size[va] < vc.size[vb];
    PathStep& st = en.path[en.top];
    st.edge = e;
    st.ijoined = a_smaller ? la : lb;
    st.iflip = components_join(ic, a_smaller ? lb : la, st.ijoined, !a_smaller, true);
    st.vjoined = va_smaller ? va : vb;
    st.vflip = components_join(vc, va_smaller ? vb : va, st.vjoined, !va_smaller, true);
    en.tree[en.top - 1] = e;
    en.accepted[tally_count(en.path_tally, TALLY_ACCEPTED)] = e;
    en.path_tally += f.tally;
    ++en.top;
    set_add(ds.included, e);
}

// Takes the path back to `mark` edges.
void undo_to(int mark) {
    Enumeration& en = enumeration;
    while (en.top > mark) {
        const PathStep& st = en.path[--en.top];
        components_split(en.icomp, st.ijoined, st.iflip);
        components_split(en.vcomp, st.vjoined, st.vflip);
        en.path_tally -= en.edge[st.edge].tally;
        set_drop(ds.included, st.edge);
    }
}

// Hands back the tree of the path and edge e, which joins the two
// components of both forests (Minty's FOUND, without merging e in).
void hand_back(int e) {
    Enumeration& en = enumeration;
    const Components& ic = en.icomp;
    const Components& vc = en.vcomp;
    const EdgeFacts& f = en.edge[e];
    const int la = ic.label[f.i1], lb = ic.label[f.i2];
    const bool a_smaller = ic.size[la] < ic.size[lb];
    const int va = vc.label[f.v1], vb = vc.label[f.v2];
    const bool va_smaller = vc.size[va] < vc.size[vb];
    ++en.raw_count;
    ++search_counts.trees;
    en.tree[en.top - 1] = e;
    en.tree_count = en.top;
    en.accepted[tally_count(en.path_tally, TALLY_ACCEPTED)] = e;
    en.tally = en.path_tally + f.tally;
    en.vbad = 0;
    en.sign_odd = sign_parity(en, ic.parity ^ merge_flip(ic, a_smaller ? la : lb, !a_smaller), a_smaller ? lb : la,
                              vc.parity ^ merge_flip(vc, va_smaller ? va : vb, !va_smaller), va_smaller ? vb : va);
}

void exhausted() { enumeration.state = GEN_EXHAUSTED; }

// Starts the search: the x edge and the forced edges on the path, the
// first witness grown from them. False when no common tree exists.
bool start_search() {
    Enumeration& en = enumeration;
    Components& ic = en.icomp;
    Components& vc = en.vcomp;
    clear_search(en);
    place_x_edge(en, true);
    ds.depth = 0;
    ds.included = EdgeSet{};
    ds.current = 0;
    for (int e = 2; e < ds.first_free; ++e) {
        const EdgeFacts& f = en.edge[e];
        if (ic.label[f.i1] == ic.label[f.i2] || vc.label[f.v1] == vc.label[f.v2]) return false;
        include(e);
    }
    ds.cursor = ds.first_free;
    ds.pair_mark = 0;
    ds.pair_ready = 0;
    if (en.top - 1 >= ds.size - 2) return true;
    // The parts: the components of the forced edges among the real nodes,
    // numbered from 1 in each graph (as many in both, the forced edges being
    // a forest in both).
    uint8_t ipart[NODE_CAP + 1] = {}, vpart[NODE_CAP + 1] = {};
    uint8_t iid[NODE_CAP + 1] = {}, vid[NODE_CAP + 1] = {};
    int icount = 0, vcount = 0;
    for (int u = 1; u <= ds.nodes; ++u) {
        uint8_t& i = iid[ic.label[u]];
        uint8_t& v = vid[vc.label[u]];
        if (i == 0) i = static_cast<uint8_t>(++icount);
        if (v == 0) v = static_cast<uint8_t>(++vcount);
        ipart[u] = i;
        vpart[u] = v;
    }
    KV_ASSERT(icount == vcount);
    ds.parts = icount;
    ds.span = icount - 1;
    ds.live = EdgeSet{};
    for (int e = ds.first_free; e <= en.edges; ++e) {
        const EdgeFacts& f = en.edge[e];
        const Ends& ends = ds.ends[e] = {ipart[f.i1], ipart[f.i2], vpart[f.v1], vpart[f.v2]};
        if (ends.i1 != ends.i2 && ends.v1 != ends.v2) set_add(ds.live, e);
    }
    EdgeSet tree;
    if (!grow_to_tree(ds.included, ds.included, ds.first_free, tree)) return false;
    witness_set(0, tree);
    return true;
}

// Classes of a pair: partners[c] holds the classes that differ from class c
// in both graphs (class = 3 * its i-graph pair + its v-graph pair).
constexpr uint16_t partners[9] = {0x1b0, 0x168, 0x0d8, 0x186, 0x145, 0x0c3, 0x036, 0x02d, 0x01b};

// The tables of the pair level at the cursor. The included edges leave three
// components in each graph; an edge that closes no loop joins two of them,
// one of three pairs in each graph (its class). Two edges complete a tree
// when their pairs differ in both graphs, so an edge begins a pair when a
// later edge's class differs from its own in both, and its seconds are the
// later edges of those classes.
void find_pair_firsts() {
    const Enumeration& en = enumeration;
    const Components& ic = en.icomp;
    const Components& vc = en.vcomp;
    // Component labels (node numbers) to 0..2, in order of appearance.
    int8_t iid[NODE_CAP + 1], vid[NODE_CAP + 1];
    std::memset(iid, -1, sizeof iid);
    std::memset(vid, -1, sizeof vid);
    int8_t icount = 0, vcount = 0;
    for (EdgeSet& c : ds.pair_class) c = EdgeSet{};
    ds.pair_first = EdgeSet{};
    // From the last edge down, so that the classes of the later edges are known.
    uint16_t later = 0;
    for (int y = en.edges; y >= ds.cursor; --y) {
        const EdgeFacts& f = en.edge[y];
        const int la = ic.label[f.i1], lb = ic.label[f.i2];
        const int va = vc.label[f.v1], vb = vc.label[f.v2];
        ds.pair_cls[y] = -1;
        if (la == lb || va == vb) continue;
        if (iid[la] < 0) iid[la] = icount++;
        if (iid[lb] < 0) iid[lb] = icount++;
        if (vid[va] < 0) vid[va] = vcount++;
        if (vid[vb] < 0) vid[vb] = vcount++;
        KV_ASSERT(icount <= 3 && vcount <= 3);  // the included edges leave three components
        const int cls = 3 * (iid[la] + iid[lb] - 1) + vid[va] + vid[vb] - 1;
        ds.pair_cls[y] = static_cast<int8_t>(cls);
        set_add(ds.pair_class[cls], y);
        ++search_counts.pair_tests;
        if (later & partners[cls])
            set_add(ds.pair_first, y);
        else
            ++search_counts.pair_failed;
        later = static_cast<uint16_t>(later | 1u << cls);
    }
    ds.pair_ready = 1;
}

// The seconds of the pair that edge e begins: the later edges of its
// partner classes.
void find_seconds(int e) {
    EdgeSet s{};
    const uint16_t classes = partners[ds.pair_cls[e]];
    for (int c = 0; c < 9; ++c) {
        if (((classes >> c) & 1u) == 0) continue;
        for (int w = 0; w < SET_WORDS; ++w) s.w[w] |= ds.pair_class[c].w[w];
    }
    // Only the edges above e.
    for (int w = 0; w < SET_WORDS; ++w) {
        const int low = 64 * w;
        if (e + 1 >= low + 64)
            s.w[w] = 0;
        else if (e + 1 > low)
            s.w[w] &= ~uint64_t{0} << (e + 1 - low);
    }
    ds.seconds = s;
}

// The lowest edge of a set, taken out of it; 0 when it is empty.
int take_lowest(EdgeSet& s) {
    for (int w = 0; w < SET_WORDS; ++w) {
        if (s.w[w] == 0) continue;
        const int bit = std::countr_zero(s.w[w]);
        s.w[w] &= s.w[w] - 1;
        return 64 * w + bit;
    }
    return 0;
}

}  // namespace

bool direct_search_suits() {
    const Enumeration& en = enumeration;
    const int minty_nodes = en.minty_nodes;
    if (minty_nodes < 3 || minty_nodes > NODE_CAP || en.edges < 1 || en.edges >= EDGE_CAP) return false;
    const EdgeFacts& x = en.edge[1];
    if (!((x.i1 == minty_nodes && x.i2 == 1) || (x.i1 == 1 && x.i2 == minty_nodes))) return false;
    int ports = 0, opamps = 0;
    for (int e = 2; e <= en.edges; ++e) {
        const EdgeFacts& f = en.edge[e];
        // Every end among the real nodes, none at the x node.
        if (f.i1 == 0 || f.i2 == 0 || f.i1 == minty_nodes || f.i2 == minty_nodes || f.v1 == 0 || f.v2 == 0)
            return false;
        if (f.forced != (e <= en.last_forced)) return false;
        ports |=
            (tally_count(f.tally, TALLY_PORT2) ? FMAP_PORT : 0) | (tally_count(f.tally, TALLY_PORT4) ? FMAP_PORT2 : 0);
        opamps += tally_count(f.tally, TALLY_OPAMPS);
    }
    return ports == en.form && opamps == en.opampcnt;
}

void direct_next_tree() {
    Enumeration& en = enumeration;
    const Components& ic = en.icomp;
    const Components& vc = en.vcomp;
    bool backtrack = false;
    if (en.state == GEN_START) {
        en.state = GEN_RUNNING;
        ds.size = en.minty_nodes - 2;
        ds.nodes = en.minty_nodes - 1;
        ds.first_free = en.last_forced + 1;
        if (!start_search()) return exhausted();
        if (en.top - 1 == ds.size) {
            // The forced edges alone are the tree.
            ++en.raw_count;
            ++search_counts.trees;
            en.tree_count = en.top - 1;
            en.tally = en.path_tally;
            en.sign_odd = sign_parity(en, ic.parity, ic.label[1], vc.parity, vc.label[1]);
            return;
        }
    } else if (en.state == GEN_RUNNING) {
        // The last tree came from the scan of the last level, which goes on;
        // a tree of forced edges alone was the only one.
        if (en.top - 1 == ds.size) return exhausted();
    } else {
        return exhausted();
    }

    const int edges = en.edges;
    const int last_level = ds.size - 1;  // tree-list edges on the path when one is missing
    const int pair_level = ds.size - 2;  // ... when two are missing
    for (;;) {
        if (backtrack) {
            if (ds.depth == 0) return exhausted();
            const Decision& alt = ds.saved[--ds.depth];
            undo_to(alt.mark);
            ds.cursor = alt.edge + 1;
            ds.pair_ready = 0;
            if (alt.known) {
                ds.current = alt.slot;
            } else {
                ++search_counts.exclude_trials;
                // The lowest slot that no decision left reads.
                const int t = ds.depth > 0 ? ds.saved[ds.depth - 1].slot + 1 : 0;
                if (!can_exclude(alt, t)) {
                    ++search_counts.exclude_failed;
                    continue;
                }
                ds.current = t;
            }
            backtrack = false;
        }
        const int level = en.top - 1;
        if (level == last_level) {
            // Every later edge that joins the two components of both forests
            // completes a common tree; each is handed back in turn. After
            // the first edge of a pair they are its seconds.
            if (ds.pair_mark != 0) {
                const int y = take_lowest(ds.seconds);
                if (y != 0) {
                    ++search_counts.completions;
                    hand_back(y);
                    return;
                }
            } else {
                while (ds.cursor <= edges) {
                    const int y = ds.cursor++;
                    ++search_counts.completions;
                    const EdgeFacts& f = en.edge[y];
                    if (ic.label[f.i1] == ic.label[f.i2] || vc.label[f.v1] == vc.label[f.v2]) continue;
                    hand_back(y);
                    return;
                }
                backtrack = true;
                continue;
            }
            // Back to the pair level, with the first edge of the pair left out.
            ds.cursor = en.path[ds.pair_mark].edge + 1;
            undo_to(ds.pair_mark);
            ds.pair_mark = 0;
        }
        if (level == pair_level || en.top - 1 == pair_level) {
            // Two edges missing: each later edge that closes no loop is tried
            // as the first of the pair; the scan of the last level tells
            // whether it has a second. No witness is kept from here down.
            if (!ds.pair_ready) find_pair_firsts();
            while (ds.cursor <= edges) {
                const int e = ds.cursor++;
                if (!set_has(ds.pair_first, e)) continue;
                ds.pair_mark = en.top;
                find_seconds(e);
                include(e);
                break;
            }
            if (en.top - 1 == pair_level) backtrack = true;
            continue;
        }
        if (ds.cursor > edges) {  // not with a witness; kept for safety
            backtrack = true;
            continue;
        }
        const int e = ds.cursor++;
        if (set_has(ds.slot[ds.current].tree, e)) {
            ++search_counts.witnessed;
            Decision d{e, en.top, 0, ds.current, 0, 0};
            if (!is_bridge(e, d)) {
                KV_ASSERT(ds.depth < ds.size);
                ds.saved[ds.depth++] = d;
            }
            include(e);
            continue;
        }
        const EdgeFacts& f = en.edge[e];
        if (ic.label[f.i1] == ic.label[f.i2] || vc.label[f.v1] == vc.label[f.v2]) continue;
        ++search_counts.include_trials;
        if (!can_include(e)) {
            ++search_counts.include_failed;
            continue;
        }
        KV_ASSERT(ds.depth < ds.size);
        ds.saved[ds.depth++] = {e, en.top, 1, ds.current++, 0, 0};
        include(e);
    }
}
