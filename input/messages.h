// Wording of the messages of the native reader: printf formats, printed on the
// message channel exactly as they stand (their line ends included).
#pragma once

// A second f entry.
inline constexpr char MSG_SECOND_PORT[] = "error-- more than one port indicator is used\n";
// A p entry naming no parameter.
inline constexpr char MSG_UNKNOWN_PARAMETER[] = " %s does not match the list of parameter names, see help info.\n";
// A malformed n entry, first line.
inline constexpr char MSG_N_USAGE[] = "n1 node# node#  or n2 node# node# is proper usage for\n";
// A malformed n entry, second line.
inline constexpr char MSG_N_USAGE_2[] = "scattering parameter normalizing network references\n";
// An entry of no known kind (token, list of entries).
inline constexpr char MSG_UNRECOGNIZED[] = "unrecognized element prefix-- '%s': must be %s\n";
// After MSG_UNRECOGNIZED.
inline constexpr char MSG_UNRECOGNIZED_HINT[] = "h as input prints help\n";
// Too many passive edges.
inline constexpr char MSG_ONE_PORT_LIMIT[] =
    "number of one-port elements(= %d) exceeds limit of %d\n or improper input applied\n";
// Too many active edges.
inline constexpr char MSG_TWO_PORT_LIMIT[] =
    "number of two-port elements(= %d) exceeds limit of %d\n or improper input applied\n";
// A name longer than the names kept.
inline constexpr char MSG_TRUNCATED[] = "following branch name was truncated to %d characters:\n";
// A netlist without f, line 1.
inline constexpr char MSG_NO_PORT[] = "please provide a port node indication: f (lower case or upper case),\n";
// Line 2.
inline constexpr char MSG_NO_PORT_2[] =
    "whitespace, +port1 node#, whitespace, -port1 node#, whitespace, +port2 node#, whitespace, -port2 node#\n\r";
// Line 3.
inline constexpr char MSG_NO_PORT_3[] = "example:\n";
// Line 4.
inline constexpr char MSG_NO_PORT_4[] = "f 1 0 2 4\n";
