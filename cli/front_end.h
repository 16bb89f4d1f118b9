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

// One source given in memory instead of a file, read, checked and analysed as
// frontend_run reads a file: `name` stands for it in the diagnostics and, as a
// file name, gives its language when the options leave that open; `raw` is
// its bytes (UTF-16 with its byte-order mark reads as well). Diagnostics are
// printed on `diagnostics` as they arise (nullptr: kept in the reports only).
std::vector<NetlistReport> frontend_run_text(const FrontendOptions& options, const std::string& name,
                                             const std::string& raw, FILE* results, FILE* diagnostics);
