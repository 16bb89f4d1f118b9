// State register of the output layer.
//
// Module-private scratch, owned and read by one module each, not listed
// here as records: the line buffer and the preformatted factors of the
// polynomial printer (output/polynomial.cpp).
#include "output/cancellation.h"
#include "output/units.h"

// Common factors of the result being printed. Owner: combineinit and
// makecancellationlist (output/cancellation). Readers: literal evaluation,
// the polynomial printer (lowest power). Lifetime: one result.
CancellationState cancellation;

// Ohm-unit counts. Owner: unit correction (output/units); cleared by the
// analysis driver whenever it rebuilds the branch maps. Readers: the working
// copy (its columns). Lifetime: from one rebuild of the maps to the next, so
// the counts of one result carry into the next results of the same pass.
OhmUnits ohm_units;
