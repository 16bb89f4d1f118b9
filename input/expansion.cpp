// Element expansion: stores each element as its fixed sequence of branches and edges.
//
// Every step appends one branch with its edge and then fills the edge's
// fields left to right; each node_of_label / new_node call stands where the
// field it fills is written, one statement at a time, so that internal node
// numbers come out in the same order on every run. An append that finds a
// table full yields edge 0, outside the netlist, which is harmless to fill.
#include "input/expansion.h"

#include <utility>

#include "core/assert.h"
#include "core/netlist.h"

static void fill_passive(int e, int first, int second) {
    net.passive[e].first = first;
    net.passive[e].second = second;
}

// The two-port fields are filled by the callers one at a time (out+, out-,
// in+, in-) because the order of node_of_label calls fixes the numbering.
static ActiveEdge& active_edge(int e) { return net.active[e]; }

// Name of the branch an edge was stored with, for copies of a typed name.
static const char* active_name(int e) { return net.name[net.active[e].branch]; }
static const char* passive_name(int e) { return net.name[net.passive[e].branch]; }

void expand_one_port(int p, int q) {
    int e = append_passive(nullptr);
    int first = node_of_label(p);
    int second = node_of_label(q);
    fill_passive(e, first, second);
}

// Negative impedance converter around the element; its terminals keep their labels.
void expand_negated_one_port(int p, int q) {
    int e = append_passive(nullptr);
    int np = node_of_label(p);
    int x1 = new_node();
    fill_passive(e, np, x1);

    e = append_active("o");
    ActiveEdge& o = active_edge(e);
    o.out_plus = np;
    o.out_minus = new_node();  // X2
    o.in_plus = x1;
    o.in_minus = node_of_label(q);
    int nq = o.in_minus;
    int x2 = o.out_minus;

    e = append_passive("a");
    fill_passive(e, nq, x2);
    e = append_passive("a");
    fill_passive(e, x1, x2);
}

void expand_transconductance(int a, int b, int c, int d) {
    ActiveEdge& t = active_edge(append_active(nullptr));
    t.out_plus = node_of_label(a);
    t.out_minus = node_of_label(b);
    t.in_plus = node_of_label(c);
    t.in_minus = node_of_label(d);
}

void expand_gyrator(int a, int b, int c, int d) {
    int e = append_active(nullptr);
    ActiveEdge& g1 = active_edge(e);
    g1.out_plus = node_of_label(a);
    g1.out_minus = node_of_label(b);
    g1.in_plus = node_of_label(c);
    g1.in_minus = node_of_label(d);

    ActiveEdge& g2 = active_edge(append_active(active_name(e)));
    g2.out_plus = node_of_label(d);
    g2.out_minus = node_of_label(c);
    g2.in_plus = node_of_label(a);
    g2.in_minus = node_of_label(b);
}

void expand_vcvs(int a, int b, int c, int d) {
    ActiveEdge& u = active_edge(append_active(nullptr));
    int x1 = new_node();
    u.out_plus = x1;
    u.out_minus = node_of_label(b);
    u.in_plus = node_of_label(c);
    u.in_minus = node_of_label(d);

    ActiveEdge& o = active_edge(append_active("o"));
    o.out_plus = node_of_label(a);
    o.out_minus = node_of_label(b);
    o.in_plus = node_of_label(b);
    o.in_minus = x1;

    int e = append_passive("a");
    int na = node_of_label(a);
    fill_passive(e, x1, na);
}

void expand_cccs(int a, int b, int c, int d) {
    ActiveEdge& f = active_edge(append_active(nullptr));
    f.out_plus = node_of_label(b);
    f.out_minus = node_of_label(a);
    int x1 = new_node();
    f.in_plus = x1;
    f.in_minus = node_of_label(d);

    ActiveEdge& o = active_edge(append_active("o"));
    o.out_plus = x1;
    o.out_minus = node_of_label(d);
    o.in_plus = node_of_label(d);
    o.in_minus = node_of_label(c);

    int e = append_passive("a");
    int nc = node_of_label(c);
    fill_passive(e, nc, x1);
}

void expand_ccvs(int a, int b, int c, int d) {
    int e = append_passive(nullptr);
    int nc = node_of_label(c);
    int x1 = new_node();
    fill_passive(e, nc, x1);

    ActiveEdge& g = active_edge(append_active("a"));
    int x2 = new_node();
    g.out_plus = x2;
    g.out_minus = node_of_label(b);
    g.in_plus = node_of_label(d);
    g.in_minus = x1;

    ActiveEdge& o1 = active_edge(append_active("o"));
    o1.out_plus = node_of_label(a);
    o1.out_minus = node_of_label(b);
    o1.in_plus = node_of_label(b);
    o1.in_minus = x2;

    ActiveEdge& o2 = active_edge(append_active("o"));
    o2.out_plus = x1;
    o2.out_minus = node_of_label(d);
    o2.in_plus = node_of_label(d);
    o2.in_minus = node_of_label(c);

    e = append_passive("a");
    int na = node_of_label(a);
    fill_passive(e, na, x2);
}

void expand_mutual(int a, int b, int c, int d) {
    int y1 = new_node();
    int y2 = new_node();

    // First coil, from c to a generated node.
    int coil = append_passive(nullptr);
    int nc = node_of_label(c);
    int z1 = new_node();
    fill_passive(coil, nc, z1);

    int e = append_active("a");
    net.mutual[e] = 1;
    ActiveEdge& g1 = active_edge(e);
    int z2 = new_node();
    g1.out_plus = z2;
    g1.out_minus = y2;
    g1.in_plus = y1;
    g1.in_minus = z1;

    ActiveEdge& o1 = active_edge(append_active("o"));
    o1.out_plus = node_of_label(a);
    o1.out_minus = y2;
    o1.in_plus = y2;
    o1.in_minus = z2;

    ActiveEdge& o2 = active_edge(append_active("o"));
    o2.out_plus = z1;
    o2.out_minus = y1;
    o2.in_plus = y1;
    o2.in_minus = node_of_label(c);

    e = append_passive("a");
    int na = node_of_label(a);
    fill_passive(e, na, z2);

    // Second coil, from Y2, carrying a copy of the typed name.
    e = append_passive(passive_name(coil));
    int z3 = new_node();
    fill_passive(e, y2, z3);

    e = append_active("a");
    net.mutual[e] = 1;
    ActiveEdge& g2 = active_edge(e);
    int z4 = new_node();
    g2.out_plus = z4;
    g2.out_minus = node_of_label(d);
    g2.in_plus = node_of_label(b);
    g2.in_minus = z3;

    ActiveEdge& o3 = active_edge(append_active("o"));
    o3.out_plus = y1;
    o3.out_minus = node_of_label(d);
    o3.in_plus = node_of_label(d);
    o3.in_minus = z4;

    ActiveEdge& o4 = active_edge(append_active("o"));
    o4.out_plus = z3;
    o4.out_minus = node_of_label(b);
    o4.in_plus = node_of_label(b);
    o4.in_minus = y2;

    e = append_passive("a");
    fill_passive(e, y1, z4);
}

void expand_element(Expansion expansion, const int label[4], bool negated) {
    const Negation negation = negated ? expansion_row(expansion).negation : NEGATE_NONE;
    int l[4] = {label[0], label[1], label[2], label[3]};
    if (negation == NEGATE_OUTPUT_PAIR) std::swap(l[0], l[1]);
    switch (expansion) {
    case EXPAND_ONE_PORT:
        if (negation == NEGATE_CONVERTER)
            expand_negated_one_port(l[0], l[1]);
        else
            expand_one_port(l[0], l[1]);
        break;
    case EXPAND_TRANSCONDUCTANCE: expand_transconductance(l[0], l[1], l[2], l[3]); break;
    case EXPAND_GYRATOR: expand_gyrator(l[0], l[1], l[2], l[3]); break;
    case EXPAND_VCVS: expand_vcvs(l[0], l[1], l[2], l[3]); break;
    case EXPAND_CCCS: expand_cccs(l[0], l[1], l[2], l[3]); break;
    case EXPAND_CCVS: expand_ccvs(l[0], l[1], l[2], l[3]); break;
    case EXPAND_MUTUAL: expand_mutual(l[0], l[1], l[2], l[3]); break;
    case EXPAND_NONE: KV_ASSERT(!"an element stores edges"); break;
    }
}
