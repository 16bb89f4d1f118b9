// Run driver: reads netlists one after another and has each analysed.
#pragma once

// Whole run: banner, netlists, elapsed time. Always returns 0.
int kelvane_run();

// Open, read and close one netlist: 0 when it is ready for analysis, 1 when the run must stop.
int read_netlist();
