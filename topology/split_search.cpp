// Split search for the formulas of the scattering pass, and of the
// ordinary pass before it for the sake of the store of network trees.
//
// The edges of a formula's graph pair fall into the circuitry (the x edge,
// the port edges and the branches the scattering embedding added) and the
// network (the netlist's own elements). In either graph a spanning tree T
// splits into S, its circuitry edges, and F, its network edges:
// - S is a forest in which every node that only circuitry edges touch (an
//   inner node) is joined to a node of the network (a terminal): the path
//   in T from an inner node to the network runs on circuitry edges until it
//   first meets a network node;
// - F is a spanning tree of the network with the terminals of each
//   component of S merged into one node.
// Conversely any such S and F make a spanning tree. So the common trees of
// the formula are, for every subset S of the circuitry's free edges that is
// admissible in both graphs (a configuration), S with each common tree of
// the network pair that its merges leave (its pattern). Configurations of
// one pattern share one search of the network pair, and the formulas of the
// pass differ only in their circuitry: they meet the same few network
// pairs, whose trees a cache keeps.
//
// The sign of a common tree is the product of the determinants of its two
// incidence matrices. Summing the rows of each component of S into one row
// (which leaves a determinant as it is) makes each matrix block triangular:
// S's own rows, whose determinant (+-1) depends on S alone, and F in the
// merged network, whose rows are those of the network pair up to an order
// and a reference node that the pattern fixes. The columns are ordered
// alike in both graphs, so their order cancels in the product. The sign of
// S with F is therefore the sign the network search gives F times a
// constant of the configuration, taken once from its first tree by the
// matchings; test builds take every tree's and compare.
#include "topology/split_search.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/assert.h"
#include "core/branch_maps.h"
#include "core/memory.h"
#include "core/out.h"
#include "core/pass_state.h"
#include "terms/term_store.h"
#include "topology/common_trees.h"
#include "topology/enumeration.h"
#include "topology/qualification.h"
#include "topology/setup.h"

namespace {

constexpr int FREE_MAX = 12;     // free circuitry edges: at most 4096 subsets to try
constexpr int CONFIG_MAX = 64;   // configurations of one formula
constexpr int PATTERN_MAX = 64;  // network pairs of one formula

// Roles of a node in one graph.
constexpr uint8_t TOUCH_NETWORK = 1;
constexpr uint8_t TOUCH_CIRCUITRY = 2;

// A network pair: every graph node's node in it (0 for an inner node).
struct Pattern {
    int nodes;                 // in each graph
    uint8_t ilabel[NODE_CAP];  // the terminal labels of both graphs (see GraphSide)
    uint8_t vlabel[NODE_CAP];
    uint8_t imap[NODE_CAP + 1];
    uint8_t vmap[NODE_CAP + 1];
};

// An admissible subset of the circuitry: its tree-list edges (the x edge
// is in every one) and what they add to a tree.
struct Config {
    int pattern;
    int parity;      // sign parity of the configuration; -1 until its first tree
    uint64_t tally;  // of its tree-list edges
    int count;
    int edge[NODE_CAP];
    int accepted_count;
    int accepted[NODE_CAP];
};

// One graph's side of the circuitry: its terminals (network nodes that
// circuitry edges touch) and inner nodes, ascending, and a union-find over
// its nodes that joins the circuitry edges of the subset being tried and
// undoes the latest joins (no path compression; the smaller tree goes under
// the larger).
struct GraphSide {
    int last;  // nodes 1..last
    const GraphEnds* ends;
    int network_nodes;
    int terminal[NODE_CAP];
    int terminal_count;
    int inner[NODE_CAP];
    int inner_count;
    uint8_t parent[NODE_CAP + 1];
    uint8_t size[NODE_CAP + 1];
    uint8_t joined[NODE_CAP + 1];  // the roots put under another, in order
    int joins;
    bool forced_loop;
    // Of the latest subset: per terminal, the first terminal of its component.
    uint8_t label[NODE_CAP];
    int nodes;  // of the network pair
};

// The formula being split, valid during one split_product.
struct SplitState {
    uint8_t iroles[NODE_CAP + 1];
    uint8_t vroles[NODE_CAP + 1];
    int forced[EDGE_CAP];  // forced circuitry edges besides the x edge
    int forced_count;
    int free_edge[FREE_MAX];
    int free_count;
    int network[EDGE_CAP];  // network edges, ascending
    int network_count;
    uint64_t tally[EDGE_CAP];  // the formula's edge tallies, kept from before the network search
    uint8_t is_forced[EDGE_CAP];
    Config config[CONFIG_MAX];
    int config_count;
    Pattern pattern[PATTERN_MAX];
    int pattern_count;
    GraphSide side[2];           // i-graph, v-graph
    int formula_edge[EDGE_CAP];  // per edge of the network pair being searched
    int tree[EDGE_CAP];          // a whole tree, for its sign by the matchings
    // The edges of a term: the network tree's from NODE_CAP on, the
    // configuration's right before them.
    int accepted[2 * NODE_CAP];
};
KV_HOT_STATE SplitState split;

// The trees of the network pairs met in the current netlist's analysis.
// An entry is found by the pair's edge facts alone, which are all the
// search reads, and lists each tree as its sign parity and its edges.
// Entries fill the store from the bottom; when it is full, a pair that does
// not fit is searched again whenever it is met.
constexpr size_t CACHE_BYTES = size_t{8} << 20;
constexpr int CACHE_ENTRIES = 256;
struct CacheEntry {
    int nodes;
    int edges;
    size_t facts_at;  // EdgeFacts of edges 1..edges
    size_t trees_at;  // each tree: its sign parity, then its nodes - 1 edges
    int64_t trees;
};
struct TreeCache {
    int entries;
    size_t used;
    CacheEntry entry[CACHE_ENTRIES];
};
TreeCache cache;
alignas(EdgeFacts) unsigned char cache_store[CACHE_BYTES];

bool is_circuitry(int e) {
    const int from = current_pass.circuitry_from;
    return e == 1 || (from > 0 && graph.d0[e] >= from) || (graph.dmap[e] & (FMAP_PORT | FMAP_PORT2)) != 0;
}

int root(const GraphSide& side, int n) {
    while (side.parent[n] != n) n = side.parent[n];
    return n;
}

// Joins the ends of circuitry edge e; false when they are joined already.
bool join(GraphSide& side, int e) {
    int a = root(side, side.ends->d1[e]);
    int b = root(side, side.ends->d2[e]);
    if (a == b) return false;
    if (side.size[a] < side.size[b]) std::swap(a, b);
    side.parent[b] = static_cast<uint8_t>(a);
    side.size[a] = static_cast<uint8_t>(side.size[a] + side.size[b]);
    side.joined[side.joins++] = static_cast<uint8_t>(b);
    return true;
}

// Undoes the joins after the first `mark`.
void undo(GraphSide& side, int mark) {
    while (side.joins > mark) {
        const int b = side.joined[--side.joins];
        const int a = side.parent[b];
        side.size[a] = static_cast<uint8_t>(side.size[a] - side.size[b]);
        side.parent[b] = static_cast<uint8_t>(b);
    }
}

// Lists a graph's terminals and inner nodes and joins its forced circuitry
// edges (the x edge only in the i-graph).
void prepare_side(GraphSide& side, bool vgraph) {
    const SplitState& s = split;
    side.last = vgraph ? graph.minty_nodes - 1 : graph.minty_nodes;
    side.ends = vgraph ? &graph.vgraph : &graph.igraph;
    const uint8_t* roles = vgraph ? s.vroles : s.iroles;
    side.network_nodes = side.terminal_count = side.inner_count = 0;
    for (int n = 1; n <= side.last; ++n) {
        side.network_nodes += (roles[n] & TOUCH_NETWORK) != 0;
        if (roles[n] == (TOUCH_NETWORK | TOUCH_CIRCUITRY)) side.terminal[side.terminal_count++] = n;
        if (roles[n] == TOUCH_CIRCUITRY) side.inner[side.inner_count++] = n;
    }
    for (int n = 0; n <= side.last; ++n) {
        side.parent[n] = static_cast<uint8_t>(n);
        side.size[n] = 1;
    }
    side.joins = 0;
    side.forced_loop = !vgraph && !join(side, 1);
    for (int k = 0; k < s.forced_count; ++k) side.forced_loop |= !join(side, s.forced[k]);
}

// The merges of the subset joined in one graph: false when it leaves an
// inner node away from the network; otherwise the terminal labels and the
// node count of the network pair.
bool merges(GraphSide& side) {
    uint8_t first[NODE_CAP + 1];  // per root met: 1 + the index of its first terminal, 0 = none
    for (int a = 0; a < side.terminal_count; ++a) first[root(side, side.terminal[a])] = 0;
    for (int k = 0; k < side.inner_count; ++k) first[root(side, side.inner[k])] = 0;
    int blocks = 0;
    for (int a = 0; a < side.terminal_count; ++a) {
        uint8_t& f = first[root(side, side.terminal[a])];
        if (f == 0) {
            f = static_cast<uint8_t>(a + 1);
            ++blocks;
        }
        side.label[a] = static_cast<uint8_t>(f - 1);
    }
    for (int k = 0; k < side.inner_count; ++k)
        if (first[root(side, side.inner[k])] == 0) return false;  // an inner node the network never reaches
    side.nodes = side.network_nodes - side.terminal_count + blocks;
    return true;
}

// Every node's node in the network pair of the subset just merged: the
// network nodes numbered in ascending order, each block of terminals at its
// first terminal; inner nodes 0.
void node_map(const GraphSide& side, const uint8_t* roles, uint8_t* map) {
    uint8_t id[NODE_CAP + 1] = {};
    int nodes = 0;
    int a = 0;  // terminals passed
    for (int n = 0; n <= NODE_CAP; ++n) map[n] = 0;
    for (int n = 1; n <= side.last; ++n) {
        if ((roles[n] & TOUCH_NETWORK) == 0) continue;
        int rep = n;
        if (a < side.terminal_count && side.terminal[a] == n) rep = side.terminal[side.label[a++]];
        if (id[rep] == 0) id[rep] = static_cast<uint8_t>(++nodes);
        map[n] = id[rep];
    }
}

// Sorts the edges and roles of the graph pair; false when it does not split.
bool classify() {
    SplitState& s = split;
    const Enumeration& en = enumeration;
    const int nodes = graph.minty_nodes;
    std::memset(s.iroles, 0, sizeof s.iroles);
    std::memset(s.vroles, 0, sizeof s.vroles);
    s.forced_count = s.free_count = s.network_count = 0;
    for (int e = 1; e <= graph.edges; ++e) {
        s.tally[e] = en.edge[e].tally;
        s.is_forced[e] = en.edge[e].forced;
        const bool circuitry = is_circuitry(e);
        const uint8_t touch = circuitry ? TOUCH_CIRCUITRY : TOUCH_NETWORK;
        s.iroles[graph.igraph.d1[e]] |= touch;
        s.iroles[graph.igraph.d2[e]] |= touch;
        if (e > 1) {
            s.vroles[graph.vgraph.d1[e]] |= touch;
            s.vroles[graph.vgraph.d2[e]] |= touch;
        }
        if (!circuitry)
            s.network[s.network_count++] = e;
        else if (e == 1)
            continue;
        else if (en.edge[e].forced)
            s.forced[s.forced_count++] = e;
        else if (s.free_count < FREE_MAX)
            s.free_edge[s.free_count++] = e;
        else
            return false;
    }
    // A node that no edge touches leaves no tree at all, and a graph without
    // a network node leaves the split nothing to merge into: the plain
    // search takes both.
    bool inetwork = false, vnetwork = false;
    for (int n = 1; n <= nodes; ++n) {
        if (s.iroles[n] == 0 || (n < nodes && s.vroles[n] == 0)) return false;
        inetwork |= (s.iroles[n] & TOUCH_NETWORK) != 0;
        vnetwork |= n < nodes && (s.vroles[n] & TOUCH_NETWORK) != 0;
    }
    return inetwork && vnetwork && s.network_count > 0;
}

// The configurations of the circuitry and their patterns; false when there
// are more than the tables hold.
// Adds the configuration of the subset `mask`, joined in both graphs, when
// it is admissible; false when the tables are full.
bool add_configuration(unsigned mask) {
    SplitState& s = split;
    GraphSide& is = s.side[0];
    GraphSide& vs = s.side[1];
    if (!merges(vs) || !merges(is) || is.nodes != vs.nodes) return true;
    const size_t ilength = static_cast<size_t>(is.terminal_count), vlength = static_cast<size_t>(vs.terminal_count);
    int k = 0;
    while (k < s.pattern_count && !(std::memcmp(s.pattern[k].ilabel, is.label, ilength) == 0 &&
                                    std::memcmp(s.pattern[k].vlabel, vs.label, vlength) == 0))
        ++k;
    if (k == s.pattern_count) {
        if (k == PATTERN_MAX) return false;
        Pattern& p = s.pattern[s.pattern_count++];
        p.nodes = is.nodes;
        std::memcpy(p.ilabel, is.label, ilength);
        std::memcpy(p.vlabel, vs.label, vlength);
        node_map(is, s.iroles, p.imap);
        node_map(vs, s.vroles, p.vmap);
    }
    if (s.config_count == CONFIG_MAX) return false;
    Config& c = s.config[s.config_count++];
    c.pattern = k;
    c.parity = -1;
    c.tally = 0;
    c.count = c.accepted_count = 0;
    auto add = [&](int e) {
        c.edge[c.count++] = e;
        c.tally += s.tally[e];
        if (tally_count(s.tally[e], TALLY_ACCEPTED)) c.accepted[c.accepted_count++] = e;
    };
    for (int j = 0; j < s.forced_count; ++j) add(s.forced[j]);
    for (int j = 0; j < s.free_count; ++j)
        if ((mask >> j) & 1u) add(s.free_edge[j]);
    return true;
}

// The subsets of the free circuitry edges from the k-th on, with `mask`
// chosen below it: leaving an edge out, then taking it where it closes no
// loop in either graph (no subset with a loop is ever tried). False when
// the tables are full.
bool try_subsets(int k, unsigned mask) {
    SplitState& s = split;
    if (k == s.free_count) return add_configuration(mask);
    if (!try_subsets(k + 1, mask)) return false;
    GraphSide& is = s.side[0];
    GraphSide& vs = s.side[1];
    const int imark = is.joins, vmark = vs.joins;
    bool fits = true;
    if (join(vs, s.free_edge[k]) && join(is, s.free_edge[k])) fits = try_subsets(k + 1, mask | 1u << k);
    undo(is, imark);
    undo(vs, vmark);
    return fits;
}

bool find_configurations() {
    SplitState& s = split;
    s.config_count = s.pattern_count = 0;
    prepare_side(s.side[0], false);
    prepare_side(s.side[1], true);
    if (s.side[0].forced_loop || s.side[1].forced_loop) return true;  // no tree at all
    return try_subsets(0, 0);
}

// Writes the network pair of pattern p into the enumeration's edge facts:
// the x edge, the forced network edges, the free ones that close no loop.
// Returns its edge count, or 0 when a forced edge closes a loop (no tree).
int build_pair(const Pattern& p) {
    SplitState& s = split;
    Enumeration& en = enumeration;
    EdgeFacts& x = en.edge[1];
    x = EdgeFacts{};
    x.i1 = static_cast<uint8_t>(p.nodes + 1);
    x.i2 = 1;
    x.forced = 1;
    int edges = 1;
    for (int k = 0; k < s.network_count; ++k) {
        const int e = s.network[k];
        const uint8_t i1 = p.imap[graph.igraph.d1[e]], i2 = p.imap[graph.igraph.d2[e]];
        const uint8_t v1 = p.vmap[graph.vgraph.d1[e]], v2 = p.vmap[graph.vgraph.d2[e]];
        KV_ASSERT(i1 != 0 && i2 != 0 && v1 != 0 && v2 != 0);
        if (i1 == i2 || v1 == v2) {
            if (s.is_forced[e]) return 0;
            continue;
        }
        EdgeFacts& f = en.edge[++edges];
        f = EdgeFacts{};
        f.i1 = i1;
        f.i2 = i2;
        f.v1 = v1;
        f.v2 = v2;
        f.forced = s.is_forced[e];
        f.tally = s.tally[e];
        s.formula_edge[edges] = e;
    }
    return edges;
}

bool same_facts(const EdgeFacts& a, const EdgeFacts& b) {
    return a.i1 == b.i1 && a.i2 == b.i2 && a.v1 == b.v1 && a.v2 == b.v2 && a.forced == b.forced && a.tally == b.tally;
}

// The cache entry of the network pair in the enumeration's edge facts, or -1.
int cached_pair(int nodes, int edges) {
    const EdgeFacts* facts = enumeration.edge;
    for (int k = 0; k < cache.entries; ++k) {
        const CacheEntry& c = cache.entry[k];
        if (c.nodes != nodes || c.edges != edges) continue;
        const auto* kept = reinterpret_cast<const EdgeFacts*>(cache_store + c.facts_at);
        bool same = true;
        for (int e = 1; e <= edges && same; ++e) same = same_facts(kept[e - 1], facts[e]);
        if (same) return k;
    }
    return -1;
}

// Emits network tree `tree` (edges of the network pair, sign parity) with
// every configuration of pattern p; 1 when a term could not be stored.
int emit(int p, int count, const uint8_t* tree, int parity, TermRecord& rec) {
    SplitState& s = split;
    // The network tree's own part: the edges of its term and its tally, for
    // every configuration alike.
    int* const accepted = s.accepted + NODE_CAP;
    int accepted_count = 0;
    uint64_t tally = 0;
    for (int k = 0; k < count; ++k) {
        const int e = s.formula_edge[tree[k]];
        const uint64_t t = s.tally[e];
        tally += t;
        if (tally_count(t, TALLY_ACCEPTED)) accepted[accepted_count++] = e;
    }
    for (int i = 0; i < s.config_count; ++i) {
        Config& c = s.config[i];
        if (c.pattern != p) continue;
        const uint64_t all = c.tally + tally;
        // The configuration's edges go right before the network tree's.
        int* const term = accepted - c.accepted_count;
        std::memcpy(term, c.accepted, sizeof(int) * static_cast<size_t>(c.accepted_count));
        KV_ASSERT(c.accepted_count + accepted_count == tally_count(all, TALLY_ACCEPTED));
        bool walk = c.parity < 0;
#if defined(KELVANE_ASSERTIONS) && KELVANE_ASSERTIONS
        walk = true;
#endif
        int sign = 1;
        if (tally_count(all, TALLY_DIFFER) != 0) {
            if (walk) {
                int* const whole = s.tree;
                std::memcpy(whole, c.edge, sizeof(int) * static_cast<size_t>(c.count));
                for (int k = 0; k < count; ++k) whole[c.count + k] = s.formula_edge[tree[k]];
                const int odd = matching_sign(c.count + count, whole) < 0;
                if (c.parity < 0) c.parity = odd ^ parity;
                KV_ASSERT((c.parity ^ parity) == odd);
            }
            sign = (c.parity ^ parity) ? -1 : 1;
        }
        if (store_term(sign, tally_count(all, TALLY_REACTIVE), c.accepted_count + accepted_count, term, rec)) return 1;
    }
    return 0;
}

// Emits every configuration of pattern p with each tree of its network
// pair, searching the pair unless the cache has it.
int emit_pattern(int p, TermRecord& rec) {
    SplitState& s = split;
    Enumeration& en = enumeration;
    const Pattern& pat = s.pattern[p];
    const int edges = build_pair(pat);
    if (edges == 0) return 0;
    uint8_t tree[NODE_CAP];
    if (pat.nodes == 1) {  // the network merged into one node: the empty tree
        return emit(p, 0, tree, 0, rec);
    }
    const int size = pat.nodes - 1;  // network edges of a tree
    const int stride = 1 + size;     // the sign parity, then the edges
    const int hit = cached_pair(pat.nodes, edges);
    if (hit >= 0) {
        ++split_counts.reused;
        const CacheEntry& entry = cache.entry[hit];
        const unsigned char* at = cache_store + entry.trees_at;
        for (int64_t t = 0; t < entry.trees; ++t, at += stride)
            if (emit(p, size, at + 1, at[0], rec)) return 1;
        return 0;
    }

    // Search the pair, keeping its trees while the store has room.
    CacheEntry* entry = nullptr;
    // The edge facts go on a boundary of their own: the trees before them
    // end anywhere.
    const size_t facts_at = (cache.used + alignof(EdgeFacts) - 1) & ~(alignof(EdgeFacts) - 1);
    const size_t facts_bytes = sizeof(EdgeFacts) * static_cast<size_t>(edges);
    if (cache.entries < CACHE_ENTRIES && facts_at + facts_bytes <= CACHE_BYTES) {
        entry = &cache.entry[cache.entries];
        *entry = {pat.nodes, edges, facts_at, facts_at + facts_bytes, 0};
        std::memcpy(cache_store + entry->facts_at, &en.edge[1], sizeof(EdgeFacts) * static_cast<size_t>(edges));
    }
    ++split_counts.searches;
    enumeration_restart(pat.nodes + 1, edges);
    KV_ASSERT(direct_search_suits());
    for (direct_next_tree(); en.state == GEN_RUNNING; direct_next_tree()) {
        KV_ASSERT(en.tree_count == size);
        for (int k = 0; k < size; ++k) tree[k] = static_cast<uint8_t>(en.tree[k]);
        if (entry) {
            const size_t at = entry->trees_at + static_cast<size_t>(entry->trees) * static_cast<size_t>(stride);
            if (at + static_cast<size_t>(stride) <= CACHE_BYTES) {
                cache_store[at] = static_cast<unsigned char>(en.sign_odd);
                std::memcpy(cache_store + at + 1, tree, static_cast<size_t>(size));
                ++entry->trees;
            } else {
                entry = nullptr;  // does not fit: the pair is searched again when met
            }
        }
        if (emit(p, size, tree, en.sign_odd, rec)) return 1;
    }
    if (entry) {
        cache.used = entry->trees_at + static_cast<size_t>(entry->trees) * static_cast<size_t>(stride);
        ++cache.entries;
    }
    return 0;
}

}  // namespace

bool split_search_suits() {
    // The ordinary pass splits only its port edges off, for the sake of
    // the cache: the scattering pass meets the same network pairs again.
    const bool scattering = current_pass.scattering_pass != 0 && current_pass.circuitry_from > 1;
    if (!split_search_enabled || !(scattering || current_pass.scattering_next)) return false;
    if (!classify()) return false;
    return find_configurations();
}

int split_product(TermRecord& rec) {
    ++split_counts.formulas;
    // A store that fails says why and gives up. The whole search then takes
    // the formula again and reports where it fails in its own order, so
    // what the store says here is held back: it says nothing otherwise.
    const HeldMessages messages = out_hold_messages();
    int failed = 0;
    for (int p = 0; p < split.pattern_count && !failed; ++p) failed = emit_pattern(p, rec);
    out_release_messages(messages);
    return failed;
}

void split_search_forget() {
    cache.entries = 0;
    cache.used = 0;
}
