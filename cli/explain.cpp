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

std::string missing_reason(const ElementView& view, const Result& r) {
    int row = catalogue_row_of_name(r.name.c_str());
    if (row < 0 || r.scattering) {
        if (!view.opamp_names.empty())
            return "likely an op amp without feedback (" + view.opamp_names[0] +
                   (view.opamp_names.size() > 1 ? ", ..." : "") + "): it cannot hold its inputs at one voltage";
        return "the network's equations are singular";
    }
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
        return "port " + std::to_string(port) + " is open: no current can enter it" +
               (other_shorted ? " with port " + std::to_string(other) + " shorted"
                              : " with port " + std::to_string(other) + " open");
    if (path == SHORT && connected(pairs, plus, minus))
        return "port " + std::to_string(port) +
               " is shorted (a sensing short or an op amp's inputs join its terminals): its voltage is always 0";
    if (!view.opamp_names.empty())
        return "likely an op amp without feedback (" + view.opamp_names[0] +
               (view.opamp_names.size() > 1 ? ", ..." : "") + "): it cannot hold its inputs at one voltage";
    return "the network's equations are singular for this definition";
}
