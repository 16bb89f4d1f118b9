// Formula set-up, tree enumeration, qualification and sign, checked against
// independent counts: brute force over edge subsets, determinants of
// incidence matrices, and the matrix-tree theorem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/branch_maps.h"
#include "core/catalogue.h"
#include "analysis/passes.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "terms/term_record.h"
#include "core/trace.h"
#include "topology/enumeration.h"
#include "topology/qualification.h"
#include "topology/setup.h"
#include "terms/term_store.h"
#include "test_io.h"

namespace {


// One element as the reader stores it: a one-port (P, Q) when c < 0, else a
// two-port (+out, -out, +in, -in); node labels as typed.
struct Element {
    const char* name;
    int a, b, c = -1, d = -1;
};

struct Ports {
    int i, j, k, l;
};

// Stores a netlist in the tables in reader order and builds the branch maps
// of the ordinary pass. norm1/norm2: label pairs of n1 and n2 entries given
// before the elements (0, 0 = none).
void load(const std::vector<Element>& elements, Ports p, uint32_t trace = 0, std::pair<int, int> norm1 = {0, 0}) {
    netlist_reset();
    net.trace = trace;
    if (norm1.first || norm1.second) {
        net.norm_node[0] = node_of_label(norm1.first);
        net.norm_node[1] = node_of_label(norm1.second);
    }
    for (const Element& el : elements) {
        if (el.c < 0) {
            int e = append_passive(el.name);
            net.passive[e].first = node_of_label(el.a);
            net.passive[e].second = node_of_label(el.b);
        } else {
            int e = append_active(el.name);
            net.active[e].out_plus = node_of_label(el.a);
            net.active[e].out_minus = node_of_label(el.b);
            net.active[e].in_plus = node_of_label(el.c);
            net.active[e].in_minus = node_of_label(el.d);
        }
    }
    const int labels[4] = {p.i, p.j, p.k, p.l};
    for (int t = 0; t < 4; ++t) {
        net.port_label[t] = labels[t];
        net.port_node[t] = node_of_label(labels[t]);
    }
    netlist_close();
    netlist_set_derived();
    current_pass.scattering_pass = 0;
    build_branch_maps();
}

// Builds the graph pair of formula f and evaluates it; the term record is
// released again at once unless keep is set.
void evaluate(int f, bool keep = false) {
    analysis.formula_evaluated[f] = evaluate_formula(net.analysed_passive, net.active_count, net.tree_size, f, -1) == 0 ? 1 : 0;
    if (!keep && analysis.formula_evaluated[f]) free_term_record(term_records[f]);
}

// One qualified common tree: its edges and sign.
struct Tree {
    std::vector<int> edges;
    int sign;
    bool operator==(const Tree&) const = default;
    bool operator<(const Tree& o) const { return edges < o.edges; }
};

void PrintTo(const Tree& t, std::ostream* os) {
    for (int e : t.edges) *os << e << " ";
    *os << (t.sign > 0 ? "+" : "-");
}

// Runs the generator over the graph pair left by the last set-up; with
// `prune` it skips subtrees without a qualified tree, as product does when
// nothing asks for the raw i-trees.
std::vector<Tree> enumerate(bool prune = false) {
    std::vector<Tree> trees;
    enumeration_start(graph.minty_nodes, graph.edges, graph.form);
    enumeration.prune = prune;
    for (next_common_tree(); enumeration.state == GEN_RUNNING; next_common_tree())
        trees.push_back({std::vector<int>(enumeration.tree, enumeration.tree + enumeration.tree_count), tree_sign()});
    return trees;
}

// Integer determinant by fraction-free elimination.
long long determinant(std::vector<std::vector<long long>> m) {
    const size_t n = m.size();
    long long sign = 1, prev = 1;
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        while (pivot < n && m[pivot][k] == 0) ++pivot;
        if (pivot == n) return 0;
        if (pivot != k) {
            std::swap(m[pivot], m[k]);
            sign = -sign;
        }
        for (size_t i = k + 1; i < n; ++i)
            for (size_t j = k + 1; j < n; ++j) m[i][j] = (m[i][j] * m[k][k] - m[i][k] * m[k][j]) / prev;
        prev = m[k][k];
    }
    return sign * m[n - 1][n - 1];
}

// Determinant of the reduced incidence matrix of the given edges in the graph
// (d1, d2): rows are nodes 2 .. real, node 1 is the reference.
long long incidence_det(const GraphEnds& g, const std::vector<int>& edges, int real) {
    const size_t n = static_cast<size_t>(real - 1);
    std::vector<std::vector<long long>> m(n, std::vector<long long>(n, 0));
    for (size_t col = 0; col < n; ++col) {
        int e = edges[col];
        if (g.d1[e] != 1) m[static_cast<size_t>(g.d1[e] - 2)][col] += 1;
        if (g.d2[e] != 1) m[static_cast<size_t>(g.d2[e] - 2)][col] -= 1;
    }
    return determinant(m);
}

// Every common tree by brute force: each set of minty_nodes - 2 edges from 2
// up that holds every op amp and exactly the formula's port edges and whose
// incidence matrices are regular in both graphs; the sign is the product of
// the two determinants.
std::vector<Tree> brute_force_trees() {
    const int real = graph.minty_nodes - 1;
    const int size = real - 1;
    std::vector<Tree> trees;
    std::vector<int> pick;
    const int edges = graph.edges;
    for (unsigned mask = 0; mask < (1u << (edges - 1)); ++mask) {
        if (__builtin_popcount(mask) != size) continue;
        pick.clear();
        int kinds = 0, opamps = 0;
        for (int e = 2; e <= edges; ++e) {
            if (mask & (1u << (e - 2))) {
                pick.push_back(e);
                kinds |= graph.dmap[e];
                opamps += (graph.dmap[e] & FMAP_OPAMP) != 0;
            }
        }
        if (opamps != graph.opampcnt || (kinds & (FMAP_PORT | FMAP_PORT2)) != graph.form) continue;
        long long di = incidence_det(graph.igraph, pick, real);
        long long dv = incidence_det(graph.vgraph, pick, real);
        if (di != 0 && dv != 0) trees.push_back({pick, static_cast<int>(di * dv)});
    }
    return trees;
}

const std::vector<Element> t_network = {{"r1", 1, 3}, {"r2", 3, 2}, {"r3", 3, 0}};
const std::vector<Element> inverting = {{"opamp", 2, 0, 0, 3}, {"rin", 1, 3}, {"rf", 2, 3}};
const std::vector<Element> inverting_reversed = {{"opamp", 2, 0, 3, 0}, {"rin", 1, 3}, {"rf", 2, 3}};
// Two op amps, transconductances, a gyrator, a capacitor and resistors.
const std::vector<Element> mixed = {
    {"o1", 3, 0, 1, 2}, {"r1", 2, 0}, {"r2", 3, 2}, {"gm1", 4, 0, 3, 0}, {"c1", 4, 5},
    {"o2", 6, 0, 0, 5}, {"r3", 4, 6}, {"r4", 5, 6}, {"gy1", 5, 0, 1, 0}, {"gy1", 0, 1, 5, 0},
    {"gm2", 1, 4, 6, 2}, {"r5", 1, 4}, {"g6", 6, 2},
};
const Ports ports_1020 = {1, 0, 2, 0};

// Edge names of a tree, for readable comparisons.
std::vector<std::string> names(const Tree& t) {
    std::vector<std::string> out;
    for (int e : t.edges) out.push_back(net.name[graph.d0[e]]);
    return out;
}

TEST(FormulaSetup, GraphPairOfTheTwoResistorDivider) {
    // r1 1 0, r2 0 2: label 1 -> 1, 0 -> 2, 2 -> 3, x node 4.
    load({{"r1", 1, 0}, {"r2", 0, 2}}, ports_1020);
    evaluate(FORMULA_WIJKL);
    EXPECT_EQ(graph.edges, 4);
    EXPECT_EQ(graph.minty_nodes, 4);
    EXPECT_EQ(graph.form, 2);
    const int v[5][2] = {{0, 0}, {4, 1}, {1, 2}, {1, 2}, {2, 3}};
    const int i[5][2] = {{0, 0}, {4, 1}, {3, 2}, {1, 2}, {2, 3}};
    for (int e = 1; e <= 4; ++e) {
        EXPECT_EQ(graph.vgraph.d1[e], v[e][0]) << e;
        EXPECT_EQ(graph.vgraph.d2[e], v[e][1]) << e;
        EXPECT_EQ(graph.igraph.d1[e], i[e][0]) << e;
        EXPECT_EQ(graph.igraph.d2[e], i[e][1]) << e;
    }
    EXPECT_STREQ(net.name[graph.d0[2]], "f");
    EXPECT_EQ(graph.dmap[2], FMAP_PORT);
    // Each port is shunted by its own resistor: the only raw tree has no v-tree.
    EXPECT_EQ(enumeration.qualified_count, 0);
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(enumeration.raw_count, 1);

    evaluate(FORMULA_V);
    EXPECT_EQ(graph.edges, 3);
    EXPECT_EQ(graph.form, 0);
}

TEST(FormulaSetup, OpAmpsComeFirstAndUPortsAreKinds2And4) {
    load({{"gm1", 2, 0, 1, 0}, {"r1", 1, 0}, {"opamp", 2, 0, 0, 3}}, ports_1020);
    evaluate(FORMULA_UIJKL);
    ASSERT_EQ(graph.edges, 6);
    const char* order[] = {"", "x", "f1", "f2", "opamp", "r1", "gm1"};
    for (int e = 1; e <= 6; ++e) EXPECT_STREQ(net.name[graph.d0[e]], order[e]) << e;
    EXPECT_EQ(graph.dmap[2], FMAP_PORT);
    EXPECT_EQ(graph.dmap[3], FMAP_PORT2);
    EXPECT_EQ(graph.form, 6);
    EXPECT_EQ(graph.opampcnt, 1);
    // The op amp's output pair is in the v-graph, its input pair in the i-graph.
    EXPECT_EQ(graph.vgraph.d1[4], net.active[2].out_plus);
    EXPECT_EQ(graph.igraph.d2[4], net.active[2].in_minus);
}

TEST(TreeEnumeration, TNetworkOrderAndCounts) {
    load(t_network, ports_1020, RAW_TREES);
    Capture c = capture_begin();
    evaluate(FORMULA_WIJKL);
    std::string out = capture_end(c);
    EXPECT_EQ(enumeration.raw_count, 2);
    EXPECT_EQ(enumeration.qualified_count, 1);
    EXPECT_NE(out.find(" raw i-tree no.     1 edges:  2(f)   3(r1)   4(r2)  accepted\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" raw i-tree no.     2 edges:  2(f)   3(r1)   5(r3)  rejected: no corresponding v-tree\n"),
              std::string::npos)
        << out;

    evaluate(FORMULA_V);
    std::vector<Tree> v = enumerate();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(names(v[0]), (std::vector<std::string>{"r1", "r2", "r3"}));

    evaluate(FORMULA_UIJKL);
    std::vector<Tree> u = enumerate();
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(enumeration.raw_count, 3);
    const char* third[] = {"r1", "r2", "r3"};
    for (size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(names(u[t]), (std::vector<std::string>{"f1", "f2", third[t]}));
        EXPECT_EQ(u[t].sign, 1);  // a passive network
    }
}

TEST(TreeEnumeration, InvertingAmplifierSigns) {
    struct Case {
        int formula;
        std::vector<std::string> tree;  // the single qualified tree, empty for none
        int sign;
    };
    const std::vector<Case> cases = {
        {FORMULA_V, {"opamp", "rin", "rf"}, -1},
        {FORMULA_WIJKL, {"f", "opamp", "rin"}, +1},
        {FORMULA_WIJIJ, {"f", "opamp", "rf"}, -1},
        {FORMULA_UIJKL, {}, 0},
    };
    for (int reversed = 0; reversed < 2; ++reversed) {
        load(reversed ? inverting_reversed : inverting, ports_1020);
        for (const Case& c : cases) {
            evaluate(c.formula);
            std::vector<Tree> trees = enumerate();
            if (c.tree.empty()) {
                EXPECT_TRUE(trees.empty()) << formula_name[c.formula];
                EXPECT_EQ(enumeration.raw_count, 1);
                continue;
            }
            ASSERT_EQ(trees.size(), 1u) << formula_name[c.formula];
            EXPECT_EQ(names(trees[0]), c.tree) << formula_name[c.formula];
            EXPECT_EQ(trees[0].sign, reversed ? -c.sign : c.sign) << formula_name[c.formula] << reversed;
        }
    }
}

TEST(TreeEnumeration, EveryCommonTreeOnceWithTheDeterminantSign) {
    const std::vector<std::vector<Element>> networks = {t_network, inverting, inverting_reversed, mixed};
    size_t total = 0, negative = 0;
    for (size_t n = 0; n < networks.size(); ++n) {
        load(networks[n], n == 3 ? Ports{1, 0, 6, 0} : ports_1020);
        for (int f = 0; f < FORMULA_COUNT; ++f) {
            evaluate(f);
            std::vector<Tree> found = enumerate();
            const int raw = enumeration.raw_count;
            std::vector<Tree> expected = brute_force_trees();
            // Trees come in ascending order of their edge lists' first difference.
            EXPECT_TRUE(std::is_sorted(found.begin(), found.end())) << n << " " << formula_name[f];
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(found, expected) << "network " << n << " " << formula_name[f];
            // Skipping subtrees loses no qualified tree, only raw ones.
            EXPECT_EQ(enumerate(true), found) << "network " << n << " " << formula_name[f];
            EXPECT_LE(enumeration.raw_count, raw);
            // The listed matchings give the sign the search keeps on the way.
            net.trace = TREE_PERM;
            Capture c = capture_begin();
            std::vector<Tree> listed = enumerate();
            capture_end(c);
            net.trace = 0;
            EXPECT_EQ(listed, found) << "network " << n << " " << formula_name[f];
            total += found.size();
            for (const Tree& t : found) negative += t.sign < 0;
        }
    }
    // Trees of both signs, enough of them to tell a wrong sign rule.
    EXPECT_GE(total, 60u);
    EXPECT_GT(negative, 10u);
}

TEST(TreeEnumeration, SpanningTreeCountsMatchTheMatrixTreeTheorem) {
    struct Net {
        const char* title;
        int nodes;  // labels 1 .. nodes
        std::vector<std::pair<int, int>> edges;
    };
    std::vector<Net> nets = {
        {"K4", 4, {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}},
        {"K5", 5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}}},
        {"3x3 grid", 9, {}},
        {"parallel pair and a pendant", 3, {{1, 2}, {1, 2}, {2, 3}}},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int v = 3 * r + c + 1;
            if (c < 2) nets[2].edges.push_back({v, v + 1});
            if (r < 2) nets[2].edges.push_back({v, v + 3});
        }
    for (const Net& nt : nets) {
        std::vector<Element> els;
        std::vector<std::string> labels;
        for (size_t e = 0; e < nt.edges.size(); ++e) labels.push_back(std::string(1, 'r').append(std::to_string(e + 1)));
        for (size_t e = 0; e < nt.edges.size(); ++e)
            els.push_back({labels[e].c_str(), nt.edges[e].first, nt.edges[e].second});
        load(els, {1, 2, 1, 2});
        // Reduced Laplacian over internal nodes 2 .. nodes.
        const size_t size = static_cast<size_t>(nt.nodes - 1);
        std::vector<std::vector<long long>> lap(size, std::vector<long long>(size, 0));
        for (int p = 2; p <= net.passive_count; ++p) {
            const size_t a = static_cast<size_t>(net.passive[p].first), b = static_cast<size_t>(net.passive[p].second);
            if (a != 1) lap[a - 2][a - 2] += 1;
            if (b != 1) lap[b - 2][b - 2] += 1;
            if (a != 1 && b != 1) lap[a - 2][b - 2] -= 1, lap[b - 2][a - 2] -= 1;
        }
        evaluate(FORMULA_V, true);
        EXPECT_EQ(enumeration.qualified_count, determinant(lap)) << nt.title;
        EXPECT_EQ(enumeration.raw_count, enumeration.qualified_count) << nt.title;
        EXPECT_EQ(term_records[FORMULA_V].toterms, determinant(lap)) << nt.title;
        free_term_record(term_records[FORMULA_V]);
    }
}

TEST(TreeEnumeration, ShortedElementIsNeverATreeEdge) {
    // r9 joins node 0 to itself; it comes before r1, which completes the tree.
    load({{"r9", 0, 0}, {"r1", 1, 0}}, {1, 0, 1, 0});
    evaluate(FORMULA_V);
    std::vector<Tree> trees = enumerate();
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(names(trees[0]), (std::vector<std::string>{"r1"}));
}

TEST(TreeEnumeration, SingleNodeGraphHasNoTree) {
    load({{"r1", 1, 1}}, {1, 1, 1, 1});
    evaluate(FORMULA_V);
    EXPECT_EQ(graph.minty_nodes, 2);
    EXPECT_TRUE(enumerate().empty());
}

TEST(TreeSign, TreePermutationOfASmallTree) {
    GraphEnds g{};
    // e2: 1 -> 2, e3: 3 -> 2, e4: 2 -> 4, e5: 5 -> 1
    g.d1[2] = 1, g.d2[2] = 2;
    g.d1[3] = 3, g.d2[3] = 2;
    g.d1[4] = 2, g.d2[4] = 4;
    g.d1[5] = 5, g.d2[5] = 1;
    const int tree[] = {2, 3, 4, 5};
    int match[6] = {9, 9, 9, 9, 9, 9};
    tree_permutation(4, g.d1, g.d2, tree, match);
    EXPECT_EQ(std::vector<int>(match, match + 6), (std::vector<int>{0, 0, 2, -3, 4, -5}));
}

// The set-up refuses graph pairs that do not fit the enumeration's tables.
TEST(FormulaSetup, OversizedGraphPairIsRefused) {
    netlist_reset();
    node_of_label(1);
    node_of_label(0);
    std::strcpy(net.name[2], "r");
    std::strcpy(net.name[3], "gm");
    net.branch_count = 3;
    net.passive_count = PASSIVE_CAP - 1;
    for (int p = 2; p <= net.passive_count; ++p) net.passive[p] = {1, 2, 2};
    net.active_count = ACTIVE_CAP - 1;
    for (int a = 1; a <= net.active_count; ++a) net.active[a] = {1, 2, 2, 1, 3};
    for (int t = 0; t < 4; ++t) net.port_node[t] = 1 + t % 2;
    netlist_close();
    netlist_set_derived();
    current_pass.scattering_pass = 1;
    build_branch_maps();

    // Uijkl: x, two ports, 96 passive and 35 active edges = 134 > 133.
    Capture c = capture_begin();
    alloc_hook_arm(1, true);  // nothing may be allocated for it
    analysis.formula_evaluated[FORMULA_UIJKL] = evaluate_formula(net.analysed_passive, net.active_count, net.tree_size, FORMULA_UIJKL, -1) == 0 ? 1 : 0;
    alloc_hook_arm(0, false);
    std::string out = capture_end(c);
    EXPECT_EQ(out,
              "formula Uijkl skipped: its graphs have 134 edges and 3 nodes, more than the 133 edges and 43 nodes the "
              "tree enumeration holds\n");
    EXPECT_EQ(analysis.formula_evaluated[FORMULA_UIJKL], 0);

    // Wijkl (133 edges) still fits.
    evaluate(FORMULA_WIJKL);
    EXPECT_EQ(analysis.formula_evaluated[FORMULA_WIJKL], 1);
    EXPECT_EQ(graph.edges, EDGE_CAP - 1);
    current_pass.scattering_pass = 0;
}

// Normalizing networks whose nodes come first are left out, and the other
// nodes renumbered, so that the ordinary pass gives the plain network's trees.
TEST(FormulaSetup, NormalizingNetworkGivenFirstIsLeftOut) {
    std::vector<Element> with_net = {{"r01", 7, 18}};
    with_net.insert(with_net.end(), t_network.begin(), t_network.end());
    for (int f : {FORMULA_V, FORMULA_WIJKL, FORMULA_UIJKL}) {
        load(t_network, ports_1020);
        evaluate(f);
        std::vector<std::vector<std::string>> plain;
        for (const Tree& t : enumerate()) plain.push_back(names(t));
        int plain_raw = enumeration.raw_count;

        load(with_net, ports_1020, 0, {7, 18});
        // The walk from node 1 also takes the x edge to the x node.
        ASSERT_EQ(maps.norm_node[1], 1);
        evaluate(f);
        EXPECT_EQ(graph.minty_nodes, 5) << formula_name[f];
        std::vector<std::vector<std::string>> shifted;
        for (const Tree& t : enumerate()) shifted.push_back(names(t));
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(shifted, plain) << formula_name[f];
        EXPECT_EQ(enumeration.raw_count, plain_raw) << formula_name[f];
    }
}

TEST(FormulaSetup, PortOnANormalizingNetworkIsRefused) {
    load(t_network, ports_1020, 0, {3, 0});
    Capture c = capture_begin();
    evaluate(FORMULA_WIJKL);
    std::string out = capture_end(c);
    EXPECT_EQ(out, "formula Wijkl skipped: a port node lies in a normalizing network\n");
    EXPECT_EQ(analysis.formula_evaluated[FORMULA_WIJKL], 0);
}

// Memory failures abandon the formula in hand with a message; the analysis
// goes on with the next one.
class MemoryFailure : public ::testing::Test {
protected:
    void TearDown() override { alloc_hook_arm(0, false); }

    std::string analyse(long fail_at, bool every) {
        Capture c = capture_begin();
        alloc_hook_arm(fail_at, every);
        analyse_netlist();
        alloc_hook_arm(0, false);
        return capture_end(c);
    }
};

const char* const skipped = "insufficient memory to buffer common trees; remainder of function evaluation skipped\n";

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(MemoryFailure, InitialAllocationOfEachBuffer) {
    // z21 needs Wijkl, then V; one of Wijkl's three buffers cannot be allocated.
    for (long fail_at = 1; fail_at <= 3; ++fail_at) {
        load(t_network, ports_1020, PRINT_STATS);
        std::fill(net.requested, net.requested + PARAM_ROWS, 0);
        net.requested[14] = 1;
        std::string out = analyse(fail_at, false);
        EXPECT_EQ(occurrences(out, skipped), 1u) << fail_at << out;
        // V is still evaluated after the message; z21 is not printed.
        size_t message = out.find(skipped);
        size_t v = out.find("Topological formula: (V, 1-trees) \n");
        EXPECT_TRUE(message != std::string::npos && v != std::string::npos && message < v) << out;
        EXPECT_NE(out.find("qualified common trees:        1\n", v), std::string::npos) << out;
        EXPECT_EQ(out.find(" Function:"), std::string::npos) << out;
    }
}

// Resistors r1..r12 between the neighbours of a 3x3 grid, nodes 1..9 row by row.
std::vector<Element> grid_3x3() {
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> l;
        for (int e = 0; e < 12; ++e) l.push_back(std::string(1, 'r').append(std::to_string(e + 1)));
        return l;
    }();
    std::vector<Element> grid;
    size_t k = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int v = 3 * r + c + 1;
            if (c < 2) grid.push_back({labels[k++].c_str(), v, v + 1});
            if (r < 2) grid.push_back({labels[k++].c_str(), v, v + 3});
        }
    return grid;
}

TEST_F(MemoryFailure, TermStoreCannotGrow) {
    // g11 needs V (192 trees of a 3x3 grid, one power group) then Wijij. The
    // 133rd term needs a larger poly buffer; from then on nothing can be had.
    load(grid_3x3(), {1, 9, 3, 7});
    std::fill(net.requested, net.requested + PARAM_ROWS, 0);
    net.requested[0] = 1;
    std::string out = analyse(4, true);
    EXPECT_NE(out.find("resize failed for insufficient memory\n"
                       "insufficient memory for combining admittance terms\n"
                       "raw i-trees  evaluated:      133\n"
                       "qualified common trees:      133\n"),
              std::string::npos)
        << out;
    // Once for V after the failed growth, once for Wijij's allocation.
    EXPECT_EQ(occurrences(out, skipped), 2u) << out;
    EXPECT_EQ(out.find(" Function:"), std::string::npos) << out;
}

TEST_F(MemoryFailure, RawCountAlsoCountsSkippedSubtrees) {
    // z21 needs Wijkl first: 240 raw i-trees of the grid with the ports at
    // two corners and the far corner, 144 of them qualified. Without a raw
    // count or listing to print the search skips subtrees without a v-tree;
    // the 133rd term of a power group needs a larger poly buffer, which
    // cannot be had, and the message counts every raw i-tree met until then.
    for (uint32_t trace : {0u, static_cast<uint32_t>(PRINT_STATS)}) {
        load(grid_3x3(), {1, 9, 3, 9}, trace);
        std::fill(net.requested, net.requested + PARAM_ROWS, 0);
        net.requested[14] = 1;
        std::string out = analyse(4, true);
        EXPECT_NE(out.find("resize failed for insufficient memory\n"
                           "insufficient memory for combining admittance terms\n"
                           "raw i-trees  evaluated:      189\n"
                           "qualified common trees:      133\n"),
                  std::string::npos)
            << trace << out;
    }
}

// The driver evaluates every formula once per pass, in row order, numerator
// before denominator, and prints the headers from the typed port labels.
TEST(AnalysisDriver, EvaluationOrderAndHeaders) {
    struct Case {
        std::vector<const char*> request;  // empty: all parameters
        int mode;
        std::vector<int> order;            // formulas in evaluation order
        std::vector<std::string> headers;
    };
    const std::string z21 = " z( 9, 10; 3, 7) = v( 9, 10)/i( 3, 7) for i( 9, 10)=0";
    const std::vector<Case> cases = {
        {{"g21"}, 0, {1, 2}, {" g( 9, 10; 3, 7) = v( 9, 10)/v( 3, 7) for i( 9, 10)=0"}},
        {{"z21", "z11"}, 0, {2, 0, 1}, {" z( 3, 7; 3, 7) = v( 3, 7)/i( 3, 7) for i( 9, 10)=0", z21}},
        {{"B"}, 0, {5, 1}, {" B( 9, 10; 3, 7) = v( 3, 7)/-i( 9, 10) for v( 9, 10)=0"}},
        {{"s21"}, 0, {6, 1}, {" s( 9, 10; 3, 7) for Y0 normalization"}},
        {{"S11", "f11"}, 1, {6, 7, 3, 0}, {" s( 3, 7; 3, 7) for Z0 normalization", " F( 3, 7; 3, 7) for Z0 normalization"}},
        {{"F22"}, 5, {7, 5}, {" F( 9, 10; 9, 10) for unity normalization"}},
        {{}, 0, {0, 2, 4, 1, 5, 3, 6, 7, 3, 4, 1, 2, 0, 5}, {}},
    };
    for (const Case& c : cases) {
        load({{"r1", 3, 7}, {"r2", 7, 9}, {"r3", 9, 10}, {"c4", 10, 3}}, {3, 7, 9, 10}, DEBUG_128);
        net.norm_mode = c.mode;
        if (!c.request.empty()) {
            std::fill(net.requested, net.requested + PARAM_ROWS, 0);
            for (const char* name : c.request) net.requested[catalogue_row_of_name(name)] = 1;
        }
        Capture cap = capture_begin();
        analyse_netlist();
        std::string out = capture_end(cap);
        std::vector<int> order;
        std::vector<std::string> headers;
        for (size_t at = out.find("topofun:"); at != std::string::npos; at = out.find("topofun:", at + 1))
            order.push_back(std::atoi(out.c_str() + at + 8));
        const std::string mark = " Function:\n";
        for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
            size_t from = at + mark.size();
            headers.push_back(out.substr(from, out.find('\n', from) - from));
        }
        EXPECT_EQ(order, c.order) << out.substr(0, 2000);
        if (c.request.empty())
            EXPECT_EQ(headers.size(), 32u);
        else
            EXPECT_EQ(headers, c.headers);
    }
}

}  // namespace
