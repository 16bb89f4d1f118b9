// Native netlists in the front end: a scan of the text that finds what the
// reader would misread or refuse, before the reader itself reads it.
//
// The scan follows the reader's own rules (separators, nested comments,
// the entry kinds by their first letters, operands read as labels, numbers
// or names), token by token, keeping every token's line and column. It
// splits the text into netlists, checks each one, and builds the text the
// reader is given: the netlist as written, with the command line's entries
// added before its end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "readers/circuit.h"
#include "readers/diagnostics.h"

struct NativeElement {
    std::string name;  // cut to 12 characters
    char kind;         // 'r' one-port; 'g' gm, 'o' op amp, 'u', 'b', 'h' rm, 'm', 'y' gy
    int labels[4];
    int label_count;
    int line;
    int column;
};

struct NativeNetlist {
    std::vector<Diagnostic> diagnostics;
    bool failed;       // an error: the netlist is not analysed
    bool help;         // an h entry: the manual is printed and the input ends there
    std::string feed;  // the text the reader is given
    int first_line;    // line of its first entry
    std::vector<NativeElement> elements;
    bool has_port;
    int port_labels[4];
    int port_line;
    int port_column;
};

// What a caller adds to every netlist of a file: ports by label (they replace
// the netlist's f entry), parameters, trace bits and the scattering reference.
struct NativeAdditions {
    PortOption port[2] = {{false, "", ""}, {false, "", ""}};
    std::vector<std::string> parameters;
    uint32_t trace = 0;
    bool reference_given = false;
    int reference_mode = 0;
};

// Splits and checks the native netlists of a file. Errors of the added
// ports concern every netlist and are reported in each.
std::vector<NativeNetlist> native_scan(const std::string& file, const std::string& text,
                                       const NativeAdditions& additions);
