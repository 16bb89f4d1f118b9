// The SPICE reader in this process: which nodes become the ports, how the
// sources and couplings turn into circuit elements, and the diagnostics of
// the deck's structure, ports and couplings in the order the reader gives
// them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "readers/diagnostics.h"
#include "readers/spice.h"

namespace {

struct Read {
    bool ok;
    Circuit circuit;
    std::vector<Diagnostic> diagnostics;
    std::string messages;  // the diagnostics as printed
};

Read read(const std::string& deck, const PortOption& port1 = {}, const PortOption& port2 = {}) {
    const PortOption ports[2] = {port1, port2};
    Read r;
    r.ok = spice_read("t.cir", deck, ports, &r.circuit, &r.diagnostics);
    for (const Diagnostic& d : r.diagnostics) r.messages += format_diagnostic(d);
    return r;
}

std::string node(const Circuit& c, int n) { return c.node_names[static_cast<size_t>(n)]; }

std::string port(const Circuit& c, int p) { return node(c, c.port[p][0]) + "," + node(c, c.port[p][1]); }

const CircuitElement* element(const Circuit& c, const std::string& name) {
    for (const CircuitElement& e : c.elements)
        if (e.name == name) return &e;
    return nullptr;
}

struct PortCase {
    const char* name;
    const char* deck;
    PortOption port1, port2;
    const char* expected1;  // "plus,minus" by node name
    const char* expected2;
    const char* messages;
};

const PortCase port_cases[] = {
    {"tf_source_among_ac_sources",
     "x\nV1 in 0 ac 1\nV2 ref 0 ac 1\nR1 in a 1k\nR2 ref a 1k\nR3 a 0 1k\n.tf v(a) V2\n",
     {},
     {},
     "ref,0",
     "a,0",
     "t.cir:3:1: note: port 1 is (ref, 0), the terminals of the input source 'V2'\n"
     "t.cir:7:1: note: '.tf' skipped: kelvane computes two-port parameters, not simulations\n"
     "t.cir: note: port 2 is (a, 0), the output voltage the deck prints\n"},
    {"only_source_without_ac_value",
     "x\nVdc in 0 5\nR1 in vout 1k\nR2 vout 0 2k\n",
     {},
     {},
     "in,0",
     "vout,0",
     "t.cir:2:1: note: port 1 is (in, 0), the terminals of the input source 'Vdc'\n"
     "t.cir: note: port 2 is (vout, 0): the deck prints no voltage, and this node is named as an output\n"},
    {"current_source_drives_its_second_node",
     "x\nI1 0 in ac 1m\nR1 in out 1k\nR2 out 0 1k\n.print ac v(out)\n",
     {},
     {},
     "in,0",
     "out,0",
     "t.cir:2:1: note: port 1 is (in, 0), the terminals of the input source 'I1'\n"
     "t.cir:5:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
     "t.cir: note: port 2 is (out, 0), the output voltage the deck prints\n"},
    {"printed_input_is_no_output",
     "x\nV1 in 0 ac 1\nR1 in out 1k\nR2 out 0 1k\n.control\nprint v(in) v(out)\n.endc\n",
     {},
     {},
     "in,0",
     "out,0",
     "t.cir:2:1: note: port 1 is (in, 0), the terminals of the input source 'V1'\n"
     "t.cir:5:1: note: control block skipped (.control to .endc)\n"
     "t.cir: note: port 2 is (out, 0), the output voltage the deck prints\n"},
    {"option_replaces_portnum_source",
     "x\nV1 a 0 ac 1 portnum 1\nR1 a b 1k\nR2 b c 1k\nR3 c 0 1k\nV2 c 0 portnum 2\n",
     {},
     {true, "b", "0"},
     "a,0",
     "b,0",
     "t.cir:6:1: note: --port2 replaces the port of 'V2', which is left out (an open circuit)\n"},
    // A shorted source's nodes become one, named as the first of them in the deck.
    {"other_v_sources_are_shorts",
     "x\nV1 in 0 ac 1 portnum 1\nR1 in a 1k\nVs a b 0\nR2 b 0 1k\nV2 b 0 portnum 2\n",
     {},
     {},
     "in,0",
     "a,0",
     ""},
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class SpicePorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(SpicePorts, PortsAndTheirNotes) {
    const PortCase& c = GetParam();
    Read r = read(c.deck, c.port1, c.port2);
    ASSERT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(port(r.circuit, 0), c.expected1);
    EXPECT_EQ(port(r.circuit, 1), c.expected2);
    EXPECT_EQ(r.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Table, SpicePorts, ::testing::ValuesIn(port_cases),
                         [](const ::testing::TestParamInfo<PortCase>& param) { return std::string(param.param.name); });

// Every element that senses a source gets a short of its own in a chain
// through the source; when the source is a port, the port starts at the
// chain's end, so that the port's current is what they sense.
TEST(SpiceReader, SensedSourcesBecomeChainsOfShorts) {
    Read r = read(
        "x\nV1 in 0 ac 1 portnum 1\nR1 in 0 1k\nVs in a 0\nR2 a 0 1k\nF1 out 0 Vs 2\nH1 out 0 Vs 50\n"
        "F2 out 0 V1 3\nR3 out 0 1k\nV2 out 0 portnum 2\n");
    ASSERT_TRUE(r.ok) << r.messages;
    const CircuitElement* f1 = element(r.circuit, "F1");
    const CircuitElement* h1 = element(r.circuit, "rH1");
    const CircuitElement* f2 = element(r.circuit, "F2");
    ASSERT_TRUE(f1 && h1 && f2);
    EXPECT_STREQ(f1->kind->name, "b");
    EXPECT_STREQ(h1->kind->name, "rm");
    EXPECT_EQ(node(r.circuit, f1->node[2]) + "," + node(r.circuit, f1->node[3]), "in,Vs#1");
    EXPECT_EQ(node(r.circuit, h1->node[2]) + "," + node(r.circuit, h1->node[3]), "Vs#1,a");
    EXPECT_EQ(node(r.circuit, f2->node[2]) + "," + node(r.circuit, f2->node[3]), "in,V1#1");
    EXPECT_EQ(port(r.circuit, 0), "V1#1,0");
    EXPECT_EQ(port(r.circuit, 1), "out,0");
}

// Every device of the reader's table becomes elements of its kind: every
// operand of the kind on a node of the card (none left on ground), and a
// symbol whose first letter tells the engine the kind's units.
TEST(SpiceReader, EveryDeviceBecomesElementsOfItsKind) {
    Read r = read(
        "x\nV1 in 0 ac 1 portnum 1\nR1 in a1 1k\nL1 b1 b2 1m\nL2 b3 b4 4m\nK1 L1 L2 0.5\nC1 c1 c2 1n\n"
        "G1 g1 g2 g3 g4 2m\nE1 e1 e2 e3 e4 10\nVs s1 s2 0\nF1 f1 f2 Vs 2\nH1 h1 h2 Vs 50\nO1 o1 o2 o3 o4\n"
        "N1 n1 n2 n3 n4\nE2 p1 p2 p3 p4 inf\nX1 q1 q2 q3 q4 opamp\nV2 out 0 portnum 2\n");
    ASSERT_TRUE(r.ok) << r.messages;
    for (const auto& [letter, kind] : spice_devices()) {
        if (!kind) continue;
        bool found = false;
        for (const CircuitElement& e : r.circuit.elements) found = found || (e.written[0] == letter && e.kind == kind);
        EXPECT_TRUE(found) << "no element of device " << letter << " in the deck";
    }
    for (const CircuitElement& e : r.circuit.elements) {
        ASSERT_TRUE(e.kind) << e.written;
        EXPECT_TRUE(letter_speaks_for(e.name[0], *e.kind)) << e.name;
        for (int k = 0; k < e.kind->operands; ++k) {
            EXPECT_NE(e.node[k], 0) << e.written << " operand " << k;
            for (int j = 0; j < k; ++j) EXPECT_NE(e.node[j], e.node[k]) << e.written;
        }
    }
}

// K with n inductors: one m element for each pair, each on a side of its
// own in series with both inductors, of value k * sqrt(La * Lb).
TEST(SpiceReader, CouplingOfThreeInductors) {
    Read r = read(
        "x\nV1 p 0 ac 1 portnum 1\nL1 p 0 1m\nL2 b 0 4m\nL3 c 0 9m\nK1 L1 L2 L3 0.5\nR2 b c 1k\n"
        "V2 c 0 portnum 2\n");
    ASSERT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(r.messages,
              "t.cir:6:1: note: 'mK1_1' in the results is the mutual inductance of 'K1': 0.5 * sqrt(L1 * L2)\n"
              "t.cir:6:1: note: 'mK1_2' in the results is the mutual inductance of 'K1': 0.5 * sqrt(L1 * L3)\n"
              "t.cir:6:1: note: 'mK1_3' in the results is the mutual inductance of 'K1': 0.5 * sqrt(L2 * L3)\n");
    struct Mutual {
        const char* name;
        double value;
        const char* side_a;  // "from,to" by node name
        const char* side_b;
    };
    const Mutual expected[] = {{"mK1_1", 0.5 * 2e-3, "L1#1,L1#2", "L2#1,L2#2"},
                               {"mK1_2", 0.5 * 3e-3, "L1#2,0", "L3#1,L3#2"},
                               {"mK1_3", 0.5 * 6e-3, "L2#2,0", "L3#2,0"}};
    for (const Mutual& m : expected) {
        const CircuitElement* e = element(r.circuit, m.name);
        ASSERT_TRUE(e) << m.name;
        EXPECT_STREQ(e->kind->name, "m");
        EXPECT_NEAR(e->value, m.value, 1e-15) << m.name;
        EXPECT_EQ(node(r.circuit, e->node[0]) + "," + node(r.circuit, e->node[1]), m.side_a) << m.name;
        EXPECT_EQ(node(r.circuit, e->node[2]) + "," + node(r.circuit, e->node[3]), m.side_b) << m.name;
    }
    // Each inductor ends where its chain of sides begins.
    const CircuitElement* l1 = element(r.circuit, "L1");
    ASSERT_TRUE(l1);
    EXPECT_EQ(node(r.circuit, l1->node[0]) + "," + node(r.circuit, l1->node[1]), "p,L1#1");
    // Inductances of opposite signs have no real mutual inductance.
    Read opposite = read("x\nV1 p 0 ac 1 portnum 1\nL1 p 0 -1m\nL2 b 0 1m\nK1 L1 L2 0.5\nV2 b 0 portnum 2\n");
    const CircuitElement* m = element(opposite.circuit, "mK1");
    ASSERT_TRUE(m) << opposite.messages;
    EXPECT_FALSE(m->has_value);
}

// A diagnostic by its code and place (line 0: the whole deck).
struct Found {
    DiagCode code;
    int line;
    int column;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) { *os << "code " << f.code << " at " << f.line << ":" << f.column; }

std::vector<Found> found(const Read& r) {
    std::vector<Found> f;
    for (const Diagnostic& d : r.diagnostics) f.push_back({d.code, d.line, d.column});
    return f;
}

struct ErrorCase {
    const char* name;
    const char* deck;
    std::vector<Found> diagnostics;
};

const ErrorCase error_cases[] = {
    {"structure",
     "x\n.subckt\n.subckt amp a b params: g\nR1 a b 1k\n.ends\n.ends\n.subckt amp x y\nR1 x y 2k\n.ends\n"
     ".param 5\nV1 1 0 ac 1 portnum 1\nR2 1 2 1k\nV2 2 0 portnum 2\n",
     {{DC_SPICE_SUBCKT_NO_NAME, 2, 1},
      {DC_SPICE_PARAM_NO_DEFAULT, 3, 25},
      {DC_SPICE_ENDS_ALONE, 6, 1},
      {DC_SPICE_SUBCKT_TWICE, 7, 9},
      {DC_SPICE_PARAM_NO_VALUE, 10, 8}}},
    {"subckt_without_ends",
     "x\nV1 1 0 ac 1 portnum 1\n.subckt open a b\nR1 a b 1\nV2 1 0 portnum 2\n",
     {{DC_SPICE_NO_ENDS, 3, 1}, {DC_SPICE_NO_OUTPUT_PORT, 0, 0}}},
    {"instances",
     ".title instances\n.subckt loop a b\nR1 a b 1k\nX1 a b loop\n.ends\n.subckt amp a b\nR1 a b 1\n.ends\n"
     "V1 1 0 ac 1 portnum 1\nX1 1 2 loop\nX2 1 2 ampp\nX3 1 2 3 amp\nX4 1 2 opamp\nX5\nV2 2 0 portnum 2\n",
     {{DC_SPICE_RECURSIVE_SUBCKT, 4, 1},
      {DC_SPICE_UNDEFINED_SUBCKT, 11, 8},
      {DC_SPICE_PIN_COUNT, 12, 1},
      {DC_SPICE_IDEAL_PINS, 13, 8},
      {DC_SPICE_NO_SUBCKT_NAMED, 14, 1}}},
    {"ports",
     "x\nV1 a 0 ac 1 portnum 1\nV2 b 0 ac 1 portnum 1\nV3 c 0 portnum 3\nV4 d 0 portnum\nR1 a b 1k\nR2 b c 1k\n",
     {{DC_SPICE_PORTNUM_TWICE, 3, 1},
      {DC_SPICE_PORTNUM_RANGE, 4, 16},
      {DC_SPICE_NEEDS_VALUE, 5, 8},
      {DC_SPICE_NO_OUTPUT_PORT, 0, 0}}},
    {"two_ac_sources_and_no_tf",
     "x\nV1 a 0 ac 1\nI2 0 b ac 1\nR1 a out 1k\nR2 b out 1k\nR3 out 0 1k\n",
     {{DC_SPICE_OUTPUT_BY_NAME, 0, 0}, {DC_SPICE_NO_INPUT_PORT, 0, 0}}},
    {"couplings",
     "x\nV1 1 0 ac 1 portnum 1\nL1 1 0 1m\nL2 2 0 1m\nK1 L1 L2 1.5\nK2 L2 L2 0.2\nK3 L1 R1 0.3\nR1 2 0 1k\n"
     "V2 2 0 portnum 2\n",
     {{DC_SPICE_COUPLING_ABOVE_ONE, 5, 10}, {DC_SPICE_INDUCTOR_TWICE, 6, 7}, {DC_SPICE_NOT_INDUCTOR, 7, 7}}},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class SpiceErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SpiceErrors, DiagnosticsInDeckOrder) {
    const ErrorCase& c = GetParam();
    Read r = read(c.deck);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(found(r), c.diagnostics) << r.messages;
}

// Where the wording is what users read: a near name in the hint, the
// arguments kept as data.
TEST(SpiceReader, UndefinedSubcircuitNamesTheNearestOne) {
    Read r = read(error_cases[2].deck);
    ASSERT_EQ(r.diagnostics.size(), 5u);
    const Diagnostic& d = r.diagnostics[1];
    EXPECT_EQ(format_diagnostic(d),
              "t.cir:11:8: error: subcircuit 'ampp' is not defined\n    hint: did you mean 'amp'?\n");
    EXPECT_EQ(std::get<std::string>(d.args[0].value), "ampp");
    // With nothing near, the row's own hint.
    Read far = read("x\nV1 1 0 ac 1 portnum 1\nX1 1 2 zzzzzz\nR1 1 2 1\nV2 2 0 portnum 2\n");
    ASSERT_FALSE(far.diagnostics.empty());
    EXPECT_EQ(far.diagnostics[0].hint, "define it with .subckt, or name an ideal op amp 'opamp'");
}

INSTANTIATE_TEST_SUITE_P(Table, SpiceErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<ErrorCase>& param) {
                             return std::string(param.param.name);
                         });

// Subcircuits that multiply past what a netlist can hold stop flattening
// with one error, however many instances are left. It points at the first
// instance card reached past 1200 elements: after 600 copies of s0 (and
// V1), the second instance of s3 in s4.
TEST(SpiceReader, RunawayFlatteningStopsWithOneError) {
    std::string deck = "x\n.subckt s0 a b\nR1 a b 1\nR2 a b 1\n.ends\n";
    for (int level = 1; level <= 12; ++level)
        deck += ".subckt s" + std::to_string(level) + " a b\nX1 a b s" + std::to_string(level - 1) + "\nX2 a b s" +
                std::to_string(level - 1) + "\n.ends\n";
    deck += "V1 in 0 ac 1 portnum 1\nX1 in out s12\nX2 in out s12\nV2 out 0 portnum 2\n";
    Read r = read(deck);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(found(r), (std::vector<Found>{{DC_SPICE_FLATTEN_LIMIT, 20, 1}})) << r.messages;
}

}  // namespace
