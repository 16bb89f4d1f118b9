// Branch maps and normalizing-network marks, on small netlists built through the netlist tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/branch_maps.h"
#include "output/units.h"
#include "analysis/passes.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "test_io.h"

namespace {


// The search resumes one character after each hit, not after the whole piece, so overlapping
// matches count too.
int count_of(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Netlist building as the reader does it: name into the scratch slot, then
// append the edge; nodes are numbered by label in order of first use.
void open_netlist() {
    netlist_reset();
    // build_branch_maps keeps the earlier marks while the scattering pass is on, so a test
    // starting with it set could see marks left from another netlist.
    current_pass.scattering_pass = 0;
}

// Returns the branch number, which runs through passive and active elements together and indexes
// the maps; e is only the place in net.passive. Branch 1 is taken before the first element, so the
// first call after open_netlist gives 2.
int passive(const char* name, int a, int b) {
    std::snprintf(net.name[net.branch_count + 1], NAME_SIZE, "%s", name);
    const int e = append_passive(nullptr);
    net.passive[e].first = node_of_label(a);
    net.passive[e].second = node_of_label(b);
    return net.branch_count;
}

int active(const char* name, int op, int om, int ip, int im) {
    std::snprintf(net.name[net.branch_count + 1], NAME_SIZE, "%s", name);
    const int e = append_active(nullptr);
    ActiveEdge& a = net.active[e];
    a.out_plus = node_of_label(op);
    a.out_minus = node_of_label(om);
    a.in_plus = node_of_label(ip);
    a.in_minus = node_of_label(im);
    return net.branch_count;
}

void close_netlist() {
    netlist_close();
    netlist_set_derived();
}

// Node numbers start at 1, which leaves 0 free to mean that no node has the label. Label 0 is a
// label like the others and has a node number of its own.
int node(int label) {
    for (int n = 1; n <= net.node_count; ++n)
        if (net.label[n] == label) return n;
    return 0;
}

// Port 0 fills slots 0 and 1, port 1 slots 2 and 3. The labels are looked up, not created, so the
// elements that use them must be appended first; an unknown label would store 0.
void set_normalizing(int port, int a, int b) {
    net.norm_node[2 * port] = node(a);
    net.norm_node[2 * port + 1] = node(b);
}

// Each row gives a name and the map entries expected from it. C1 and c1 must stay separate
// symbols, so names are compared with their case. The bare name a has fmap 16, while A3 has 0.
TEST(BranchMaps, SymbolsKindsAndOhmUnits) {
    open_netlist();
    struct {
        const char* name;
        bool is_active;
        int powermap;
        int fmap;
        bool ohm;  // in the ohm-unit list
    } cases[] = {
        {"r1", false, 0, 0, true},  {"C1", false, 1, 0, false}, {"c1", false, 1, 0, false},
        {"R2", false, 0, 0, true},  {"z1", false, 0, 0, true},  {"Z2", false, 0, 0, true},
        {"l1", false, 1, 0, true},  {"L2", false, 1, 0, true},  {"m1", true, 1, 0, true},
        {"M2", true, 1, 0, true},   {"g1", false, 0, 0, false}, {"y1", false, 0, 0, false},
        {"a", true, 0, 16, false},  {"o1", true, 0, 1, false},  {"O2", true, 0, 1, false},
        {"A3", true, 0, 0, false},  {"gm1", true, 0, 0, false},
    };
    std::vector<int> index;
    for (const auto& c : cases) index.push_back(c.is_active ? active(c.name, 1, 0, 2, 0) : passive(c.name, 1, 0));
    // The repeated names get other nodes than their first use, which shows that sharing a symbol
    // depends on the name alone.
    const int again = passive("r1", 2, 0);
    const int second_a = active("a", 2, 0, 1, 0);
    close_netlist();

    // A leftover count is planted so that the check for 0 below proves that refreshing the maps
    // clears it.
    ohm_units.count[7] = 3;
    refresh_branch_maps();

    std::vector<int> ohm;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int b = index[i];
        EXPECT_EQ(maps.branchmap[b], b) << cases[i].name;
        EXPECT_EQ(maps.powermap[b], cases[i].powermap) << cases[i].name;
        EXPECT_EQ(maps.fmap[b], cases[i].fmap) << cases[i].name;
        if (cases[i].ohm) ohm.push_back(b);
    }
    EXPECT_EQ(maps.branchmap[1], 1);
    EXPECT_EQ(maps.branchmap[again], index[0]);  // second r1 shares the first one's symbol
    // Index 12 is the row of a in the table above; a row inserted before it shifts this number.
    EXPECT_EQ(maps.branchmap[second_a], index[12]);
    EXPECT_EQ(maps.fmap[second_a], 16);
    // A wrong count ends the test here, before the loop compares entries the list may not hold.
    // The loop also fixes the order, which is that of the branch numbers.
    ASSERT_EQ(maps.ohm_count, static_cast<int>(ohm.size()));  // the second r1 is not listed again
    for (size_t i = 0; i < ohm.size(); ++i) EXPECT_EQ(maps.ohm_list[i], ohm[i]);
    EXPECT_EQ(ohm_units.count[7], 0);
    EXPECT_EQ(maps.norm_node_count, 0);
    for (int b = 0; b <= net.branch_count; ++b) EXPECT_EQ(maps.norm_branch_list[b], 0);
}

TEST(BranchMaps, FindFirstBranchOutsideTheListReports) {
    open_netlist();
    passive("r1", 1, 0);
    close_netlist();
    // Branch 1 and r1 make two branches, so b is 4, past the end of the list. The name is written
    // into that slot because the report prints it; the search then falls back to b itself.
    const int b = net.branch_count + 2;
    std::snprintf(net.name[b], NAME_SIZE, "zz");
    Capture c = capture_begin();
    EXPECT_EQ(find_first_branch(b), b);
    EXPECT_EQ(capture_end(c), "can't find zz <=> branch[4] in 2 branches\n");
}

// The help's example: N1 7 18, n2 11 5, r01 7 18, r02 11 5 beside a network of its own.
TEST(NormalizingNets, HelpExampleMarksBothNetworks) {
    open_netlist();
    const int r1 = passive("r1", 1, 0);
    const int r2 = passive("r2", 1, 2);
    const int r01 = passive("r01", 7, 18);
    const int r02 = passive("r02", 11, 5);
    close_netlist();
    set_normalizing(0, 7, 18);
    set_normalizing(1, 11, 5);

    net.trace = PRINT_TRACE | DEBUG_1024;
    Capture c = capture_begin();
    build_branch_maps();
    const std::string out = capture_end(c);
    // Trace bits are cleared so that the second build below prints no listing.
    net.trace = 0;

    EXPECT_EQ(maps.norm_branch_list[r01], 1);
    EXPECT_EQ(maps.norm_branch_list[r02], 1);
    EXPECT_EQ(maps.norm_branch_list[r1], 0);
    EXPECT_EQ(maps.norm_branch_list[r2], 0);
    // Branch 1 belongs to the network of r1 and r2, which no normalizing node touches.
    EXPECT_EQ(maps.norm_branch_list[1], 0);
    EXPECT_EQ(maps.norm_node_count, 4);
    for (int label : {7, 18, 11, 5}) EXPECT_EQ(maps.norm_node[node(label)], 1) << label;
    for (int label : {1, 0, 2}) EXPECT_EQ(maps.norm_node[node(label)], 0) << label;

    // One listing after each of the four walks, each from index 0.
    EXPECT_EQ(out.rfind("mark_normalizing_nets entered\ntrace_graph entered\n norm_branch_list[i],i:    0    0\n", 0),
              0u);
    EXPECT_EQ(count_of(out, "trace_graph entered\n"), 4);
    // Branch 1 and the four resistors make 5 branches; with index 0 each listing has 6 lines, 24
    // in all.
    EXPECT_EQ(count_of(out, " norm_branch_list[i],i: "), 4 * (net.branch_count + 1));
    EXPECT_EQ(count_of(out, " norm_branch_list[i],i:    0    0\n"), 4);
    EXPECT_EQ(count_of(out, " norm_branch_list[i],i:    1    4\n"), 4);  // r01 reached by the first walk

    // The scattering pass rebuilds the maps but keeps the ordinary pass's marks.
    current_pass.scattering_pass = 1;
    // Y0 joins normalizing node 11 to node 1 of the main network. A new walk would cross it and
    // mark more nodes, so its mark of 0 and the unchanged count of 4 show that no walk took place.
    passive("Y0", 11, 1);
    build_branch_maps();
    current_pass.scattering_pass = 0;
    EXPECT_EQ(maps.norm_branch_list[net.branch_count], 0);
    EXPECT_EQ(maps.norm_node_count, 4);
}

// Here rj ties node 18 to node 0, so the walk from the port runs on into the network of r1 and
// marks everything, including branch 1, which stayed unmarked in the example with separate
// networks.
TEST(NormalizingNets, WalkDoesNotStopAtAJoin) {
    open_netlist();
    passive("r1", 1, 0);
    passive("r01", 7, 18);
    passive("rj", 18, 0);
    close_netlist();
    set_normalizing(0, 7, 18);
    build_branch_maps();
    for (int b = 1; b <= net.branch_count; ++b) EXPECT_EQ(maps.norm_branch_list[b], 1) << b;  // x edge included
    EXPECT_EQ(maps.norm_node_count, net.node_count);
}

// The mark is -1 for the output side, -2 for the input side and -3, their sum, for both. The walk
// does not pass from one side to the other: with output 3 18 and input 9 4, node 18 brings in 3
// but neither 9 nor 4, giving three marked nodes.
TEST(NormalizingNets, ActiveElementMarksTheSidesReached) {
    struct {
        int out_plus, out_minus, in_plus, in_minus;
        int mark;
        std::vector<int> marked;    // labels marked besides 7 and 18
        std::vector<int> unmarked;  // labels left out
    } cases[] = {
        {7, 18, 3, 4, -1, {}, {3, 4}},   // output side only
        {3, 4, 18, 7, -2, {}, {3, 4}},   // input side only
        {18, 9, 3, 7, -3, {9, 3}, {}},   // both sides, the far node of each marked
        {3, 18, 9, 4, -1, {3}, {9, 4}},  // reaching one side marks both of its nodes
    };
    for (const auto& c : cases) {
        open_netlist();
        passive("r1", 1, 0);
        passive("r01", 7, 18);
        const int g = active("g1", c.out_plus, c.out_minus, c.in_plus, c.in_minus);
        close_netlist();
        set_normalizing(0, 7, 18);
        build_branch_maps();
        EXPECT_EQ(maps.norm_branch_list[g], c.mark) << c.mark;
        for (int label : {7, 18}) EXPECT_EQ(maps.norm_node[node(label)], 1);
        for (int label : c.marked) EXPECT_EQ(maps.norm_node[node(label)], 1) << label;
        for (int label : c.unmarked) EXPECT_EQ(maps.norm_node[node(label)], 0) << label;
        // The total also catches a marked node that neither list names.
        EXPECT_EQ(maps.norm_node_count, 2 + static_cast<int>(c.marked.size()));
        EXPECT_EQ(maps.norm_node[node(1)], 0);
    }
}

}  // namespace
