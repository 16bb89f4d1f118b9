// Split search: the common trees of a formula as the subsets of the
// circuitry around the ports (the x edge, the port edges and what the
// scattering embedding added) times the common trees of the network.
#pragma once

#include "terms/term_record.h"

// Whether the split search takes the formula whose graph pair `graph` holds
// and that enumeration_start has just prepared for the direct search: in
// the scattering pass, and in the ordinary pass when a scattering pass
// follows (which meets its network pairs again), with a circuitry small
// enough to try its subsets.
bool split_search_suits();

// Stores every common tree of the formula in rec, as the direct search
// would, in another order. 0 when all are stored, 1 when a term could not
// be (the record then holds part of them).
int split_product(TermRecord& rec);

// Forgets the network trees kept so far: called as the analysis of a
// netlist begins, whose formulas share them.
void split_search_forget();

// Whether the product may take the split search (on by default; the tests
// switch it off to compare). Owner: whoever drives the program to compare;
// the program itself never changes it. Lifetime: the process.
extern int split_search_enabled;

// Formulas the split search evaluated, and network searches it ran and
// took from its cache, since the process began. Owner: the split search
// (adds). Readers: the tests and the bench tool.
struct SplitCounts {
    int64_t formulas;
    int64_t searches;
    int64_t reused;
};
extern SplitCounts split_counts;
