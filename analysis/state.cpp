// State register of the analysis layer.
//
// Module-private, owned and read by the driver alone: the port labels as
// typed, which the headers print after the embedding has moved the ports.
#include "analysis/passes.h"

// Which formula records hold a result in this pass. Owner: the analysis
// driver. Readers: the driver (what to print, what to release).
// Lifetime: one pass of one netlist.
AnalysisState analysis;

// Where printed results are handed as data. Owner: the engine's door sets it
// for one call (nullptr in filter mode); the driver hands over. Lifetime:
// one call of the door.
ResultSink* result_sink = nullptr;
