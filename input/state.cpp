// State register of the input layer: the native reader's process-wide records.
#include "input/entries.h"
#include "input/lexer.h"

// The lexer's current character and source. Owner: input/lexer (tests and
// the front end point it at a memory source). Readers: input/entries.
// Lifetime: the run; the current character carries from one netlist to the
// next, which is why the echo of a netlist starts with the byte that ended
// the previous one.
LexerState lexer = {0, false, nullptr, 0, 0};

// The reader's own state for the netlist being read (f and p seen, the
// element a v entry gives its value to, the entry token).
// Owner: input/entries. Readers: the run driver (whether an f was read).
// Lifetime: reset when a netlist opens.
ReaderState reader;
