// Every capacity and limit of the program, in one place.
//
// The tables are fixed-capacity and indexed from 1. Several figures are the
// same capacity seen from two sides (a branch index is also a multiplicity
// column, a node count bounds the tree size and so the power groups): those
// are defined from one another here, so that they cannot drift apart.
#pragma once
#include <cstdint>

// ---- netlist tables ----------------------------------------------------------
constexpr int BRANCH_CAP = 134;  // branch names and values, indices 0..133
constexpr int NAME_CHARS = 12;   // characters kept of a branch name
constexpr int NAME_SIZE = NAME_CHARS + 1;
constexpr int PASSIVE_CAP = 98;   // passive edges 0..97
constexpr int ACTIVE_CAP = 36;    // active edges 0..35
constexpr int NODE_CAP = 43;      // highest internal node number
constexpr int PARAM_ROWS = 32;    // rows of the parameter catalogue
constexpr int FORMULA_COUNT = 8;  // topological formulas

// Limits printed in the resource report and the help (what the classic
// texts say; the reader's bounds below are what it enforces).
constexpr int REPORTED_BRANCH_LIMIT = 120;
constexpr int REPORTED_NODE_LIMIT = 35;
constexpr int REPORTED_PASSIVE_LIMIT = 90;
constexpr int REPORTED_ACTIVE_LIMIT = 30;

// Bounds the reader enforces after every entry (a count at or above the
// bound is an error; the messages name bound - 1). The counts include the x
// edge, its branch and the x node, and everything the expansions generate.
constexpr int PASSIVE_BOUND = 90;
constexpr int ACTIVE_BOUND = 30;
constexpr int LABEL_NODE_BOUND = 35;            // node of label refuses at this count
constexpr int GENERATED_NODE_BOUND = NODE_CAP;  // new node refuses at this count
constexpr int LABEL_MAX = 999;                  // highest node label

// ---- input -------------------------------------------------------------------
constexpr int TOKEN_CAP = 128;  // token buffer: 127 characters and a NUL

// ---- formula graphs and the tree search --------------------------------------
constexpr int EDGE_CAP = BRANCH_CAP;  // formula graph edges 1..133
constexpr int STACK_CAP = NODE_CAP;   // saved alternatives of the search

// ---- term records --------------------------------------------------------------
constexpr int MULT_COUNT = BRANCH_CAP;    // multiplicities by canonical branch index
constexpr int FORMULA_GROUPS = NODE_CAP;  // power groups of a formula record (reactive count 0..42)
// Power groups of the working records. Unit correction can raise a term's
// power of s above 42 (the converted inductive impedances add to it): at
// most the tree size plus every inductive edge, well below this.
constexpr int WORK_GROUPS = 192;
constexpr int GRAPH_EDGES = EDGE_CAP;              // one key unit per formula graph edge
constexpr int32_t INITIAL_TERMS = 5762;            // term entries of a new formula record
constexpr int32_t INITIAL_POLY_ROWS = BRANCH_CAP;  // rows per power group of a new record
