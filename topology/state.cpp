// State register of the topology layer.
//
// Module-private scratch, owned and read by one module each, not listed
// here as records: the graph-node numbering and the graph pairs kept for a
// twin formula within a pass (topology/setup.cpp), the
// matching walk of the sign (topology/qualification.cpp), the direct
// search's witnesses, decisions and exchange scratch
// (topology/common_trees.cpp), and the split search's configurations and
// its cache of network trees, which lives for one netlist's scattering pass
// (topology/split_search.cpp).
#include "core/memory.h"
#include "topology/common_trees.h"
#include "topology/enumeration.h"
#include "topology/setup.h"
#include "topology/split_search.h"

// The i-graph / v-graph pair of the formula being evaluated.
// Owner: the formula set-up. Readers: the enumeration, the qualification,
// the term store (through the TermEdges the set-up hands it).
// Lifetime: one formula evaluation.
KV_HOT_STATE FormulaGraph graph;

// The tree search's state. Owner: the enumeration. Readers: the
// qualification and sign, the product loop. Lifetime: one product call.
KV_HOT_STATE Enumeration enumeration;

// Which tree search the product runs: automatic, or one of the two forced.
// Owner: whoever drives the program to compare the searches (the tests, the
// bench tool); the program itself never changes it. Reader: the product.
// Lifetime: the process.
int search_choice = SEARCH_AUTO;

// What the direct search did, summed over the formulas. Owner: the direct
// search (adds); cleared by its readers, the tests and the bench tool.
// Lifetime: the process.
SearchCounts search_counts;

// Whether a formula's record may be copied from its twin's. Owner: whoever
// drives the program to compare (the tests); the program itself never
// changes it. Reader: the formula set-up. Lifetime: the process.
int reuse_twin_records = 1;

// Records copied from a twin's. Owner: the formula set-up (adds). Readers:
// the tests. Lifetime: the process.
int64_t formula_copies = 0;

// Whether the product may split a scattering-pass formula. Owner: whoever
// drives the program to compare (the tests); the program itself never
// changes it. Reader: the split search. Lifetime: the process.
int split_search_enabled = 1;

// What the split search did. Owner: the split search (adds). Readers: the
// tests and the bench tool. Lifetime: the process.
SplitCounts split_counts;
