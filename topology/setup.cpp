// Formula set-up: builds the i-graph / v-graph pair of one topological formula
// from the netlist tables and evaluates the formula into its term record.
#include "topology/setup.h"

#include <cstdio>

#include "core/branch_maps.h"
#include "core/catalogue.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/pass_state.h"
#include "core/trace.h"
#include "terms/capacity.h"
#include "terms/term_record.h"
#include "terms/term_store.h"
#include "topology/enumeration.h"
#include "topology/messages.h"

// A tree has minty_nodes - 2 edges besides the x edge, each adding at most
// one to the reactive count: every count fits the power groups of a record.
static_assert(NODE_CAP - 2 < FORMULA_GROUPS, "power groups too few for the largest tree");

namespace {
// Port edges of one formula: kind and the port terminals of each graph.
struct PortEdge {
    const char* name;
    int kind;
    int v1, v2;  // v-graph ends (PortTerminal)
    int i1, i2;  // i-graph ends
};

struct FormulaPorts {
    int form;
    int count;
    PortEdge edge[2];
};

// clang-format off
const FormulaPorts formula_ports[FORMULA_COUNT] = {
    {0, 0, {}},                                                                       // V
    {2, 1, {{"f", FMAP_PORT, PORT_I, PORT_J, PORT_K, PORT_L}}},                       // Wijkl
    {2, 1, {{"f", FMAP_PORT, PORT_I, PORT_J, PORT_I, PORT_J}}},                       // Wijij
    {2, 1, {{"f", FMAP_PORT, PORT_K, PORT_L, PORT_K, PORT_L}}},                       // Wklkl
    {2, 1, {{"f", FMAP_PORT, PORT_K, PORT_L, PORT_I, PORT_J}}},                       // Wklij
    {6, 2, {{"f1", FMAP_PORT, PORT_I, PORT_J, PORT_I, PORT_J},
            {"f2", FMAP_PORT2, PORT_K, PORT_L, PORT_K, PORT_L}}},                     // Uijkl
    {6, 2, {{"f1", FMAP_PORT, PORT_I, PORT_J, PORT_I, PORT_J},
            {"f2", FMAP_PORT2, PORT_K, PORT_L, PORT_K, PORT_L}}},                     // unconjugated Uijkl
    {2, 1, {{"f", FMAP_PORT, PORT_I, PORT_J, PORT_K, PORT_L}}},                       // unconjugated Wijkl
};
// clang-format on

// What the term record of a formula follows from: its graph pair and the
// per-edge maps. Every figure is below 256 (branches and edges below
// BRANCH_CAP, nodes below NODE_CAP, kinds and flags small).
struct EdgePrint {
    uint8_t branch, i1, i2, v1, v2, kind, reactive, canonical;
    bool operator==(const EdgePrint&) const = default;
};
struct GraphPrint {
    int owner;  // 1 + the formula whose graph pair this is; 0 (as at start): none
    int minty_nodes, edges, form, opampcnt;
    EdgePrint edge[EDGE_CAP];
};
static_assert(BRANCH_CAP <= 256 && NODE_CAP < 256, "edge prints hold bytes");
constexpr int TWIN_PAIRS = 2;  // Wijkl and Uijkl with their unconjugated twins

// The set-up's own records, on one page (a small netlist touches little
// else): the graph node of every netlist node, and per pair of twins the
// graph pair of the latest successful evaluation of one of them in the
// scattering pass, the only pass that evaluates both. When the other's graph
// pair comes out the same later in the pass (no normalizing element was
// conjugated in between), its record is a copy: the same graph pair gives
// the same trees in the same order.
//
// node: in the ordinary pass the nodes of the normalizing networks are left
// out and the others numbered densely in their order, so the graph's real
// nodes are exactly 1 .. minty_nodes - 1 whichever nodes the networks hold;
// the x node comes last. 0 = not in the graph.
struct alignas(4096) SetupRecords {
    int node[NODE_CAP + 1];
    GraphPrint kept[TWIN_PAIRS];
};
KV_HOT_STATE SetupRecords setup_records;
static_assert(sizeof(SetupRecords) == 4096, "the set-up's records fill one page");

// The slot of the pair of twins f belongs to, or -1.
int pair_slot(int f) {
    const int twin = twin_of(f);
    if (twin < 0) return -1;
    const int low = f < twin ? f : twin;
    int slot = 0;
    for (int g = 0; g < low; ++g) slot += twin_of(g) > g;
    return slot < TWIN_PAIRS ? slot : -1;
}

EdgePrint edge_print(int e) {
    return {static_cast<uint8_t>(graph.d0[e]),        static_cast<uint8_t>(graph.igraph.d1[e]),
            static_cast<uint8_t>(graph.igraph.d2[e]), static_cast<uint8_t>(graph.vgraph.d1[e]),
            static_cast<uint8_t>(graph.vgraph.d2[e]), static_cast<uint8_t>(graph.dmap[e]),
            static_cast<uint8_t>(graph.dpowermap[e]), static_cast<uint8_t>(graph.dbranchmap[e])};
}

// Whether every figure of edge e fits its byte.
bool printable(int e) {
    const int figures[] = {graph.d0[e],        graph.igraph.d1[e], graph.igraph.d2[e], graph.vgraph.d1[e],
                           graph.vgraph.d2[e], graph.dmap[e],      graph.dpowermap[e], graph.dbranchmap[e]};
    for (int v : figures)
        if (v < 0 || v > 255) return false;
    return true;
}

// Keeps the graph pair of formula f, just evaluated.
void keep_graph(int f) {
    const int slot = pair_slot(f);
    if (slot < 0 || current_pass.scattering_pass == 0) return;
    GraphPrint& k = setup_records.kept[slot];
    k.owner = 0;
    for (int e = 1; e <= graph.edges; ++e) {
        if (!printable(e)) return;
        k.edge[e] = edge_print(e);
    }
    k.minty_nodes = graph.minty_nodes;
    k.edges = graph.edges;
    k.form = graph.form;
    k.opampcnt = graph.opampcnt;
    k.owner = 1 + f;
}

// Whether the graph pair just built is the one kept for formula f.
bool graph_is_kept(int f) {
    const int slot = pair_slot(f);
    if (slot < 0) return false;
    const GraphPrint& k = setup_records.kept[slot];
    if (k.owner != 1 + f || k.minty_nodes != graph.minty_nodes || k.edges != graph.edges || k.form != graph.form ||
        k.opampcnt != graph.opampcnt)
        return false;
    for (int e = 1; e <= graph.edges; ++e)
        if (!printable(e) || !(k.edge[e] == edge_print(e))) return false;
    return true;
}

bool excluded(int branch) { return current_pass.scattering_pass == 0 && maps.norm_branch_list[branch] != 0; }

// Graph nodes of the netlist nodes 1 .. real (the x node excluded); returns
// minty_nodes.
int number_nodes(int real) {
    int count = 0;
    setup_records.node[0] = 0;
    for (int n = 1; n <= real; ++n) {
        bool left_out = current_pass.scattering_pass == 0 && maps.norm_node[n] != 0;
        setup_records.node[n] = left_out ? 0 : ++count;
    }
    return count + 1;
}

// Graph node of netlist node n, or 0 when n is no real node of this graph.
int graph_node(int n, int real) { return n >= 1 && n <= real ? setup_records.node[n] : 0; }

// Appends one edge in both graphs; false when a node lies outside the graph.
bool append_edge(int& e, int branch, int v1, int v2, int i1, int i2, int real) {
    ++e;
    graph.d0[e] = branch;
    graph.vgraph.d1[e] = graph_node(v1, real);
    graph.vgraph.d2[e] = graph_node(v2, real);
    graph.igraph.d1[e] = graph_node(i1, real);
    graph.igraph.d2[e] = graph_node(i2, real);
    return graph.vgraph.d1[e] && graph.vgraph.d2[e] && graph.igraph.d1[e] && graph.igraph.d2[e];
}
// The graph pair must fit the enumeration's tables: the edges are counted
// before any is written. Within the reader's limits (89 passive edges with
// the x edge, 29 active, 34 nodes with the x node) and the embedding's
// additions a graph pair has at most 132 edges and 42 nodes; the conjugation
// is checked before the scattering pass. This check keeps any other table
// contents out. Returns minty_nodes, or 0 after a message.
int fitting_graph(int P, int A, int real, int f) {
    const FormulaPorts& ports = formula_ports[f];
    if (P < 1 || P >= PASSIVE_CAP || A < 0 || A >= ACTIVE_CAP || real < 0 || real >= NODE_CAP ||
        net.branch_count + ports.count >= BRANCH_CAP) {
        out_message(MC_TABLES_INCONSISTENT, formula_name[f], MSG_TABLES_INCONSISTENT, formula_name[f]);
        return 0;
    }
    const int minty_nodes = number_nodes(real);
    int edges = 1 + ports.count;
    for (int a = 1; a <= A; ++a)
        if (!excluded(net.active[a].branch)) ++edges;
    for (int p = 2; p <= P; ++p)
        if (!excluded(net.passive[p].branch)) ++edges;
    if (edges >= EDGE_CAP || minty_nodes > NODE_CAP || minty_nodes - 2 >= FORMULA_GROUPS) {
        out_message(MC_GRAPH_TOO_LARGE, formula_name[f], MSG_GRAPH_TOO_LARGE, formula_name[f], edges, minty_nodes,
                    EDGE_CAP - 1, NODE_CAP);
        return 0;
    }
    return minty_nodes;
}

// Writes the edges of the graph pair: the x edge (from the x node to node
// 1), the port edges (named in the scratch slot and the slot after it), the
// op amps, the passive edges, then the other active edges, in table order.
// False, after a message, when an edge has an end outside the graph.
bool place_edges(int P, int A, int real, int f) {
    const FormulaPorts& ports = formula_ports[f];
    const int xbranch = net.passive[1].branch;
    graph.d0[1] = xbranch;
    graph.vgraph.d1[1] = graph.igraph.d1[1] = graph.minty_nodes;
    graph.vgraph.d2[1] = graph.igraph.d2[1] = 1;
    if (xbranch >= 0 && xbranch < BRANCH_CAP) maps.fmap[xbranch] = 0;

    int e = 1;
    bool ports_inside = true;
    bool elements_inside = true;
    for (int k = 0; k < ports.count; ++k) {
        const PortEdge& pe = ports.edge[k];
        const int b = net.branch_count + 1 + k;
        std::snprintf(net.name[b], NAME_SIZE, "%s", pe.name);
        maps.fmap[b] = pe.kind;
        maps.powermap[b] = 0;
        maps.branchmap[b] = 0;
        const int* node = net.port_node;
        ports_inside &= append_edge(e, b, node[pe.v1], node[pe.v2], node[pe.i1], node[pe.i2], real);
    }
    for (int a = 1; a <= A; ++a) {
        const ActiveEdge& ae = net.active[a];
        if (excluded(ae.branch) || maps.fmap[ae.branch] != FMAP_OPAMP) continue;
        ++graph.opampcnt;
        elements_inside &= append_edge(e, ae.branch, ae.out_plus, ae.out_minus, ae.in_plus, ae.in_minus, real);
    }
    for (int p = 2; p <= P; ++p) {
        const PassiveEdge& pe = net.passive[p];
        if (excluded(pe.branch)) continue;
        elements_inside &= append_edge(e, pe.branch, pe.first, pe.second, pe.first, pe.second, real);
    }
    for (int a = 1; a <= A; ++a) {
        const ActiveEdge& ae = net.active[a];
        if (excluded(ae.branch) || maps.fmap[ae.branch] == FMAP_OPAMP) continue;
        elements_inside &= append_edge(e, ae.branch, ae.out_plus, ae.out_minus, ae.in_plus, ae.in_minus, real);
    }
    graph.edges = e;
    // In the ordinary pass every element at a node of a normalizing network
    // belongs to that network, but a port can still be placed on one.
    if (!ports_inside || !elements_inside) {
        if (ports_inside)
            out_message(MC_NODE_OUTSIDE, formula_name[f], MSG_NODE_OUTSIDE, formula_name[f]);
        else
            out_message(MC_PORT_IN_NETWORK, formula_name[f], MSG_PORT_IN_NETWORK, formula_name[f]);
        return false;
    }
    // The per-branch maps the enumeration reads, copied per edge.
    for (int i = 1; i <= e; ++i) {
        const int b = graph.d0[i];
        graph.dmap[i] = maps.fmap[b];
        graph.dpowermap[i] = maps.powermap[b];
        graph.dbranchmap[i] = maps.branchmap[b];
    }
    return true;
}

}  // namespace

// The formula with the same port edges as f (a formula and its
// unconjugated twin), or -1.
int twin_of(int f) {
    const FormulaPorts& a = formula_ports[f];
    for (int g = 0; g < FORMULA_COUNT; ++g) {
        const FormulaPorts& b = formula_ports[g];
        if (g == f || a.form != b.form || a.count != b.count) continue;
        bool same = true;
        for (int k = 0; k < a.count; ++k) {
            const PortEdge& x = a.edge[k];
            const PortEdge& y = b.edge[k];
            same = same && x.kind == y.kind && x.v1 == y.v1 && x.v2 == y.v2 && x.i1 == y.i1 && x.i2 == y.i2;
        }
        if (same) return g;
    }
    return -1;
}

TermEdges formula_term_edges() { return {graph.edges, graph.dbranchmap, graph.dmap, graph.dpowermap}; }

int evaluate_formula(int P, int A, int T, int f, int held) {
    if (f < 0 || f >= FORMULA_COUNT) return 1;
    const int twin = twin_of(f);
    if (traced(TRACE_FORMULA_HEADER))
        out(CH_TRACE, "Topological formula: (%s, %1d-trees) \n", formula_name[f], formula_tree_order(f));
    const int real = T;  // netlist nodes below the x node
    const int minty_nodes = fitting_graph(P, A, real, f);
    if (minty_nodes == 0) return 1;
    graph.minty_nodes = minty_nodes;
    graph.actual_nodes = minty_nodes - 1;
    graph.form = formula_ports[f].form;
    graph.topofun = f;
    graph.opampcnt = 0;
    if (!place_edges(P, A, real, f)) return 1;

    TermRecord& rec = term_records[f];
    // Without traces nothing of the evaluation shows but its record.
    if (twin >= 0 && twin == held && reuse_twin_records && !traced(~0u) && graph_is_kept(twin) &&
        copy_sealed_record(rec, term_records[twin]) == 0) {
        ++formula_copies;
        keep_graph(f);
        return 0;
    }
    if (allocate_term_record(rec, formula_term_edges()) != 0) {
        out_message(MC_BUFFER_MEMORY, nullptr, MSG_BUFFER_MEMORY);
        return 1;
    }
    if (enumeration_product(graph.minty_nodes, graph.edges, graph.actual_nodes, graph.form, graph.topofun) != 0) {
        out_message(MC_BUFFER_MEMORY, nullptr, MSG_BUFFER_MEMORY);
        return 1;
    }
    if (traced(PRINT_STATS)) out(CH_TRACE, "opampcnt= %d\n", graph.opampcnt);
    capacity_squeeze(rec);
    if (twin >= 0) keep_graph(f);
    return 0;
}
