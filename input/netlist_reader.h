// Netlist reader: opens, reads and closes one netlist of the native language.
#pragma once

// Open, read and close one netlist: 0 when it is ready for analysis, 1 when the run must stop.
int read_netlist();

// Every branch takes the value of the lowest-indexed branch of its name that
// has one (the close step of read_netlist; other readers of netlists call it
// once their tables are complete).
void propagate_values();

// The last steps of closing a netlist that has its ports: the trace bits
// named, the resources reported, the derived counts and the input dump.
// Other readers of netlists call it after propagate_values.
void finish_netlist();
