// State register of the topology layer.
//
// Module-private scratch, owned and read by one module each, not listed
// here as records: the graph-node numbering (topology/setup.cpp) and the
// matching walk of the sign (topology/qualification.cpp).
#include "topology/enumeration.h"
#include "topology/setup.h"

// The i-graph / v-graph pair of the formula being evaluated.
// Owner: the formula set-up. Readers: the enumeration, the qualification,
// the term store (through the TermEdges the set-up hands it).
// Lifetime: one formula evaluation.
FormulaGraph graph;

// The tree search's state. Owner: the enumeration. Readers: the
// qualification and sign, the product loop. Lifetime: one product call.
Enumeration enumeration;
