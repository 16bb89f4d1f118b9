// Regions of the network and the size of the work: on the tables as loaded.
#include "engine/regions.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "core/branch_maps.h"
#include "core/netlist.h"
#include "core/pass_state.h"

namespace {

// Union-find over node numbers. The larger root is hung under the smaller, so a class's root is
// its lowest member: join(5, 3) and then join(3, 1) make find(5) walk 5, 3, 1.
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
        if (a != b) parent[static_cast<size_t>(a < b ? b : a)] = a < b ? a : b;
    }
};

// Renumbers every use of node `merged` to `kept` and closes the gap it leaves.
void merge_nodes(int kept, int merged) {
    // With kept 2 and merged 5, node 5 becomes 2, node 7 becomes 6 and node 2 stays. Every table
    // that stores node numbers has to pass through here, or its entries above the gap would point
    // one node too high.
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
    for (int n = merged; n < net.node_count; ++n) net.label[n] = net.label[n + 1];
    net.label[net.node_count] = 0;
    --net.node_count;
    netlist_set_derived();
}

}  // namespace

// Each round merges one foreign region into the region of the anchor, port 1's negative terminal,
// and lowers node_count by one, so the loop ends once no used node lies outside the anchor's
// class.
std::vector<NodeJoin> join_isolated_regions() {
    std::vector<NodeJoin> joins;
    current_pass.scattering_pass = 0;
    // One join at a time: every join renumbers the nodes above the one it removes.
    for (;;) {
        // Marked afresh in each round, because the marks are indexed by node number and the last
        // merge shifted those numbers.
        mark_normalizing_nets();
        const int x_node = net.node_count;
        Classes c(static_cast<size_t>(x_node) + 1);
        std::vector<bool> used(static_cast<size_t>(x_node) + 1, false);
        auto use = [&](int a, int b) {
            // The highest node is the x node; an edge touching it, or a normalizing network,
            // neither connects regions nor marks its ends as used.
            if (a < 1 || b < 1 || a >= x_node || b >= x_node) return;
            if (maps.norm_node[a] || maps.norm_node[b]) return;
            used[static_cast<size_t>(a)] = used[static_cast<size_t>(b)] = true;
            c.join(a, b);
        };
        for (int e = 2; e <= net.passive_count; ++e) use(net.passive[e].first, net.passive[e].second);
        for (int e = 1; e <= net.active_count; ++e) {
            // Output and input pairs are joined separately: an active edge with output 1-2 and
            // input 3-4 leaves two regions unless other edges link them.
            use(net.active[e].out_plus, net.active[e].out_minus);
            use(net.active[e].in_plus, net.active[e].in_minus);
        }
        // Joining a node to itself only marks it used, so a port terminal without edges still
        // counts as a region.
        for (int n : net.port_node) use(n, n);
        const int anchor = net.port_node[PORT_J];
        if (anchor < 1 || anchor >= x_node) return joins;
        int root = 0;
        for (int n = 1; n < x_node && root == 0; ++n)
            if (used[static_cast<size_t>(n)] && c.find(n) != c.find(anchor)) root = c.find(n);
        if (root == 0) return joins;
        std::set<int> port_nodes(std::begin(net.port_node), std::end(net.port_node));
        // A node of the netlist that is no port terminal, else a port's
        // negative terminal, else any node (generated ones last).
        int chosen = 0;
        // Labels above LABEL_MAX belong to generated nodes, which are left to the last search.
        for (int n = 1; n < x_node && chosen == 0; ++n)
            if (used[static_cast<size_t>(n)] && c.find(n) == root && !port_nodes.count(n) && net.label[n] <= LABEL_MAX)
                chosen = n;
        for (int t : {PORT_L, PORT_J, PORT_K, PORT_I})
            if (chosen == 0 && c.find(net.port_node[t]) == root) chosen = net.port_node[t];
        for (int n = 1; n < x_node && chosen == 0; ++n)
            if (used[static_cast<size_t>(n)] && c.find(n) == root) chosen = n;
        // Recorded before the merge, which shifts the labels and numbers read here.
        joins.push_back({anchor, chosen, net.label[anchor], net.label[chosen]});
        merge_nodes(std::min(anchor, chosen), std::max(anchor, chosen));
    }
}

// Builds the Laplacian without the reference node's row and column, then takes its determinant by
// elimination. A triangle gives rows (2, -1) and (-1, 2), pivots 2 and 1.5, and so 3 trees;
// parallel edges count separately.
double spanning_tree_count() {
    // Current graph: the passive edges and the input pairs of the active
    // edges, on the nodes below the x node (normalizing networks left out).
    const int nodes = net.node_count - 1;
    if (nodes < 2) return 1.0;
    current_pass.scattering_pass = 0;
    mark_normalizing_nets();
    std::vector<int> index(static_cast<size_t>(nodes) + 1, -1);
    int count = 0;
    // Packs the remaining nodes into rows 0..count-1; nodes of normalizing networks keep -1, which
    // makes edge() skip their edges.
    for (int n = 1; n <= nodes; ++n)
        if (!maps.norm_node[n]) index[static_cast<size_t>(n)] = count++;
    if (count < 2) return 1.0;
    const size_t m = static_cast<size_t>(count) - 1;  // the last node is the reference
    std::vector<long double> a(m * m, 0.0L);
    auto edge = [&](int p, int q) {
        if (p < 1 || q < 1 || p > nodes || q > nodes || p == q) return;
        int i = index[static_cast<size_t>(p)], j = index[static_cast<size_t>(q)];
        if (i < 0 || j < 0) return;
        size_t ui = static_cast<size_t>(i), uj = static_cast<size_t>(j);
        // The reference node has index m and no row, so an edge to it adds only to the other end's
        // diagonal.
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
        // No usable pivot means a singular matrix, hence a graph that is not connected and has no
        // spanning tree. The threshold stands in for zero because elimination leaves rounding
        // residue.
        if (std::fabs(a[pivot * m + k]) < 1e-12L) return 0.0;
        if (pivot != k)
            for (size_t col = 0; col < m; ++col) std::swap(a[k * m + col], a[pivot * m + col]);
        det *= a[k * m + k];
        for (size_t r = k + 1; r < m; ++r) {
            long double f = a[r * m + k] / a[k * m + k];
            if (f == 0.0L) continue;
            for (size_t col = k; col < m; ++col) a[r * m + col] -= f * a[k * m + col];
        }
    }
    // Each row swap flips the determinant's sign; the absolute value makes tracking the swaps
    // unnecessary.
    return static_cast<double>(std::fabs(det));
}
