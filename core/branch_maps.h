// Per-branch maps read by formula evaluation and printing, and the marks of
// the normalizing networks named by the n1 and n2 entries.
#pragma once
#include "core/netlist.h"

// Branch kinds in fmap.
constexpr int FMAP_OPAMP = 1;
constexpr int FMAP_PORT = 2;   // port edge "f" or "f1"
constexpr int FMAP_PORT2 = 4;  // port edge "f2"
constexpr int FMAP_UNIT = 16;  // generated unit element "a"

struct BranchMaps {
    int branchmap[BRANCH_CAP];         // lowest branch index with the same name
    int powermap[BRANCH_CAP];          // 1 for c, C, l, L, m, M names
    int fmap[BRANCH_CAP];              // branch kind, see FMAP_*
    int ohm_list[BRANCH_CAP];          // canonical indices of r, R, z, Z, l, L, m, M names, ascending
    int ohm_count;                     // entries in ohm_list
    int norm_branch_list[BRANCH_CAP];  // 0; 1 passive reached; -1 out pair; -2 in pair; -3 both
    int norm_node[NODE_CAP + 1];       // 1 when the node belongs to a normalizing network
    int norm_node_count;               // number of marked nodes
};

extern BranchMaps maps;

void build_branch_maps();
int find_first_branch(int b);
void mark_normalizing_nets();
void trace_graph(int start);
