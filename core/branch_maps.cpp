// Branch maps (symbols, reactive and kind flags, ohm-unit list) and the marks of the normalizing networks.
#include "core/branch_maps.h"

#include <cstdio>
#include <cstring>

#include "core/element_kinds.h"
#include "core/messages.h"
#include "core/out.h"
#include "core/pass_state.h"
#include "core/trace.h"

// Room of the walk's node stack. Every push follows a newly marked passive
// edge or active side, so the netlist capacities never fill it.
constexpr int TRACE_STACK = 535;

static int branch_limit() { return net.branch_count < BRANCH_CAP ? net.branch_count : BRANCH_CAP - 1; }

int find_first_branch(int b) {
    const bool inside = b >= 0 && b < BRANCH_CAP;
    if (inside) {
        for (int j = 1; j <= branch_limit(); ++j)
            if (std::strncmp(net.name[j], net.name[b], NAME_SIZE) == 0) return j;
    }
    out_message(MC_BRANCH_NOT_FOUND, inside ? net.name[b] : nullptr, MSG_BRANCH_NOT_FOUND, inside ? net.name[b] : "", b,
                net.branch_count);
    return b;
}

void build_branch_maps() {
    const int count = branch_limit();
    for (int b = 1; b <= count; ++b) maps.branchmap[b] = find_first_branch(b);

    maps.ohm_count = 0;

    for (int b = 1; b <= count; ++b) {
        const char ch = net.name[maps.branchmap[b]][0];
        maps.powermap[b] = letter_is_reactive(ch) ? 1 : 0;
        maps.fmap[b] = letter_is_unit_element(ch) ? FMAP_UNIT : letter_is_opamp(ch) ? FMAP_OPAMP : 0;
        if (maps.branchmap[b] == b && letter_is_ohm_unit(ch)) maps.ohm_list[maps.ohm_count++] = b;
    }

    if (current_pass.scattering_pass == 0) mark_normalizing_nets();
}

void mark_normalizing_nets() {
    if (traced(PRINT_TRACE)) out(CH_TRACE, "mark_normalizing_nets entered\n");
    for (int& m : maps.norm_branch_list) m = 0;
    for (int& m : maps.norm_node) m = 0;
    maps.norm_node_count = 0;

    // n1 first and second node, then n2; an entry is present when both are set.
    for (int port = 0; port < 2; ++port) {
        const int first = net.norm_node[2 * port];
        const int second = net.norm_node[2 * port + 1];
        if (first != 0 && second != 0) {
            trace_graph(first);
            trace_graph(second);
        }
    }

    int marked = 0;
    for (int m : maps.norm_node) marked += m;
    maps.norm_node_count = marked;
}

static void mark_node(int node) {
    if (node >= 0 && node <= NODE_CAP) maps.norm_node[node] = 1;
}

static bool valid_branch(int b) { return b >= 0 && b < BRANCH_CAP; }

// Depth-first walk from one node. A two-port counts as two one-ports: its
// output pair and its input pair are entered separately, and its mark tells
// which of them were reached (-1 output, -2 input, -3 both).
void trace_graph(int start) {
    if (traced(PRINT_TRACE)) out(CH_TRACE, "trace_graph entered\n");
    if (start < 1 || start > NODE_CAP) return;

    int stack[TRACE_STACK];
    int depth = 0;
    stack[depth++] = start;
    mark_node(start);

    const int passive_count = net.passive_count < PASSIVE_CAP ? net.passive_count : PASSIVE_CAP - 1;
    const int active_count = net.active_count < ACTIVE_CAP ? net.active_count : ACTIVE_CAP - 1;
    int* mark = maps.norm_branch_list;

    while (depth > 0) {
        const int v = stack[depth - 1];
        bool found = false;  // an edge was entered from v
        int next = 0;        // then the node to push

        for (int e = 1; e <= passive_count && !found; ++e) {
            const PassiveEdge& p = net.passive[e];
            if (!valid_branch(p.branch) || mark[p.branch] != 0) continue;
            if (p.first != v && p.second != v) continue;
            mark[p.branch] = 1;
            mark_node(p.first);
            mark_node(p.second);
            next = p.first == v ? p.second : p.first;
            found = true;
        }

        for (int e = 1; e <= active_count && !found; ++e) {
            const ActiveEdge& a = net.active[e];
            if (!valid_branch(a.branch)) continue;
            int& m = mark[a.branch];
            const bool at_out = a.out_plus == v || a.out_minus == v;
            const bool at_in = a.in_plus == v || a.in_minus == v;
            bool out_side;
            if (m == 0 && at_out) {
                m = -1;
                out_side = true;
            } else if (m == 0 && at_in) {
                m = -2;
                out_side = false;
            } else if (m == -1 && at_in) {
                m = -3;
                out_side = false;
            } else if (m == -2 && at_out) {
                m = -3;
                out_side = true;
            } else {
                continue;
            }
            if (out_side) {
                mark_node(a.out_plus);
                mark_node(a.out_minus);
                next = v == a.out_plus ? a.out_minus : a.out_plus;
            } else {
                mark_node(a.in_plus);
                mark_node(a.in_minus);
                next = v == a.in_plus ? a.in_minus : a.in_plus;
            }
            found = true;
        }

        if (!found) {
            --depth;
            continue;
        }
        if (depth >= TRACE_STACK) {
            out_message(MC_TRACE_STACK_FULL, nullptr, MSG_TRACE_STACK_FULL);
            return;
        }
        stack[depth++] = next;
    }

    if (traced(DEBUG_1024))
        for (int i = 0; i <= branch_limit(); ++i)
            out(CH_TRACE, " norm_branch_list[i],i: %4d %4d\n", maps.norm_branch_list[i], i);
}
