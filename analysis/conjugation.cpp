// Conjugation of normalizing networks: negates their reactive elements for the scattering numerators.
//
// A capacitor or inductor (P, Q) becomes the same element seen through a
// negative impedance converter: the element on (P, X), an op amp "o" with its
// output on (Y, P) and its input on (X, Q), and unit conductances "a" on
// (Q, Y) and (X, Y). A mutual inductance is negated by reversing the output
// pairs of the two "a" active edges of its expansion, which negates their
// transconductances term by term. Nothing is undone; the next netlist resets
// the tables.
//
// Orientation of the converter's op amp: the norator's direction does not
// change the circuit, but it sets the sign of every common tree that holds
// it. Run from P to Y, each converter would negate the whole numerator
// formula against the denominator, which is evaluated without converters: a
// normalizing network with an odd number of capacitors and inductors would
// flip the sign of every scattering parameter (a vanishing capacitor in
// parallel with the reference resistor would not give back the resistive
// result). Run from Y to P, the numerator is exactly the formula of the
// network with the conjugated elements, as in the mutual inductance case.
#include "analysis/conjugation.h"

#include <cstdio>

#include "analysis/passes.h"
#include "analysis/embedding.h"
#include "analysis/messages.h"
#include "core/branch_maps.h"
#include "core/element_kinds.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"

void conjugate_normalizing_networks() {
    if (traced(PRINT_TRACE)) out(CH_TRACE, "conjugate_normalizing_networks entered\n");
    // Only the entries present now are examined; what is added below is not.
    const int branches = net.branch_count;
    const int passive = net.passive_count;
    const int active = net.active_count;
    --net.node_count;  // drop the x node; it is written again below as the last node

    for (int b = 1; b <= branches && b < BRANCH_CAP; ++b) {
        const int mark = maps.norm_branch_list[b];
        if (mark == 1) {
            if (!letter_is_conjugated(net.name[b][0])) continue;
            for (int p = 1; p <= passive; ++p)
                if (net.passive[p].branch == b) negate_passive_element(p);
        } else if (mark < 0) {
            for (int a = 1; a <= active; ++a)
                if (net.active[a].branch == b && net.mutual[a] == 1) negate_active_element(a);
        }
    }

    netlist_close();
    netlist_set_derived();
    refresh_branch_maps();
    if (traced(INPUT_DUMP)) netlist_dump(2);
}

void negate_passive_element(int edge) {
    if (traced(PRINT_TRACE)) out(CH_TRACE, "negate_passive_element entered\n");
    if (edge < 1 || edge > net.passive_count) return;
    // Three branches, two passive edges, one active edge and two nodes, plus
    // the x node that the conjugation writes again afterwards.
    if (!scattering_room(3, 2, 1, 3)) {
        out_message(MC_CONJUGATE_FULL, net.name[net.passive[edge].branch], MSG_CONJUGATE_FULL,
                    net.name[net.passive[edge].branch]);
        return;
    }
    const int p = net.passive[edge].first;
    const int q = net.passive[edge].second;
    const int x = new_node();
    net.passive[edge].second = x;
    const int y = new_node();

    const int o = append_active("o");
    const int qy = append_passive("a");
    const int xy = append_passive("a");
    if (o == 0 || qy == 0 || xy == 0) return;  // cannot happen after the room check
    net.active[o].out_plus = y;                // from Y to P: see the note on the orientation at the top
    net.active[o].out_minus = p;
    net.active[o].in_plus = x;
    net.active[o].in_minus = q;
    net.passive[qy].first = q;
    net.passive[qy].second = y;
    net.passive[xy].first = x;
    net.passive[xy].second = y;
}

void negate_active_element(int edge) {
    if (traced(PRINT_TRACE)) out(CH_TRACE, "negate_active_element entered\n");
    if (edge < 1 || edge > net.active_count) return;
    ActiveEdge& a = net.active[edge];
    const int out_plus = a.out_plus;
    a.out_plus = a.out_minus;
    a.out_minus = out_plus;
}
