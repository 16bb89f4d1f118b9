// The front end's run: the command line, then every file's netlists read,
// checked, analysed and reported.
#pragma once
#include <vector>

#include "cli/options.h"
#include "report/report.h"

// The whole run of `kelvane [OPTIONS] FILE...`: exit status 0 when results
// were printed without error, 1 on input errors, 2 on usage errors.
int frontend_main(int argc, char** argv);

// Reads, checks and analyses every file of the options, printing the
// diagnostics on standard error as they arise and the text results on
// `results` (nullptr: not printed). One report per netlist, in order.
std::vector<NetlistReport> frontend_run(const FrontendOptions& options, FILE* results);
