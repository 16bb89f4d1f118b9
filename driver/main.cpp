// kelvane: symbolic two-port analysis of linear networks; a filter from
// standard input to standard output.
#include "driver/run_driver.h"

int main() { return kelvane_run(); }
