// Checks of a netlist in the tables: isolated regions, the work ahead, missing parameters.
#include "cli/checks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "core/branch_maps.h"
#include "core/catalogue.h"
#include "core/netlist.h"
#include "core/pass_state.h"

namespace {

// Disjoint sets over the numbers 0 to n-1. A root is its own parent, and every other link leads to
// a smaller number, so the root is the smallest member of its class and the walk in find ends.
// Numbers are not range checked.
struct Classes {
    std::vector<int> parent;
    explicit Classes(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int x) {
        while (parent[static_cast<size_t>(x)] != x) x = parent[static_cast<size_t>(x)];
        return x;
    }
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        // The smaller root wins: joining the classes rooted at 5 and 3 sets parent[5] to 3.
        if (a != b) parent[static_cast<size_t>(a < b ? b : a)] = a < b ? a : b;
    }
};

// Renumbers every use of node `merged` to `kept` and closes the gap it leaves.
void merge_nodes(int kept, int merged) {
    // With kept 2 and merged 5, a 5 becomes 2, a 7 becomes 6, and 2 stays. The second test reads
    // the number the first may have replaced.
    auto fix = [&](int& n) {
        if (n == merged) n = kept;
        if (n > merged) --n;
    };
    for (int e = 1; e <= net.passive_count; ++e) {
        fix(net.passive[e].first);
        fix(net.passive[e].second);
    }
    for (int e = 1; e <= net.active_count; ++e) {
        ActiveEdge& a = net.active[e];
        fix(a.out_plus);
        fix(a.out_minus);
        fix(a.in_plus);
        fix(a.in_minus);
    }
    for (int& n : net.port_node) fix(n);
    for (int& n : net.norm_node)
        if (n != 0) fix(n);
    // The labels close up in step with the numbers, the last node's included, so label[n] still
    // belongs to node n. This must run before the count drops.
    for (int n = merged; n < net.node_count; ++n) net.label[n] = net.label[n + 1];
    net.label[net.node_count] = 0;
    --net.node_count;
    netlist_set_derived();
}

}  // namespace

// Each round rebuilds the classes from the tables, finds one region apart from port terminal j and
// merges one of its nodes into j's node. A merge removes a node, so the rounds end; the netlist
// stays changed, and the list tells what was joined.
std::vector<NodeJoin> join_isolated_regions() {
    std::vector<NodeJoin> joins;
    current_pass.scattering_pass = 0;
    // One join at a time: every join renumbers the nodes above the one it removes.
    for (;;) {
        // The marks are held by node number, which the merge of the previous round has shifted.
        mark_normalizing_nets();
        const int x_node = net.node_count;
        Classes c(static_cast<size_t>(x_node) + 1);
        std::vector<bool> used(static_cast<size_t>(x_node) + 1, false);
        // Pairs that touch the x node or a normalizing network are passed over. Their nodes stay
        // unused unless another pair names them, and an unused node is not taken for an isolated
        // region.
        auto use = [&](int a, int b) {
            if (a < 1 || b < 1 || a >= x_node || b >= x_node) return;
            if (maps.norm_node[a] || maps.norm_node[b]) return;
            used[static_cast<size_t>(a)] = used[static_cast<size_t>(b)] = true;
            c.join(a, b);
        };
        for (int e = 2; e <= net.passive_count; ++e) use(net.passive[e].first, net.passive[e].second);
        // Output pair and input pair are joined separately, never to each other: control alone
        // does not connect two regions.
        for (int e = 1; e <= net.active_count; ++e) {
            use(net.active[e].out_plus, net.active[e].out_minus);
            use(net.active[e].in_plus, net.active[e].in_minus);
        }
        // Pairing a terminal with itself joins nothing but marks it used, so a port terminal
        // without elements counts as a region of its own.
        for (int n : net.port_node) use(n, n);
        const int anchor = net.port_node[PORT_J];
        if (anchor < 1 || anchor >= x_node) return joins;
        int root = 0;
        // Node 0 is never joined, so a root of 0 can stand for "no other region found".
        for (int n = 1; n < x_node && root == 0; ++n)
            if (used[static_cast<size_t>(n)] && c.find(n) != c.find(anchor)) root = c.find(n);
        if (root == 0) return joins;
        std::set<int> port_nodes(std::begin(net.port_node), std::end(net.port_node));
        // A node of the netlist that is no port terminal, else a port's
        // negative terminal, else any node (generated ones last).
        int chosen = 0;
        for (int n = 1; n < x_node && chosen == 0; ++n)
            if (used[static_cast<size_t>(n)] && c.find(n) == root && !port_nodes.count(n) && net.label[n] <= LABEL_MAX)
                chosen = n;
        for (int t : {PORT_L, PORT_J, PORT_K, PORT_I})
            if (chosen == 0 && c.find(net.port_node[t]) == root) chosen = net.port_node[t];
        for (int n = 1; n < x_node && chosen == 0; ++n)
            if (used[static_cast<size_t>(n)] && c.find(n) == root) chosen = n;
        // Recorded before the merge, while both numbers still index the right labels. The numbers
        // of a later join refer to the netlist as earlier joins left it.
        joins.push_back({anchor, chosen, net.label[anchor], net.label[chosen]});
        merge_nodes(std::min(anchor, chosen), std::max(anchor, chosen));
    }
}

// Counts by the matrix-tree theorem: the determinant of the graph's Laplacian without the
// reference node's row and column. A triangle gives rows (2, -1) and (-1, 2); elimination leaves
// pivots 2 and 1.5, whose product is 3 trees.
double spanning_tree_count() {
    // Current graph: the passive edges and the input pairs of the active
    // edges, on the nodes below the x node (normalizing networks left out).
    const int nodes = net.node_count - 1;
    if (nodes < 2) return 1.0;
    current_pass.scattering_pass = 0;
    mark_normalizing_nets();
    // Maps node numbers to matrix rows without gaps; -1 keeps the nodes of normalizing networks
    // out.
    std::vector<int> index(static_cast<size_t>(nodes) + 1, -1);
    int count = 0;
    for (int n = 1; n <= nodes; ++n)
        if (!maps.norm_node[n]) index[static_cast<size_t>(n)] = count++;
    if (count < 2) return 1.0;
    const size_t m = static_cast<size_t>(count) - 1;  // the last node is the reference
    std::vector<long double> a(m * m, 0.0L);
    // Self-loops are in no tree and are skipped. Parallel edges add up, so two edges between two
    // nodes count as two trees. An edge to the reference node adds to one diagonal entry only.
    auto edge = [&](int p, int q) {
        if (p < 1 || q < 1 || p > nodes || q > nodes || p == q) return;
        int i = index[static_cast<size_t>(p)], j = index[static_cast<size_t>(q)];
        if (i < 0 || j < 0) return;
        size_t ui = static_cast<size_t>(i), uj = static_cast<size_t>(j);
        if (ui < m) a[ui * m + ui] += 1;
        if (uj < m) a[uj * m + uj] += 1;
        if (ui < m && uj < m) {
            a[ui * m + uj] -= 1;
            a[uj * m + ui] -= 1;
        }
    };
    for (int e = 2; e <= net.passive_count; ++e) edge(net.passive[e].first, net.passive[e].second);
    for (int e = 1; e <= net.active_count; ++e) edge(net.active[e].in_plus, net.active[e].in_minus);
    long double det = 1.0L;
    for (size_t k = 0; k < m; ++k) {
        size_t pivot = k;
        for (size_t r = k + 1; r < m; ++r)
            if (std::fabs(a[r * m + k]) > std::fabs(a[pivot * m + k])) pivot = r;
        // No usable pivot means a singular matrix, which is what a disconnected graph gives: it
        // has no spanning tree.
        if (std::fabs(a[pivot * m + k]) < 1e-12L) return 0.0;
        // A row swap flips the determinant's sign; this is not tracked because the absolute value
        // is returned.
        if (pivot != k)
            for (size_t col = 0; col < m; ++col) std::swap(a[k * m + col], a[pivot * m + col]);
        det *= a[k * m + k];
        for (size_t r = k + 1; r < m; ++r) {
            long double f = a[r * m + k] / a[k * m + k];
            if (f == 0.0L) continue;
            for (size_t col = k; col < m; ++col) a[r * m + col] -= f * a[k * m + col];
        }
    }
    return static_cast<double>(std::fabs(det));
}

namespace {

// Pairs of nodes that an element joins, for the two questions below.
enum Path { CONDUCTIVE, SHORT };

// CONDUCTIVE collects pairs through which current can pass, SHORT those held at equal voltage. An
// element without a pair for the question asked adds nothing, as a VCCS does for both.
void element_pairs(const CircuitElement& e, Path path, std::vector<std::pair<int, int>>* pairs) {
    const int* n = e.node;
    auto add = [&](int a, int b) { pairs->push_back({a, b}); };
    switch (e.kind) {
    case CK_RESISTOR:
    case CK_INDUCTOR:
    case CK_CAPACITOR:
        if (path == CONDUCTIVE) add(n[0], n[1]);
        break;
    case CK_VCCS: break;
    case CK_OPAMP:
        if (path == CONDUCTIVE)
            add(n[0], n[1]);  // the output carries what the network needs
        else
            add(n[2], n[3]);  // the inputs are held at one voltage
        break;
    case CK_VCVS:
        if (path == CONDUCTIVE) add(n[0], n[1]);
        break;
    case CK_CCCS: add(n[2], n[3]); break;  // the sensing short
    case CK_CCVS:
        add(n[2], n[3]);
        if (path == CONDUCTIVE) add(n[0], n[1]);
        break;
    // The two sides are joined each within itself, not across, so current entering one side must
    // return on that side.
    case CK_MUTUAL:
    case CK_GYRATOR:
        if (path == CONDUCTIVE) {
            add(n[0], n[1]);
            add(n[2], n[3]);
        }
        break;
    }
}

// A node that no pair names is its own root, so it is connected to itself alone. The map needs no
// bound on the node numbers.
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

// Tests from the specific to the general: an open or shorted port follows from the elements'
// connections, while the op amp text is a guess made when neither applies. Scattering results and
// unknown names have no port condition to test and go straight to the guess.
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
    // Ports are numbered 1 and 2, so 3 minus one gives the other; port p has its terminals at
    // view.port[2p-2] and [2p-1].
    const int other = 3 - port;
    // The definition holds for its condition quantity at zero: zero voltage shorts the other port,
    // otherwise it is taken as open.
    const bool other_shorted = c.condition_quantity[0] == 'v' && selector_port(c.condition_terminals[0]) == other;
    const int* p = view.port;
    std::vector<std::pair<int, int>> pairs;
    // Dividing by a current needs a path for it between the port's terminals; dividing by a
    // voltage needs terminals that are not tied together. Hence the opposite tests on connected
    // below.
    Path path = c.denominator_quantity[std::string(c.denominator_quantity).size() - 1] == 'i' ? CONDUCTIVE : SHORT;
    for (const CircuitElement& e : view.elements) element_pairs(e, path, &pairs);
    // The short at the other port can itself complete the path, or tie this port's terminals
    // together.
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
