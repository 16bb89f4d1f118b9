// Run driver (placeholder).
#include "core/run_driver.h"

int read_netlist() { return 1; }
int kelvane_run() { return 0; }
