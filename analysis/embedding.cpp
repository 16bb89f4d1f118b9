// Scattering embedding: op amps, unit conductances and reference elements around both ports.
//
// The scattering parameters become ratios of topological formulas of the
// netlist extended by this circuitry. Port plus terminals i0 and k0 move to
// the new nodes E1 and E5; j and l stay. Node names E1..E8 follow this layout:
//
//   op amps "o" (+out, -out, +in, -in):  (E2, j, E1, E2)  (E3, j, i0, E4)
//                                        (E6, l, E5, E6)  (E7, l, k0, E8)
//   unit conductances "a":  E1-E3, E4-E3, E4-j, E5-E7, E7-E8, E8-l
//   reference elements:     Y0/Z0/a on (E2, i0) and (E6, k0), or, for a port
//                           with a normalizing network (Na, Nb): E2 (E6) is Na
//                           and an op amp "o" on (Nb, i0, Nb, i0) joins Nb to i0.
#include "analysis/embedding.h"

#include <cstdio>

#include "analysis/passes.h"
#include "analysis/messages.h"
#include "core/branch_maps.h"
#include "core/element_kinds.h"
#include "core/limits.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"

namespace {

// What the tables must hold after the scattering additions. The name list
// keeps two entries after the last branch for the port edges of a formula
// graph; the node count includes the x node.
constexpr int MAX_BRANCHES = BRANCH_CAP - 3;
constexpr int MAX_PASSIVE = PASSIVE_CAP - 1;
constexpr int MAX_ACTIVE = ACTIVE_CAP - 1;
constexpr int MAX_NODES = NODE_CAP;
constexpr int MAX_GRAPH_EDGES = EDGE_CAP - 1;
constexpr int PORT_EDGES = 2;  // the most port edges a formula graph adds

// Entries added to the tables (nodes not counting the x node, which is only moved).
struct TableGrowth {
    int branches;
    int passive;
    int active;
    int nodes;
};

bool has_network(int port) { return net.norm_node[2 * port] != 0 && net.norm_node[2 * port + 1] != 0; }

TableGrowth embedding_growth() {
    const int networks = has_network(0) + has_network(1);
    return {12, 8 - networks, 4 + networks, 8 - networks};
}

// Passive edges the conjugation will wrap in a negative impedance converter:
// the capacitors and inductors of the normalizing networks.
int reactive_network_edges() {
    int count = 0;
    for (int p = 1; p <= net.passive_count; ++p) {
        const int b = net.passive[p].branch;
        if (b < 1 || b >= BRANCH_CAP || maps.norm_branch_list[b] != 1) continue;
        if (letter_is_conjugated(net.name[b][0])) ++count;
    }
    return count;
}

// First table that the grown netlist would overflow, or nullptr; fills need and limit.
const char* first_overflow(const TableGrowth& g, int& need, int& limit) {
    const int branches = net.branch_count + g.branches;
    const int passive = net.passive_count + g.passive;
    const int active = net.active_count + g.active;
    const int nodes = net.node_count + g.nodes;
    struct {
        const char* what;
        int need;
        int limit;
    } checks[] = {
        {"branches", branches, MAX_BRANCHES},
        {"passive edges", passive, MAX_PASSIVE},
        {"active edges", active, MAX_ACTIVE},
        {"nodes", nodes, MAX_NODES},
        {"graph edges", passive + active + PORT_EDGES, MAX_GRAPH_EDGES},
    };
    for (const auto& c : checks) {
        if (c.need > c.limit) {
            need = c.need;
            limit = c.limit;
            return c.what;
        }
    }
    return nullptr;
}

// Appends an op amp; 0 when the tables are full.
int add_opamp(int out_plus, int out_minus, int in_plus, int in_minus) {
    const int e = append_active("o");
    if (e == 0) return 0;
    ActiveEdge& a = net.active[e];
    a.out_plus = out_plus;
    a.out_minus = out_minus;
    a.in_plus = in_plus;
    a.in_minus = in_minus;
    return e;
}

// Appends a passive edge with a generated name; 0 when the tables are full.
int add_passive(const char* name, int first, int second) {
    const int e = append_passive(name);
    if (e == 0) return 0;
    net.passive[e].first = first;
    net.passive[e].second = second;
    return e;
}

// Steps 6 to 8: the circuitry itself; false when a table ran full.
bool append_circuitry(const int e[9], int i0, int k0) {
    const int j = net.port_node[PORT_J];
    const int l = net.port_node[PORT_L];
    if (!add_opamp(e[2], j, e[1], e[2]) || !add_opamp(e[3], j, i0, e[4]) || !add_opamp(e[6], l, e[5], e[6]) ||
        !add_opamp(e[7], l, k0, e[8]))
        return false;
    if (!add_passive("a", e[1], e[3]) || !add_passive("a", e[4], e[3]) || !add_passive("a", e[4], j) ||
        !add_passive("a", e[5], e[7]) || !add_passive("a", e[7], e[8]) || !add_passive("a", e[8], l))
        return false;
    const char* reference = net.norm_mode == 0 ? "Y0" : net.norm_mode == 1 ? "Z0" : "a";
    const int plus[2] = {i0, k0};
    const int inner[2] = {e[2], e[6]};
    for (int port = 0; port < 2; ++port) {
        const int nb = net.norm_node[2 * port + 1];
        const int added = has_network(port) ? add_opamp(nb, plus[port], nb, plus[port])
                                            : add_passive(reference, inner[port], plus[port]);
        if (!added) return false;
    }
    return true;
}

}  // namespace

int scattering_room(int branches, int passive, int active, int nodes) {
    int need = 0;
    int limit = 0;
    return first_overflow({branches, passive, active, nodes}, need, limit) == nullptr;
}

int scattering_tables_fit() {
    TableGrowth g = embedding_growth();
    const int wrapped = reactive_network_edges();
    g.branches += 3 * wrapped;
    g.passive += 2 * wrapped;
    g.active += wrapped;
    g.nodes += 2 * wrapped;
    int need = 0;
    int limit = 0;
    const char* what = first_overflow(g, need, limit);
    if (!what) return 1;
    out_message(MC_SCATTERING_SKIPPED, nullptr, MSG_SCATTERING_SKIPPED, need, what, limit);
    return 0;
}

void build_scattering_embedding() {
    if (traced(PRINT_TRACE)) out(CH_TRACE, "entered s-param\n");
    int need = 0;
    int limit = 0;
    if (const char* what = first_overflow(embedding_growth(), need, limit)) {
        // Never leave half an embedding in the tables.
        out_message(MC_EMBEDDING_NOT_BUILT, nullptr, MSG_EMBEDDING_NOT_BUILT, need, what, limit);
        return;
    }
    const int i0 = net.port_node[PORT_I];
    const int k0 = net.port_node[PORT_K];
    --net.node_count;  // drop the x node; it is written again below as the last node

    int e[9] = {};
    for (int n = 1; n <= 8; ++n) {
        if (n == 2 && has_network(0))
            e[n] = net.norm_node[0];
        else if (n == 6 && has_network(1))
            e[n] = net.norm_node[2];
        else
            e[n] = new_node();
    }
    net.port_node[PORT_I] = e[1];
    net.port_node[PORT_K] = e[5];
    if (!append_circuitry(e, i0, k0)) out_message(MC_EMBEDDING_STOPPED, nullptr, MSG_EMBEDDING_STOPPED);

    netlist_close();
    netlist_set_derived();
    refresh_branch_maps();
    if (traced(INPUT_DUMP)) netlist_dump(1);
}
