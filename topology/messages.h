// Wording of the messages of the formula set-up and the tree search: printf formats, printed on the
// message channel exactly as they stand (their line ends included).
#pragma once

// The term store could not grow.
inline constexpr char MSG_COMBINING_MEMORY[] = "insufficient memory for combining admittance terms\n";
// Raw i-trees met (also a trace line).
inline constexpr char MSG_RAW_COUNT[] = "raw i-trees  evaluated:%9d\n";
// Qualified common trees met (also a trace line).
inline constexpr char MSG_QUALIFIED_COUNT[] = "qualified common trees:%9d\n";
// The search ran out of stack.
inline constexpr char MSG_STACK_EXHAUSTED[] = "tree enumeration stack exhausted; remaining trees skipped\n";
// Counts outside the tables.
inline constexpr char MSG_TABLES_INCONSISTENT[] = "formula %s skipped: the netlist tables are inconsistent\n";
// A graph pair over the search tables.
inline constexpr char MSG_GRAPH_TOO_LARGE[] =
    "formula %s skipped: its graphs have %d edges and %d nodes, more than the %d edges and %d nodes the tree "
    "enumeration holds\n";
// An element on a node left out.
inline constexpr char MSG_NODE_OUTSIDE[] =
    "formula %s skipped: an element is connected to a node outside the network\n";
// A port on a reference network.
inline constexpr char MSG_PORT_IN_NETWORK[] = "formula %s skipped: a port node lies in a normalizing network\n";
// A formula abandoned for memory.
inline constexpr char MSG_BUFFER_MEMORY[] =
    "insufficient memory to buffer common trees; remainder of function evaluation skipped\n";
