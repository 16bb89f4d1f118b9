// Scattering embedding and conjugation of normalizing networks, checked on netlists built in the tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/branch_maps.h"
#include "analysis/conjugation.h"
#include "analysis/passes.h"
#include "analysis/embedding.h"
#include "core/netlist.h"

namespace {

// Runs fn with standard output sent to a temporary file and returns what it printed.
template <typename F>
std::string captured(F fn) {
    std::fflush(stdout);
    const int saved = dup(1);
    FILE* tmp = std::tmpfile();
    dup2(fileno(tmp), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(tmp);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) text.append(buf, n);
    std::fclose(tmp);
    return text;
}

struct Passive {
    std::string name;
    int first, second;
    bool operator==(const Passive&) const = default;
};
struct Active {
    std::string name;
    int out_plus, out_minus, in_plus, in_minus;
    bool operator==(const Active&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Passive& p) {
    return os << p.name << " " << p.first << " " << p.second;
}
std::ostream& operator<<(std::ostream& os, const Active& a) {
    return os << a.name << " " << a.out_plus << " " << a.out_minus << " " << a.in_plus << " " << a.in_minus;
}

std::vector<Passive> passive_edges(int from) {
    std::vector<Passive> v;
    for (int e = from; e <= net.passive_count; ++e)
        v.push_back({net.name[net.passive[e].branch], net.passive[e].first, net.passive[e].second});
    return v;
}
std::vector<Active> active_edges(int from) {
    std::vector<Active> v;
    for (int e = from; e <= net.active_count; ++e) {
        const ActiveEdge& a = net.active[e];
        v.push_back({net.name[a.branch], a.out_plus, a.out_minus, a.in_plus, a.in_minus});
    }
    return v;
}
std::vector<std::string> branch_names(int from) {
    std::vector<std::string> v;
    for (int b = from; b <= net.branch_count; ++b) v.push_back(net.name[b]);
    return v;
}

// Builds a netlist the way the reader stores it: typed names in the scratch
// slot, nodes numbered by first use, then the end entry and the ordinary-pass maps.
class ScatteringTables : public ::testing::Test {
protected:
    void SetUp() override {
        captured([] { netlist_reset(); });
        net.trace = 0;
    }

    int passive(const char* name, int p, int q) {
        std::snprintf(net.name[net.branch_count + 1], NAME_SIZE, "%s", name);
        const int e = append_passive(nullptr);
        EXPECT_NE(e, 0) << name;
        net.passive[e].first = node_of_label(p);
        net.passive[e].second = node_of_label(q);
        return e;
    }
    int active(const char* name, int a, int b, int c, int d) {
        std::snprintf(net.name[net.branch_count + 1], NAME_SIZE, "%s", name);
        const int e = append_active(nullptr);
        EXPECT_NE(e, 0) << name;
        ActiveEdge& x = net.active[e];
        x.out_plus = node_of_label(a);
        x.out_minus = node_of_label(b);
        x.in_plus = node_of_label(c);
        x.in_minus = node_of_label(d);
        return e;
    }
    void port(int i, int j, int k, int l) {
        const int labels[4] = {i, j, k, l};
        for (int t = 0; t < 4; ++t) {
            net.port_label[t] = labels[t];
            net.port_node[t] = node_of_label(labels[t]);
        }
    }
    void network(int which, int a, int b) {
        net.norm_node[2 * which] = node_of_label(a);
        net.norm_node[2 * which + 1] = node_of_label(b);
    }
    // End entry, derived counts and the maps of the ordinary pass (which mark the networks).
    void close() {
        netlist_close();
        netlist_set_derived();
        current_pass.scattering_pass = 0;
        captured([] { build_branch_maps(); });
        current_pass.scattering_pass = 1;
    }
    std::string embed() {
        return captured([] { build_scattering_embedding(); });
    }
    std::string conjugate() {
        return captured([] { conjugate_normalizing_networks(); });
    }

    // The plain two-port used by most cases: f 1 3 2 4 over two resistors.
    void two_port() {
        passive("r1", 1, 3);
        passive("r2", 2, 4);
        port(1, 3, 2, 4);
    }
};

TEST_F(ScatteringTables, EmbeddingWithoutNetworksForEveryMode) {
    struct { int mode; const char* reference; } modes[] = {{0, "Y0"}, {1, "Z0"}, {2, "a"}, {5, "a"}};
    for (const auto& m : modes) {
        SetUp();
        two_port();
        net.norm_mode = m.mode;
        close();
        // nodes: label 1 -> 1, 3 -> 2, 2 -> 3, 4 -> 4, x node 5
        ASSERT_EQ(net.node_count, 5);
        embed();
        const std::string ref = m.reference;
        // E1..E8 are nodes 5..12 labelled 1000..1007; the x node moves to 13.
        EXPECT_EQ(net.node_count, 13);
        for (int n = 5; n <= 12; ++n) EXPECT_EQ(net.label[n], 1000 + n - 5) << n;
        EXPECT_EQ(net.label[13], 0);
        EXPECT_EQ(net.port_node[PORT_I], 5);
        EXPECT_EQ(net.label[net.port_node[PORT_I]], 1000);
        EXPECT_EQ(net.label[net.port_node[PORT_K]], 1004);
        EXPECT_EQ(net.port_node[PORT_J], 2);
        EXPECT_EQ(net.port_node[PORT_L], 4);
        EXPECT_EQ(net.port_label[PORT_I], 1);  // printed labels stay as typed
        EXPECT_EQ(branch_names(4), (std::vector<std::string>{"o", "o", "o", "o", "a", "a", "a", "a", "a", "a",
                                                              ref, ref}));
        EXPECT_EQ(active_edges(1), (std::vector<Active>{
                                       {"o", 6, 2, 5, 6}, {"o", 7, 2, 1, 8}, {"o", 10, 4, 9, 10}, {"o", 11, 4, 3, 12}}));
        EXPECT_EQ(passive_edges(1), (std::vector<Passive>{{"x", 13, 1},
                                                          {"r1", 1, 2},
                                                          {"r2", 3, 4},
                                                          {"a", 5, 7},
                                                          {"a", 8, 7},
                                                          {"a", 8, 2},
                                                          {"a", 9, 11},
                                                          {"a", 11, 12},
                                                          {"a", 12, 4},
                                                          {ref, 6, 1},
                                                          {ref, 10, 3}}))
            << "mode " << m.mode;
        EXPECT_EQ(net.tree_size, 12);
        EXPECT_EQ(net.analysed_passive, 11);
        EXPECT_EQ(net.branch_count, net.passive_count + net.active_count);
        // The maps cover the new branches: "o" are op amps, "a" unit elements.
        EXPECT_EQ(maps.fmap[4], FMAP_OPAMP);
        EXPECT_EQ(maps.fmap[8], FMAP_UNIT);
    }
}

TEST_F(ScatteringTables, GeneratedLabelsContinueAfterExpansions) {
    two_port();
    new_node();  // an element expansion already used label 1000
    close();
    embed();
    EXPECT_EQ(net.label[net.port_node[PORT_I]], 1001);
    EXPECT_EQ(net.label[net.port_node[PORT_K]], 1005);
}

TEST_F(ScatteringTables, PortOneNetworkJoinsThroughAnOpAmp) {
    two_port();
    passive("r01", 7, 18);
    network(0, 7, 18);
    close();
    // label 7 -> node 5, 18 -> 6, x node 7
    embed();
    // E1 = 7 (1000), E2 = node of label 7, E3..E8 = 8..13 (1001..1006), x node 14
    EXPECT_EQ(net.node_count, 14);
    for (int n = 7; n <= 13; ++n) EXPECT_EQ(net.label[n], 1000 + n - 7) << n;
    EXPECT_EQ(net.label[14], 0);
    EXPECT_EQ(active_edges(1), (std::vector<Active>{{"o", 5, 2, 7, 5},
                                                    {"o", 8, 2, 1, 9},
                                                    {"o", 11, 4, 10, 11},
                                                    {"o", 12, 4, 3, 13},
                                                    {"o", 6, 1, 6, 1}}));
    // one reference element only, for port 2
    EXPECT_EQ(passive_edges(5), (std::vector<Passive>{{"a", 7, 8},
                                                      {"a", 9, 8},
                                                      {"a", 9, 2},
                                                      {"a", 10, 12},
                                                      {"a", 12, 13},
                                                      {"a", 13, 4},
                                                      {"Y0", 11, 3}}));
    EXPECT_EQ(net.branch_count, 4 + 12);
}

TEST_F(ScatteringTables, PortTwoNetworkTakesThePlaceOfE6) {
    two_port();
    passive("z02", 11, 5);
    network(1, 11, 5);
    net.norm_mode = 1;
    close();
    // label 11 -> node 5, 5 -> 6; E1..E5 = 7..11, E6 = 5, E7, E8 = 12, 13
    embed();
    EXPECT_EQ(active_edges(3), (std::vector<Active>{{"o", 5, 4, 11, 5}, {"o", 12, 4, 3, 13}, {"o", 6, 3, 6, 3}}));
    EXPECT_EQ(passive_edges(net.passive_count), (std::vector<Passive>{{"Z0", 8, 1}}));
    EXPECT_EQ(net.port_node[PORT_K], 11);
}

TEST_F(ScatteringTables, CapacitorOfANetworkIsWrappedInAConverter) {
    passive("l1", 1, 3);  // main-network inductor: never conjugated
    passive("r2", 2, 4);
    port(1, 3, 2, 4);
    const int c9 = passive("c9", 7, 18);
    net.value[net.passive[c9].branch] = 2.5e-9;
    network(0, 7, 18);
    close();
    embed();
    // after the embedding: x node 14, last generated label 1006
    std::vector<Passive> passives = passive_edges(1);
    std::vector<Active> actives = active_edges(1);
    const int branches = net.branch_count;
    net.trace = 4;
    EXPECT_EQ(conjugate(), "conjugate_normalizing_networks entered\nnegate_passive_element entered\n");

    // c9 (P = 5, Q = 6) now runs from P to X = 14, Y = 15, the x node moves to 16;
    // an op amp (output Y to P, input X to Q), then two unit conductances; the
    // inductor and the rest stay.
    passives[0] = {"x", 16, 1};
    passives[static_cast<size_t>(c9 - 1)] = {"c9", 5, 14};
    passives.push_back({"a", 6, 15});
    passives.push_back({"a", 14, 15});
    actives.push_back({"o", 15, 5, 14, 6});
    EXPECT_EQ(passive_edges(1), passives);
    EXPECT_EQ(active_edges(1), actives);
    EXPECT_EQ(branch_names(branches + 1), (std::vector<std::string>{"o", "a", "a"}));
    EXPECT_EQ(net.value[net.passive[c9].branch], 2.5e-9);
    EXPECT_EQ(net.label[14], 1007);
    EXPECT_EQ(net.label[15], 1008);
    EXPECT_EQ(net.label[16], 0);
    EXPECT_EQ(net.node_count, 16);
    EXPECT_EQ(net.tree_size, 15);
    EXPECT_EQ(net.analysed_passive, net.passive_count);
}

TEST_F(ScatteringTables, MutualMarkedEdgesOfANetworkAreReversed) {
    two_port();
    // A network holding a marked unit element, an op amp and a transconductance.
    passive("m5", 7, 18);
    const int marked = active("a", 7, 18, 18, 7);
    net.mutual[marked] = 1;
    active("o", 7, 18, 7, 18);
    active("gm1", 18, 7, 7, 18);
    // A marked unit element of the main network, which the walk does not reach.
    const int outside = active("a", 1, 3, 2, 4);
    net.mutual[outside] = 1;
    network(0, 7, 18);
    close();
    ASSERT_LT(maps.norm_branch_list[net.active[marked].branch], 0);
    ASSERT_EQ(maps.norm_branch_list[net.active[outside].branch], 0);
    embed();
    const std::vector<Passive> passives = passive_edges(1);
    const std::vector<Active> expected = [&] {
        std::vector<Active> v = active_edges(1);
        std::swap(v[static_cast<size_t>(marked - 1)].out_plus, v[static_cast<size_t>(marked - 1)].out_minus);
        return v;
    }();
    const int branches = net.branch_count;
    const int nodes = net.node_count;
    net.trace = 4;
    EXPECT_EQ(conjugate(), "conjugate_normalizing_networks entered\nnegate_active_element entered\n");
    EXPECT_EQ(active_edges(1), expected);
    EXPECT_EQ(passive_edges(1), passives);  // m5 is not a capacitor or inductor
    EXPECT_EQ(net.branch_count, branches);
    EXPECT_EQ(net.node_count, nodes);
}

TEST_F(ScatteringTables, ResistiveNetworkLeavesTheTablesAsTheyWere) {
    two_port();
    passive("r01", 7, 18);
    network(0, 7, 18);
    close();
    net.trace = 1;
    std::string denominators = embed();
    const std::vector<Passive> passives = passive_edges(1);
    const std::vector<Active> actives = active_edges(1);
    const std::string numerators = conjugate();
    EXPECT_EQ(passive_edges(1), passives);
    EXPECT_EQ(active_edges(1), actives);
    // The two dumps differ only in their second line.
    const std::string denom_line = "denominators of the scattering";
    const size_t at = denominators.find(denom_line);
    ASSERT_NE(at, std::string::npos);
    denominators.replace(at, denom_line.size(), "numerators of the scattering");
    EXPECT_EQ(numerators, denominators);
}

TEST_F(ScatteringTables, NoNetworkStillRewritesTheXEdgeAndTraces) {
    two_port();
    close();
    embed();
    const std::vector<Passive> passives = passive_edges(1);
    const int nodes = net.node_count;
    net.trace = 4 | 1;
    const std::string out = conjugate();
    EXPECT_EQ(out.rfind("conjugate_normalizing_networks entered\nInternal representation", 0), 0u) << out;
    EXPECT_NE(out.find("this includes embedding circuitry for evaluating the numerators"), std::string::npos);
    EXPECT_EQ(passive_edges(1), passives);
    EXPECT_EQ(net.node_count, nodes);
}

TEST_F(ScatteringTables, EmbeddingTraceLineComesFirst) {
    two_port();
    close();
    net.trace = 4 | 1;
    const std::string out = embed();
    EXPECT_EQ(out.rfind("entered s-param\nInternal representation of data", 0), 0u) << out;
    // 11 passive and 4 active edges, then the port designator on the new port nodes
    EXPECT_NE(out.find("\n 16 f 5 2 9 4\n"), std::string::npos) << out;
}

// Netlists near the input limits: 34 nodes (x node included), 89 passive and
// 29 active edges (x edge included) are the most the reader accepts.
struct LimitCase {
    const char* what;
    int nodes;         // node count with the x node
    int passive;       // passive edge count with the x edge
    int active;
    int capacitors;    // of those passive edges, in the port-1 network
    int fits;
    const char* message;
};

class ScatteringLimits : public ScatteringTables {
protected:
    // Main network on labels 0, 1, 2, ... (resistors on pairs of labels, then parallel
    // resistors and transconductances), the capacitors between labels 500 and 501.
    void build(const LimitCase& c) {
        char name[NAME_SIZE];
        const int main_nodes = c.nodes - 1 - (c.capacitors ? 2 : 0);
        int made = 0;
        for (int n = 0; n < main_nodes; n += 2, ++made) {
            std::snprintf(name, sizeof name, "r%d", made);
            passive(name, n, n + 1 < main_nodes ? n + 1 : 0);
        }
        for (int k = 0; k < c.capacitors; ++k, ++made) {
            std::snprintf(name, sizeof name, "c%d", k);
            passive(name, 500, 501);
        }
        while (made < c.passive - 1) {
            std::snprintf(name, sizeof name, "r%d", made++);
            passive(name, 0, 1);
        }
        for (int k = 0; k < c.active; ++k) {
            std::snprintf(name, sizeof name, "gm%d", k);
            active(name, 1, 0, 2, 0);
        }
        port(1, 0, 2, 0);
        if (c.capacitors) network(0, 500, 501);
        close();
        ASSERT_EQ(net.node_count, c.nodes);
        ASSERT_EQ(net.passive_count, c.passive);
        ASSERT_EQ(net.active_count, c.active);
    }
};

TEST_F(ScatteringLimits, RefusesExactlyWhatWouldNotFit) {
    const LimitCase cases[] = {
        {"largest netlist, no network", 34, 89, 29, 0, 1, ""},
        {"largest netlist, one capacitor", 34, 89, 29, 1, 0,
         "scattering parameters skipped: embedding and conjugation need 133 branches, more than the 131 the tables "
         "hold\n"},
        {"nodes reach 43", 34, 20, 0, 1, 1, ""},
        {"nodes reach 45", 34, 20, 0, 2, 0,
         "scattering parameters skipped: embedding and conjugation need 45 nodes, more than the 43 the tables hold\n"},
        {"passive edges reach 97", 10, 86, 0, 2, 1, ""},
        {"passive edges reach 99", 10, 88, 0, 2, 0,
         "scattering parameters skipped: embedding and conjugation need 99 passive edges, more than the 97 the "
         "tables hold\n"},
        {"active edges reach 35", 10, 10, 29, 1, 1, ""},
        {"active edges reach 36", 10, 10, 29, 2, 0,
         "scattering parameters skipped: embedding and conjugation need 36 active edges, more than the 35 the "
         "tables hold\n"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        build(c);
        int fits = -1;
        EXPECT_EQ(captured([&] { fits = scattering_tables_fit(); }), c.message);
        EXPECT_EQ(fits, c.fits);
        if (!fits) continue;
        // What fits is built in full and stays inside every table.
        const int branches = net.branch_count;
        const std::string out = embed() + conjugate();
        EXPECT_EQ(out, "");
        const int networks = c.capacitors ? 1 : 0;
        EXPECT_EQ(net.branch_count, branches + 12 + 3 * c.capacitors);
        EXPECT_EQ(net.node_count, c.nodes + 8 - networks + 2 * c.capacitors);
        EXPECT_EQ(net.passive_count, c.passive + 8 - networks + 2 * c.capacitors);
        EXPECT_EQ(net.active_count, c.active + 4 + networks + c.capacitors);
        EXPECT_LE(net.branch_count + 2, BRANCH_CAP - 1);
        EXPECT_LE(net.node_count, NODE_CAP);
        EXPECT_LT(net.passive_count, PASSIVE_CAP);
        EXPECT_LT(net.active_count, ACTIVE_CAP);
        EXPECT_EQ(net.passive[1].first, net.node_count);
    }
}

TEST_F(ScatteringLimits, FullTablesAreNeverWrittenPast) {
    // Called without the fit check, the embedding refuses as a whole and the
    // conjugation skips the elements that no longer fit.
    build({"", 34, 89, 29, 1, 0, ""});
    net.passive_count = 97;  // as if an earlier stage had filled the table
    const int nodes = net.node_count;
    EXPECT_EQ(embed(),
              "scattering embedding not built: it needs 104 passive edges, more than the 97 the tables hold\n");
    EXPECT_EQ(net.node_count, nodes);
    EXPECT_EQ(net.passive_count, 97);

    SetUp();
    build({"", 34, 89, 29, 1, 0, ""});
    embed();
    const int branches = net.branch_count;
    EXPECT_EQ(conjugate(), "conjugate of c0 not built: the tables are full\n");
    EXPECT_EQ(net.branch_count, branches);
    EXPECT_EQ(net.passive[1].first, net.node_count);
    EXPECT_LE(net.node_count, NODE_CAP);
}

}  // namespace
