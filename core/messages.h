// Wording of the messages of netlist tables and branch maps: printf formats, printed on the
// message channel exactly as they stand (their line ends included).
#pragma once

// A branch name missing from the name list.
inline constexpr char MSG_BRANCH_NOT_FOUND[] = "can't find %s <=> branch[%d] in %d branches\n";
// The normalizing-network walk ran out of stack.
inline constexpr char MSG_TRACE_STACK_FULL[] = "tilt\n";
// Too many nodes.
inline constexpr char MSG_NODE_LIMIT[] = "number of nodes(= %d) exceeds limit of %d\n or improper input applied\n";
// A node label over 999.
inline constexpr char MSG_LABEL_TOO_LARGE[] = "node label %d must be less than 1000\n";
