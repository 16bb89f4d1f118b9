// State register of the analysis layer.
//
// Module-private, owned and read by the driver alone: the port labels as
// typed, which the headers print after the embedding has moved the ports.
#include <vector>

#include "analysis/driver.h"

// Which formula records hold a result in this pass. Owner: the analysis
// driver. Readers: the driver (what to print, what to release).
// Lifetime: one pass of one netlist.
AnalysisState analysis;

// Where printed results are filed as data. Owner: the front end sets it per
// netlist (nullptr in filter mode); the driver appends. Lifetime: as the
// front end decides.
std::vector<Result>* result_sink = nullptr;
