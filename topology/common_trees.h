// Direct search for common trees: enumerates the spanning trees that the
// i-graph and the v-graph of a formula graph pair have in common, and no
// other tree, in the order in which Minty's enumeration qualifies them.
#pragma once

#include <cstdint>

#include "topology/setup.h"

// A set of formula-graph edges: bit e for edge e.
struct EdgeSet {
    uint64_t w[(EDGE_CAP + 63) / 64];
};

// Which search product runs. Automatic: Minty's whenever a trace shows its
// raw trees, their order or their counts, or the graph pair does not suit
// the direct search, or both graphs are the same graph (then every spanning
// tree is a common tree and Minty's search wastes nothing); otherwise the
// direct search. The tests and the bench tool force one or the other.
enum SearchChoice { SEARCH_AUTO = 0, SEARCH_MINTY = 1, SEARCH_DIRECT = 2 };
extern int search_choice;

// What the direct search did, summed over every formula since the counts
// were last cleared (by whoever reads them: the bench tool and the tests).
struct SearchCounts {
    int64_t trees;           // common trees handed back
    int64_t witnessed;       // edges included because the witness holds them
    int64_t include_trials;  // edges put to the exchange test: can they be included?
    int64_t include_failed;  // ... and could not
    int64_t exclude_trials;  // edges put to the exchange test on resuming: can they be left out?
    int64_t exclude_failed;  // ... and could not
    int64_t pair_tests;      // edges that close no loop, tested for beginning a pair that completes a tree
    int64_t pair_failed;     // ... and found to begin none
    int64_t completions;     // edges tried at the last level (after the first of a pair, only its seconds)
    int64_t rounds;          // exchange rounds beyond the first of a trial (longer augmenting paths)
};
extern SearchCounts search_counts;

// Whether the direct search can run on the graph pair that enumeration_start
// has just prepared: the x edge alone at the x node, every end inside the
// graph, the forced edges (op amps and port edges) directly after the x
// edge, with exactly the formula's port kinds and every op amp of the count.
bool direct_search_suits();

// The direct counterpart of next_common_tree: state GEN_RUNNING with the
// enumeration's tree list, accepted edges, tally and sign filled, or
// GEN_EXHAUSTED. Every tree it hands back qualifies.
void direct_next_tree();
