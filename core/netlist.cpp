// Netlist tables: reset, node numbering, appending edges, the x edge and the dump.
#include "core/netlist.h"

#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "core/out.h"

// Builds up the single global netlist and prints it. A reset comes first, then nodes are numbered
// and edges appended in any mix, then netlist_close adds the x node and edge, and
// netlist_set_derived takes its figures from the final counts. The counts double as the index of
// the last entry in each table, so an entry is made by raising a count and filling the slot it
// then names. When a table is full, the node functions fall back to node 1 and the append
// functions return 0.
void netlist_reset() {
    ++net.netlist_counter;
    net.trace = 0;
    net.negate = 0;
    net.norm_mode = 0;
    for (int& n : net.norm_node) n = 0;
    // Both counts start at 1 because slot 1 is held for the x edge, which netlist_close fills in;
    // the first appended passive edge therefore gets index 2.
    net.passive_count = 1;
    net.branch_count = 1;
    net.node_count = 0;
    // new_node raises this before using it, so generated labels start at 1000 and can't collide
    // with typed ones, which stop at 999.
    net.label_counter = 999;
    net.active_count = 0;
    for (int& l : net.label) l = 0;
    for (int& r : net.requested) r = 1;
    for (double& v : net.value) v = 0.0;
    for (int& m : net.mutual) m = 0;
}

static void print_node_limit(int limit) { out_message(MC_NODE_LIMIT, nullptr, MSG_NODE_LIMIT, net.node_count, limit); }

int node_of_label(int label) {
    if (label > 999) {
        out_message(MC_LABEL_TOO_LARGE, nullptr, MSG_LABEL_TOO_LARGE, label);
        return 1;
    }
    // A label seen before gives its existing node, and this search runs before the limit test, so
    // known labels still resolve when no new node can be added.
    for (int n = 1; n <= net.node_count; ++n)
        if (net.label[n] == label) return n;
    if (net.node_count >= LABEL_NODE_BOUND) {
        print_node_limit(LABEL_NODE_BOUND - 1);
        return 1;
    }
    ++net.node_count;
    net.label[net.node_count] = label;
    return net.node_count;
}

int new_node() {
    if (net.node_count >= GENERATED_NODE_BOUND) {
        print_node_limit(GENERATED_NODE_BOUND - 1);
        return 1;
    }
    ++net.node_count;
    ++net.label_counter;
    net.label[net.node_count] = net.label_counter;
    return net.node_count;
}

// Raises the branch count over the scratch slot; names a generated branch.
// Keeps two slots free after it: the scratch slot and the second port edge name.
static bool append_branch(const char* generated_name) {
    // With a capacity of 10, a count of 6 passes: the new branch is 7, and slots 8 and 9 stay
    // free. A count of 7 is refused.
    if (net.branch_count + 3 >= BRANCH_CAP) return false;
    ++net.branch_count;
    if (generated_name) {
        std::snprintf(net.name[net.branch_count], NAME_SIZE, "%s", generated_name);
    }
    return true;
}

int append_passive(const char* generated_name) {
    // The edge table is tested before append_branch runs, so a refusal leaves the branch count
    // unchanged and branches still equal passive plus active edges.
    if (net.passive_count + 1 >= PASSIVE_CAP || !append_branch(generated_name)) return 0;
    ++net.passive_count;
    PassiveEdge& e = net.passive[net.passive_count];
    e.first = e.second = 0;
    e.branch = net.branch_count;
    return net.passive_count;
}

int append_active(const char* generated_name) {
    // The order matters as in append_passive: a full edge table must not leave behind a branch
    // without an edge.
    if (net.active_count + 1 >= ACTIVE_CAP || !append_branch(generated_name)) return 0;
    ++net.active_count;
    ActiveEdge& e = net.active[net.active_count];
    e.out_plus = e.out_minus = e.in_plus = e.in_minus = 0;
    e.branch = net.branch_count;
    net.mutual[net.active_count] = 0;
    return net.active_count;
}

// The reader's bounds leave the x node room; a netlist grown by generated
// elements after it was read may not, and then the x edge is tied to node 1
// (with the node-limit message) rather than written past the node list.
void netlist_close() {
    std::snprintf(net.name[1], NAME_SIZE, "x");
    net.passive[1].branch = 1;
    net.passive[1].second = 1;
    // The label table has NODE_CAP + 1 entries, so a count of NODE_CAP - 1 still leaves the last
    // one for the x node.
    if (net.node_count >= NODE_CAP) {
        print_node_limit(GENERATED_NODE_BOUND - 1);
        net.passive[1].first = 1;
        return;
    }
    net.passive[1].first = net.node_count + 1;
    ++net.node_count;
}

void netlist_set_derived() {
    // Holds the right value only after netlist_close has counted the x node: four nodes plus x
    // make a node count of 5 and a tree size of 4.
    net.tree_size = net.node_count - 1;
    net.analysed_passive = net.passive_count;
}

void netlist_dump(int stage) {
    out(CH_TRACE, "Internal representation of data including generated elements and reassigned node#s:\n");
    if (stage == 1)
        out(CH_TRACE,
            "this includes embedding circuitry for evaluating the denominators of the scattering parameters.\n");
    else if (stage == 2)
        out(CH_TRACE,
            "this includes embedding circuitry for evaluating the numerators of the scattering parameters.\n");
    out(CH_TRACE, "edge,name,node#'s...\n");
    // One numbering runs through passive edges, active edges and the port line, so with 3 passive
    // and 2 active edges the f line is number 6.
    int running = 0;
    for (int e = 1; e <= net.passive_count; ++e) {
        const PassiveEdge& p = net.passive[e];
        out(CH_TRACE, "%3d %s %d %d\n", ++running, net.name[p.branch], p.first, p.second);
    }
    for (int e = 1; e <= net.active_count; ++e) {
        const ActiveEdge& a = net.active[e];
        out(CH_TRACE, "%3d %s %d %d %d %d\n", ++running, net.name[a.branch], a.out_plus, a.out_minus, a.in_plus,
            a.in_minus);
    }
    out(CH_TRACE, "%3d f %d %d %d %d\n", ++running, net.port_node[PORT_I], net.port_node[PORT_J], net.port_node[PORT_K],
        net.port_node[PORT_L]);
    out(CH_TRACE, "internal node#  input node#:\n");
    for (int n = 1; n <= net.node_count; ++n) out(CH_TRACE, "         %5d    %d\n", n, net.label[n]);
    out(CH_TRACE, stage == 0 ? "\nedge namelist: index, value, numeric value\n" : "\nedge namelist: index, value\n");
    for (int b = 1; b <= net.branch_count; ++b) {
        // Zero stands for no numeric value, so such a branch is listed by name alone.
        if (net.value[b] != 0.0)
            out(CH_TRACE, "%3d, %s %.15g\n", b, net.name[b], net.value[b]);
        else
            out(CH_TRACE, "%3d, %s\n", b, net.name[b]);
    }
    out(CH_TRACE, "\n");
}
