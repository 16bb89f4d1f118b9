// Unit correction: converting the ohm-unit branches of both working
// polynomials to impedance units, then cancellation and literal evaluation.
#pragma once

#include "terms/term_record.h"

// Ohm-unit counts: for every ohm-unit branch, the largest multiplicity it
// had in the results printed since the maps were last built. Owner: unit
// correction. Lifetime: cleared by ohm_units_clear whenever the analysis
// rebuilds the branch maps; raised by every result printed in between.
struct OhmUnits {
    int count[BRANCH_CAP];
};
extern OhmUnits ohm_units;
void ohm_units_clear();

// The post-processing of one result on the two working records. 0 on
// success, 1 when a record's poly could not grow.
int fixup();

// Raises the ohm-unit counts to the multiplicities of the record's terms
// with a non-zero coefficient.
void eval_branchtag(const TermRecord& rec);

// Converts every term once and moves it to the group of its new power of s,
// then sweeps each group for equal terms. 0, or 1 when poly could not grow.
int correctunits(TermRecord& rec);
