// Element expansion: every element of the input language as passive and active edges.
//
// Arguments are node labels as typed: a, b, c, d are +out, -out, +in, -in of
// a two-port (already exchanged for a negated one), p and q the terminals of
// a one-port. The typed name is in the scratch slot of the branch name list
// and becomes the first branch stored. Generated branches are named "o"
// (ideal op amp) or "a" (unit element), or carry a copy of the typed name.
// The order of the node-numbering calls and of the appended branches is
// fixed: it decides the internal node numbers and the branch indices. What
// each expansion adds to the tables is its row in core/element_kinds.cpp.
#pragma once
#include "core/element_kinds.h"

// One passive edge (r, l, c, g, y, z).
void expand_one_port(int p, int q);

// One-port inside a negative impedance converter (x before r, l, c, g, y, z).
void expand_negated_one_port(int p, int q);

// One active edge: transconductance gm or ideal op amp o.
void expand_transconductance(int a, int b, int c, int d);

// Gyrator gy: two transconductances of one name.
void expand_gyrator(int a, int b, int c, int d);

// Voltage-controlled voltage source u.
void expand_vcvs(int a, int b, int c, int d);

// Current-controlled current source b.
void expand_cccs(int a, int b, int c, int d);

// Current-controlled voltage source rm.
void expand_ccvs(int a, int b, int c, int d);

// Mutual inductance m: two coils of one name, coupled through unit elements
// and op amps; its two "a" active edges carry the mutual edge mark.
void expand_mutual(int a, int b, int c, int d);

// One element of an expansion, its labels as typed (a one-port reads the
// first two); negated: an x entry stood before it, which does what the
// expansion's row says. Every element of the input language, and of a
// circuit given to the door, is stored through here.
void expand_element(Expansion expansion, const int label[4], bool negated);
