// Run driver: banner, the netlist loop (open, entries, close, analysis) and the elapsed time.
#include "driver/run_driver.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "driver/messages.h"
#include "core/out.h"
#include "analysis/driver.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "input/entries.h"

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
static void propagate_values() {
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
        out(CH_MESSAGE, MSG_NO_PORT);
        out(CH_MESSAGE, MSG_NO_PORT_2);
        out(CH_MESSAGE, MSG_NO_PORT_3);
        out(CH_MESSAGE, MSG_NO_PORT_4);
        return 1;
    }
    if (net.trace != 0) echo_trace_bits();
    if (traced(PRINT_STATS)) report_resources();
    netlist_set_derived();
    if (traced(INPUT_DUMP)) netlist_dump(0);
    return 0;
}

int read_netlist() {
    open_netlist();
    if (read_entries() != 0) return 1;
    return close_netlist();
}

int kelvane_run() {
    auto start = std::chrono::steady_clock::now();
    out(CH_ECHO, "{program file name kelvane}\n");
    net.netlist_counter = 0;
    while (read_netlist() == 0) analyse_netlist();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out(CH_ECHO, "{elapsed time: %d/%d sec.}\n", static_cast<int>(elapsed.count()), 1000);
    std::fflush(stdout);
    return 0;
}
