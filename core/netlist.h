// Netlist tables: the one netlist being read or analysed.
//
// All tables are indexed from 1; entry 0 is never part of the netlist.
// Invariant after every entry: branch_count == passive_count + active_count.
// Branch 1 and passive edge 1 are reserved for the x edge, which the end
// entry writes from the x node (always the highest-numbered node) to node 1.
// Entry branch_count + 1 of the name list is the scratch slot: the reader
// copies every entry token there before it knows what the entry is.
#pragma once
#include <cstdint>

#include "core/limits.h"

struct PassiveEdge {
    int first;  // internal node numbers
    int second;
    int branch;  // index into the branch name list
};

// Kind told by the branch name's first letter: o/O ideal op amp (nullor),
// a generated unit element, anything else a transconductance.
struct ActiveEdge {
    int out_plus;
    int out_minus;
    int in_plus;
    int in_minus;
    int branch;
};

enum PortTerminal { PORT_I = 0, PORT_J = 1, PORT_K = 2, PORT_L = 3 };

struct Netlist {
    char name[BRANCH_CAP][NAME_SIZE];  // branch name list
    double value[BRANCH_CAP];          // numeric values, 0.0 = none
    PassiveEdge passive[PASSIVE_CAP];
    ActiveEdge active[ACTIVE_CAP];
    int mutual[ACTIVE_CAP];     // 1 on the two "a" edges of every m entry
    int label[NODE_CAP + 1];    // node label of each internal node
    int port_label[4];          // i, j, k, l as typed
    int port_node[4];           // their internal nodes
    int norm_mode;              // 0 Y0, 1 Z0, 2 or more unity
    int norm_node[4];           // n1 first, n1 second, n2 first, n2 second (0 = none)
    int requested[PARAM_ROWS];  // requested-parameter flags by catalogue row
    uint32_t trace;             // trace bitmap
    int negate;                 // set by x, consumed by the next element
    int branch_count;
    int passive_count;  // includes the x edge
    int active_count;
    int node_count;        // includes the x node once the netlist is closed
    int label_counter;     // last generated label (999 at netlist start)
    int netlist_counter;   // netlists begun in this run
    int tree_size;         // node_count - 1
    int analysed_passive;  // passive_count
};

extern Netlist net;

// Reset for a new netlist (the netlist counter is raised by one).
void netlist_reset();

// Internal node of a typed label; prints and yields node 1 at a limit or for
// a label over 999.
int node_of_label(int label);

// A generated node labelled 1000, 1001, ...; prints and yields node 1 at the limit.
int new_node();

// Append one branch together with a passive or active edge and return the
// edge index. The name is the typed token already in the scratch slot when
// generated_name is null, else generated_name is written to the new branch.
// Returns 0 (an entry outside the netlist) if a table is full.
int append_passive(const char* generated_name);
int append_active(const char* generated_name);

// End entry: branch 1 becomes "x", passive edge 1 runs from a new x node to node 1.
void netlist_close();

// tree_size and analysed_passive from the counts.
void netlist_set_derived();

// Input dump. stage 0: end of netlist; 1: after the scattering embedding;
// 2: after the conjugation of normalizing networks.
void netlist_dump(int stage);
