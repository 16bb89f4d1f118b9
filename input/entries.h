// Netlist entries: the entry loop that reads one netlist into the netlist tables.
//
// Each entry begins with a token whose first one or two letters say what it
// is; the token is cut to 12 characters and copied into the scratch slot of
// the branch name list before the entry is known. After every entry the edge
// and node counts are tested against their bounds, so that no entry starts
// with more than 89 passive edges, 29 active edges or 34 nodes.
#pragma once

#include "input/lexer.h"

// The reader's own state for the netlist being read.
struct ReaderState {
    bool port_seen;         // an f entry has been read
    bool request_seen;      // a p entry has been read (the first clears all requests)
    int value_target;       // branch a v entry gives its value to
    char token[TOKEN_CAP];  // entry token, and the parameter name of a p entry
};

extern ReaderState reader;

// Reader state at the start of a netlist: no f, no p, value target branch 1.
void reader_open();

// Reads entries up to the end entry: 0 when the netlist ended and passed
// the bounds test, 1 when the run must stop (end of input or input error).
int read_entries();
