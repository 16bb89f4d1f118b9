// Why a parameter does not exist: from the element-level view of a netlist.
#include "cli/explain.h"

#include <functional>
#include <map>

namespace {

// Pairs of nodes that an element joins, for the two questions below.
enum Path { CONDUCTIVE, SHORT };

// The element's node pairs that the path joins: those it gives current a
// path between, or those it holds at one voltage (its row of the table).
void element_pairs(const CircuitElement& e, Path path, std::vector<std::pair<int, int>>* pairs) {
    const unsigned joined = path == CONDUCTIVE ? e.kind->conducts : e.kind->holds;
    if (joined & PAIR_FIRST) pairs->push_back({e.node[0], e.node[1]});
    if (joined & PAIR_SECOND) pairs->push_back({e.node[2], e.node[3]});
}

bool connected(const std::vector<std::pair<int, int>>& pairs, int a, int b) {
    std::map<int, int> parent;
    std::function<int(int)> find = [&](int x) {
        auto it = parent.find(x);
        if (it == parent.end() || it->second == x) return x;
        return it->second = find(it->second);
    };
    for (auto [p, q] : pairs) {
        int rp = find(p), rq = find(q);
        if (rp != rq) parent[rp] = rq;
        parent.try_emplace(rq, rq);
    }
    return find(a) == find(b);
}

}  // namespace

MissingReason missing_reason(const ElementView& view, const Result& r) {
    const bool opamp = !view.opamp_names.empty();
    const MissingReason feedback{
        view.opamp_names.size() > 1 ? NoParameterReason(DP_RUN_OPAMPS) : NoParameterReason(DP_RUN_OPAMP),
        opamp ? view.opamp_names[0] : "", 0, 0};
    int row = catalogue_row_of_name(r.name.c_str());
    if (row < 0 || r.scattering) return opamp ? feedback : MissingReason{DP_RUN_SINGULAR, "", 0, 0};
    const CatalogueRow& c = catalogue[row];
    const int port = selector_port(c.denominator_terminals[0]);
    const int other = 3 - port;
    const bool other_shorted = c.condition_quantity[0] == 'v' && selector_port(c.condition_terminals[0]) == other;
    const int* p = view.port;
    std::vector<std::pair<int, int>> pairs;
    Path path = c.denominator_quantity[std::string(c.denominator_quantity).size() - 1] == 'i' ? CONDUCTIVE : SHORT;
    for (const CircuitElement& e : view.elements) element_pairs(e, path, &pairs);
    if (other_shorted) pairs.push_back({p[2 * (other - 1)], p[2 * (other - 1) + 1]});
    const int plus = p[2 * (port - 1)], minus = p[2 * (port - 1) + 1];
    if (path == CONDUCTIVE && !connected(pairs, plus, minus))
        return {other_shorted ? NoParameterReason(DP_RUN_PORT_OPEN_SHORTED) : NoParameterReason(DP_RUN_PORT_OPEN_OPEN),
                "", port, other};
    if (path == SHORT && connected(pairs, plus, minus)) return {DP_RUN_PORT_SHORTED, "", port, other};
    return opamp ? feedback : MissingReason{DP_RUN_SINGULAR_DEFINITION, "", 0, 0};
}
