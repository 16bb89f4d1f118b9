// Netlist reader: open (reset of the tables and the reader), the entry loop,
// and close (value propagation, the port test, trace echo, resource report,
// input dump).
#include "input/netlist_reader.h"

#include <cstdio>
#include <cstring>

#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"
#include "input/entries.h"
#include "input/messages.h"

// Highest trace bit whose name is echoed when a netlist closes.
constexpr uint32_t HIGHEST_ECHOED_BIT = 32768;

static void open_netlist() {
    out(CH_ECHO, "\ninput data:\n");
    netlist_reset();
    reader_open();
}

// Every branch takes the value of the lowest-indexed branch of its name that
// has one: the loop runs in place, in index order, so a later valued branch
// of the same name is overwritten by the earlier one.
void propagate_values() {
    for (int b = 0; b <= net.branch_count; ++b) {
        if (net.value[b] == 0.0) continue;
        for (int c = 0; c <= net.branch_count; ++c)
            if (c != b && std::strcmp(net.name[c], net.name[b]) == 0) net.value[c] = net.value[b];
    }
}

static void echo_trace_bits() {
    for (uint32_t bit = 1; bit <= HIGHEST_ECHOED_BIT; bit <<= 1) {
        const char* name = trace_bit_name(bit);
        if ((net.trace & bit) && name) out(CH_TRACE, "%s  enabled\n", name);
    }
}

static void report_resources() {
    out(CH_TRACE, " currently configured resource limits:\n");
    out(CH_TRACE, "branch name list limit:%d, used:%d\n", REPORTED_BRANCH_LIMIT, net.branch_count);
    out(CH_TRACE, "node list limit:%d, used:%d\n", REPORTED_NODE_LIMIT, net.node_count);
    out(CH_TRACE, "passive edges limit:%d, used:%d\n", REPORTED_PASSIVE_LIMIT, net.passive_count);
    out(CH_TRACE, "active edges limit:%d, used:%d\n", REPORTED_ACTIVE_LIMIT, net.active_count);
}

// 0 when the netlist is ready for analysis, 1 when it has no port designator.
static int close_netlist() {
    propagate_values();
    out(CH_ECHO, "\n\n");
    if (!reader.port_seen) {
        out_message(MC_NO_PORT, nullptr, MSG_NO_PORT);
        out_message(MC_CONTINUED, nullptr, MSG_NO_PORT_2);
        out_message(MC_CONTINUED, nullptr, MSG_NO_PORT_3);
        out_message(MC_CONTINUED, nullptr, MSG_NO_PORT_4);
        return 1;
    }
    finish_netlist();
    return 0;
}

void finish_netlist() {
    if (net.trace != 0) echo_trace_bits();
    if (traced(PRINT_STATS)) report_resources();
    netlist_set_derived();
    if (traced(INPUT_DUMP)) netlist_dump(0);
}

int read_netlist() {
    open_netlist();
    if (read_entries() != 0) return 1;
    return close_netlist();
}
