// Command line of the front end: the options, their parsing and the usage text.
//
// The table of options lives in options.cpp; an option is added there, to
// FrontendOptions below, and to the usage text, in that order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "readers/circuit.h"
#include "readers/diagnostics.h"
#include "report/render.h"

enum InputLanguage { LANGUAGE_BY_NAME = 0, LANGUAGE_NATIVE = 1, LANGUAGE_SPICE = 2 };

struct FrontendOptions {
    std::vector<std::string> files;       // "-" is standard input; none given means "-"
    InputLanguage language;               // --native, --spice, or by the file name
    std::vector<std::string> parameters;  // -p names, in the order given
    std::string output_file;              // -o; empty: standard output
    uint32_t trace;                       // -t bits, added to the netlist's
    bool reference_given;                 // -n given
    int reference_mode;                   // -n: 0 Y0, 1 Z0, 2 unity
    PortOption port[2];                   // --port1, --port2
    std::string format;                   // --format
    bool max_memory_given;                // --max-memory given
    size_t max_memory;                    // bytes; 0 = no limit
    bool substitute_values;               // numeric values replace the symbols (SPICE values stay symbolic otherwise)
    RenderOptions render;                 // --values, --cancel, --normalize, --at, --sweep, --poles-zeros, --plot
};

enum ParseOutcome { PARSE_RUN, PARSE_DONE, PARSE_USAGE_ERROR };

// Parses argv into *options. PARSE_DONE: --help or --version was printed on
// out; PARSE_USAGE_ERROR: *error says what is wrong (a DC_OPTION_ code of
// cli/messages.h, without a file).
ParseOutcome parse_options(int argc, char** argv, FrontendOptions* options, Diagnostic* error, FILE* out);

// A usage error as the program prints it after "kelvane: ": the message,
// then its hint in parentheses.
std::string usage_error_text(const Diagnostic& error);

// The formats --format accepts, in the order the usage lists them.
const std::vector<std::string>& output_formats();

// A size such as 4G, 512M, 100000 (K, M, G, T are powers of 1024; a
// trailing B or iB is allowed); false when it is not one.
bool parse_size(const std::string& text, size_t* bytes);

// The usage text of --help.
void print_usage(FILE* out);
