// An element-level circuit into the netlist tables.
#include "engine/circuit_tables.h"

#include <cstdio>

#include "core/assert.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "input/entries.h"
#include "input/expansion.h"
#include "input/netlist_reader.h"

namespace {

void expand(const EngineElement& e) {
    const int* l = e.label;
    switch (e.expansion) {
    case EXPAND_ONE_PORT: expand_one_port(l[0], l[1]); break;
    case EXPAND_TRANSCONDUCTANCE: expand_transconductance(l[0], l[1], l[2], l[3]); break;
    case EXPAND_GYRATOR: expand_gyrator(l[0], l[1], l[2], l[3]); break;
    case EXPAND_VCVS: expand_vcvs(l[0], l[1], l[2], l[3]); break;
    case EXPAND_CCCS: expand_cccs(l[0], l[1], l[2], l[3]); break;
    case EXPAND_CCVS: expand_ccvs(l[0], l[1], l[2], l[3]); break;
    case EXPAND_MUTUAL: expand_mutual(l[0], l[1], l[2], l[3]); break;
    case EXPAND_NONE: KV_ASSERT(!"an element stores edges"); break;
    }
}

}  // namespace

void load_circuit_tables(const EngineCircuit& c, const EngineRequest& request) {
    net.netlist_counter = request.netlist_number - 1;
    netlist_reset();
    reader_open();
    for (const EngineElement& e : c.elements) {
        // The expansion takes the name from the scratch slot, as the reader leaves it.
        const int first_branch = net.branch_count + 1;
        std::snprintf(net.name[first_branch], NAME_SIZE, "%s", e.name.c_str());
        expand(e);
        if (e.value != 0.0) net.value[first_branch] = e.value;
    }
    for (int p = 0; p < 2; ++p) {
        if (!c.has_network[p]) continue;
        net.norm_node[2 * p] = node_of_label(c.network[2 * p]);
        net.norm_node[2 * p + 1] = node_of_label(c.network[2 * p + 1]);
    }
    for (int t = 0; t < 4; ++t) {
        net.port_label[t] = c.port[t];
        net.port_node[t] = node_of_label(c.port[t]);
    }
    if (request.reference_mode >= 0) net.norm_mode = request.reference_mode;
    if (!request.parameters.empty()) {
        for (int& r : net.requested) r = 0;
        for (int row : request.parameters)
            if (row >= 0 && row < CATALOGUE_ROWS) net.requested[row] = 1;
    }
    net.trace |= request.trace;
    netlist_close();
    propagate_values();
    netlist_set_derived();
    if (traced(INPUT_DUMP)) netlist_dump(0);
}
