// Wording of the messages of the run driver: printf formats, printed on the
// message channel exactly as they stand (their line ends included).
#pragma once

// A netlist without f, line 1.
inline constexpr char MSG_NO_PORT[] = "please provide a port node indication: f (lower case or upper case),\n";
// Line 2.
inline constexpr char MSG_NO_PORT_2[] = "whitespace, +port1 node#, whitespace, -port1 node#, whitespace, +port2 node#, whitespace, -port2 node#\n\r";
// Line 3.
inline constexpr char MSG_NO_PORT_3[] = "example:\n";
// Line 4.
inline constexpr char MSG_NO_PORT_4[] = "f 1 0 2 4\n";
