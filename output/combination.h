// Term combination: the working copies of a parameter's two formulas.
#pragma once

#include "terms/term_record.h"

// Copies a formula record into a working record, negating every coefficient
// when sign < 0. Besides the formula's own branches the copy has a
// multiplicity for every ohm-unit branch, which unit correction can give
// one. 0 on success; 1 with a message and nothing allocated in dst when
// memory ran out. src must outlive dst (the copy may read its terms).
int copyformula(int sign, TermRecord& dst, TermRecord& src);
