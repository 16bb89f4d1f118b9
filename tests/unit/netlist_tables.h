// Test support: the netlist tables compared field by field, for checks that
// two ways of filling them leave the same netlist.
#pragma once
#include <cstring>
#include <string>

#include "core/netlist.h"
#include "engine/circuit_tables.h"
#include "input/lexer.h"
#include "input/netlist_reader.h"
#include "readers/native.h"

// The first field in which two closed netlists differ; empty when they do not.
inline std::string netlist_difference(const Netlist& a, const Netlist& b) {
    auto ints = [](const int* x, const int* y, int n) {
        return std::memcmp(x, y, sizeof(int) * static_cast<size_t>(n)) == 0;
    };
    if (a.branch_count != b.branch_count) return "branch count";
    if (a.passive_count != b.passive_count) return "passive count";
    if (a.active_count != b.active_count) return "active count";
    if (a.node_count != b.node_count) return "node count";
    for (int n = 1; n <= a.node_count; ++n)
        if (a.label[n] != b.label[n]) return "label of node " + std::to_string(n);
    for (int k = 1; k <= a.branch_count; ++k)
        if (std::strcmp(a.name[k], b.name[k]) != 0) return "name of branch " + std::to_string(k);
    // The next free branch too: a value given after the last element waits there.
    for (int k = 1; k <= a.branch_count + 1; ++k)
        if (std::memcmp(&a.value[k], &b.value[k], sizeof(double)) != 0) return "value of branch " + std::to_string(k);
    for (int e = 1; e <= a.passive_count; ++e)
        if (a.passive[e].first != b.passive[e].first || a.passive[e].second != b.passive[e].second ||
            a.passive[e].branch != b.passive[e].branch)
            return "passive edge " + std::to_string(e);
    for (int e = 1; e <= a.active_count; ++e) {
        const ActiveEdge &x = a.active[e], &y = b.active[e];
        if (x.out_plus != y.out_plus || x.out_minus != y.out_minus || x.in_plus != y.in_plus ||
            x.in_minus != y.in_minus || x.branch != y.branch || a.mutual[e] != b.mutual[e])
            return "active edge " + std::to_string(e);
    }
    if (!ints(a.port_label, b.port_label, 4) || !ints(a.port_node, b.port_node, 4)) return "ports";
    if (a.norm_mode != b.norm_mode || !ints(a.norm_node, b.norm_node, 4)) return "scattering references";
    if (!ints(a.requested, b.requested, PARAM_ROWS)) return "requested parameters";
    if (a.trace != b.trace) return "trace bits";
    if (a.tree_size != b.tree_size || a.analysed_passive != b.analysed_passive) return "derived counts";
    return "";
}

// How the tables the scan's circuit of netlist n fills differ from those the
// reader fills from the netlist's own text (of `text`); empty when they do
// not. The reader reads from `text` and is given back standard input.
inline std::string scanned_versus_read(const NativeNetlist& n, const std::string& text) {
    load_circuit_tables(n.circuit, n.request());
    static Netlist scanned;
    scanned = net;
    const std::string own = text.substr(n.text_begin, n.text_end - n.text_begin) +
                            std::string(static_cast<size_t>(n.closed_comment), '}') + "\nend\n";
    lex_set_source(own.data(), own.size());
    const bool read = read_netlist() == 0;
    lex_set_source(nullptr, 0);
    if (!read) return "the reader refused " + own;
    return netlist_difference(scanned, net);
}
