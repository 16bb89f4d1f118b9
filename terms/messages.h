// Wording of the messages of the term store: printf formats, printed on the
// message channel exactly as they stand (their line ends included).
#pragma once

// A buffer could not grow.
inline constexpr char MSG_RESIZE_FAILED[] = "resize failed for insufficient memory\n";
// A tree with more reactive edges than groups.
inline constexpr char MSG_REACTIVE_COUNT[] = "reactive count %d outside the power groups\n";
// A term edge outside the formula graph.
inline constexpr char MSG_NO_FACTOR[] = "edge %d carries no factor of the formula\n";
// A converted term outside the groups.
inline constexpr char MSG_POWER_DROPPED[] = "term of power %d beyond the power groups 0 to %d dropped\n";
