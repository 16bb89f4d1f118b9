// Native netlists in the front end, read once: a scan of the text by the
// reader's own rules (separators, nested comments, the entry kinds by their
// first letters, operands read as labels, numbers or names), token by
// token, keeping every token's line and column. It splits the text into
// netlists, checks each one, and makes of each the circuit the engine's
// door takes, with the caller's additions as entries of their own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "readers/circuit.h"
#include "readers/diagnostics.h"

// One netlist of a native file, scanned: its diagnostics and, when it has
// no error, the circuit as the engine takes it (the additions included).
struct NativeNetlist {
    std::vector<Diagnostic> diagnostics;
    bool failed;     // an error: the netlist is not analysed
    bool help;       // an h entry: the manual is printed and the input ends there
    int first_line;  // line of its first entry
    // The netlist's own text: from its first entry to its end entry (or the
    // end of the file, then closing `closed_comment` open comments).
    size_t text_begin;
    size_t text_end;
    int closed_comment = 0;
    std::vector<CircuitElement> elements;  // nodes are labels; names as cut, as written
    bool has_port;
    int port_labels[4];
    int port_line;
    int port_column;
    EngineCircuit circuit;        // elements, ports and networks in the engine's terms
    std::vector<int> parameters;  // catalogue rows of its p entries and the additions'; none: all
    bool reference_given = false;
    int reference_mode = 0;
    uint32_t trace = 0;

    // The request of its own entries: parameters, reference and trace bits.
    EngineRequest request() const {
        EngineRequest r;
        r.parameters = parameters;
        r.reference_given = reference_given;
        r.reference_mode = reference_mode;
        r.trace = trace;
        return r;
    }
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
