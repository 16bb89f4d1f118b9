// An element-level circuit into the netlist tables.
#include "engine/circuit_tables.h"

#include <cstdio>

#include "core/netlist.h"
#include "core/trace.h"
#include "input/entries.h"
#include "input/expansion.h"
#include "input/netlist_reader.h"

namespace {

// The ports and networks met before element k, numbered where the reader meets them.
void place_marks(const EngineCircuit& c, int k) {
    for (const EngineNetwork& n : c.networks) {
        // A position past the end waits for the final call, where k equals the element count: with
        // 3 elements, at = 7 is placed at k = 3.
        if (n.at != k && !(k == static_cast<int>(c.elements.size()) && n.at > k)) continue;
        int* nodes = &net.norm_node[n.which == 0 ? 0 : 2];
        nodes[0] = node_of_label(n.label[0]);
        nodes[1] = node_of_label(n.label[1]);
    }
    if (c.port_at == k || (k == static_cast<int>(c.elements.size()) && c.port_at > k))
        for (int t = 0; t < 4; ++t) {
            net.port_label[t] = c.port[t];
            net.port_node[t] = node_of_label(c.port[t]);
        }
}

}  // namespace

void load_circuit_tables(const EngineCircuit& c, const EngineRequest& request) {
    net.netlist_counter = request.netlist_number - 1;
    netlist_reset();
    reader_open();
    net.value[1] = c.reserved_value;
    const int count = static_cast<int>(c.elements.size());
    for (int k = 0; k < count; ++k) {
        place_marks(c, k);
        // The expansion takes the name from the scratch slot, as the reader leaves it.
        const EngineElement& e = c.elements[static_cast<size_t>(k)];
        // Kept from before the expansion, which may add further branches; name and value must both
        // go to this first one.
        const int first_branch = net.branch_count + 1;
        std::snprintf(net.name[first_branch], NAME_SIZE, "%s", e.name.c_str());
        expand_element(e.expansion, e.label, e.negated);
        if (e.value != 0.0) net.value[first_branch] = e.value;
    }
    place_marks(c, count);
    // Written after the last expansion, so that branch_count + 1 is a branch that no element has
    // taken.
    net.value[net.branch_count + 1] = c.scratch_value;
    if (request.reference_given) net.norm_mode = request.reference_mode;
    if (!request.parameters.empty()) {
        // A given list replaces the selection left by the reset instead of adding to it; an empty
        // list leaves that selection alone, and rows outside the catalogue are dropped.
        for (int& r : net.requested) r = 0;
        for (int row : request.parameters)
            if (row >= 0 && row < CATALOGUE_ROWS) net.requested[row] = 1;
    }
    // Added to the bits already set, and before the close, which echoes the names of the trace
    // bits.
    net.trace |= request.trace;
    netlist_close();
    propagate_values();
    finish_netlist();
}
