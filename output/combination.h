// Term combination: the working copies of a parameter's two formulas and the
// merging of like terms inside their power groups.
#pragma once

#include "core/term_record.h"

// Copies a formula record into a working record of WORK_GROUPS columns,
// negating every coefficient when sign < 0. 0 on success; 1 with a message
// and nothing allocated in dst when memory ran out. src is only read.
int copyformula(int sign, TermRecord& dst, const TermRecord& src);

// Moves the (already converted) term at row j of group k into group p,
// merging it into an equal converted term there or appending it. A power p
// outside the record's groups has no place: the term is dropped. 0 on
// success, 1 when poly could not grow.
int regroupterm(TermRecord& rec, int k, int j, int p);

// Merges equal converted terms inside each group (coefficients added),
// searching each group as if it were ordered.
void sweepgroups(TermRecord& rec);

// Rebuilds each group in term order on the multiplicities of the branches
// without numeric value, adding the values of entries that become equal.
void combinegroups(TermRecord& rec);
