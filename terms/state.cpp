// State register of the term layer.
//
// Module-private scratch, owned and read by one module each, not listed
// here as records: the key sort's bucket stack (terms/term_record.cpp), the
// row sort's counters and bucket ends (terms/working.cpp) and the bit tables
// that put keys stored in edge order back in branch order
// (terms/term_store.cpp).
#include "core/memory.h"
#include "terms/term_record.h"

// The ten term records: 0..7 one per topological formula, 8 and 9 the
// numerator and denominator working records of the output stage.
// Owner: the term store (allocation, storing, release) and the capacity
// ledger (growth, compaction) for the formula records; terms/working for
// the working records, which the output stage holds and changes only
// through it. Readers: the output stage, through terms/working. Lifetime: a formula record from its
// evaluation to the end of its pass; the working records within the
// printing of one result.
KV_HOT_STATE TermRecord term_records[10];
