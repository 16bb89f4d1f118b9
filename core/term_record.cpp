// The ten term records: formulas 0..7, then the numerator and denominator
// working records of the output stage.
#include "core/term_record.h"

TermRecord term_records[10];
