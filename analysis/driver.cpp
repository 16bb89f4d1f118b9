// Analysis driver (placeholder until the formula pass lands).
#include "analysis/driver.h"

AnalysisState analysis;

void analyse_netlist() {}
