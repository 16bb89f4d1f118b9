// The SPICE reader's records, shared by its two stages: spice.cpp reads the
// cards and flattens the subcircuits into raw elements, spice_ports.cpp finds
// the ports, resolves the sources and builds the circuit from them.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "readers/circuit.h"
#include "readers/diagnostics.h"
#include "readers/messages.h"

namespace spice_deck {

// A token of a card, where it is written.
struct Token {
    std::string text;
    int line;
    int column;
};

// One card: a line of the deck with its continuation lines.
struct Card {
    std::vector<Token> tok;
    std::string text;  // the card's text, lower case, continuation lines joined
    int line;
};

// A .subckt definition.
struct Subckt {
    std::string name;
    std::vector<std::string> pins;                              // lower case
    std::vector<std::pair<std::string, std::string>> defaults;  // lower-case name, expression
    std::vector<Card> body;
    int line;
};

// Parameters of one scope: expressions evaluated on first use.
struct ParamScope {
    const ParamScope* parent = nullptr;
    std::map<std::string, std::string> expression;
    std::map<std::string, double> value;
    std::set<std::string> evaluating;
};

// One element of the flattened deck, before the sources are resolved.
struct Raw {
    char card;              // its device's letter: 'R', 'V', ...; 'O' for an E ... inf or an X ... opamp
    const EntryKind* kind;  // the engine's element kind it becomes; nullptr: a V or I source
    std::string written;    // "R2", "X1.R2"
    std::string key;        // lower case of written
    std::string symbol;     // "R2", "R2_X1"
    std::vector<int> nodes;
    bool has_value = false;
    double value = 0.0;
    std::vector<std::string> refs;  // F, H: the sensed V source; K: the inductors (keys)
    std::vector<Token> ref_tokens;
    bool ac = false;  // V, I: an AC value is given
    int portnum = 0;  // V: portnum given
    bool z0_given = false;
    double z0 = 50.0;
    int line;
    int column;
};

// Where the diagnostics go; failed once an error is among them.
struct Reader {
    const std::string& file;
    std::vector<Diagnostic>& diagnostics;
    bool failed = false;

    // A diagnostic of the readers' table (its severity is its row's), at line and column.
    template <class... A>
    void add(int line, int column, ReaderCode<A...> code, const A&... a) {
        add(reader_diagnostic(code, file, line, column, a...));
    }
    // The same at a token.
    template <class... A>
    void at(const Token& t, ReaderCode<A...> code, const A&... a) {
        add(t.line, t.column, code, a...);
    }
    void add(Diagnostic d) {
        if (d.severity == SEVERITY_ERROR) failed = true;
        diagnostics.push_back(std::move(d));
    }
};

// The deck: its top-level cards, definitions and printed voltages, and as
// it is flattened, its nodes and raw elements.
struct Deck {
    explicit Deck(Reader& reader) : r(reader) {}
    Reader& r;
    std::vector<Card> top;
    std::map<std::string, Subckt> subckts;
    std::set<std::string> globals;
    ParamScope global_params;
    std::vector<std::string> model_names;  // lower case, with their cards for the notes
    std::vector<Token> model_tokens;
    std::set<std::string> models_used;
    std::vector<std::pair<std::string, std::string>> outputs;  // v(a) / v(a,b) the deck prints, lower case
    std::vector<Token> output_cards;                           // the card of each output
    std::string tf_source;                                     // .tf's input source, lower case
    Token tf_token{"", 0, 0};

    // nodes
    std::vector<std::string> node_names{"0"};
    std::map<std::string, int> node_index{{"0", 0}};

    std::vector<Raw> raws;
    bool flattening_stopped = false;
    size_t instances = 0;
};

inline bool is_ground(const std::string& key) { return key == "0" || key == "gnd"; }

// The ports as they are found: the source that is a port, or its node pair
// (deck nodes; a sensed port source's plus node becomes -2 - n, n already a
// circuit node).
struct Ports {
    int source[2] = {-1, -1};  // raw index of the V or I source that is the port
    int node[2][2] = {{-1, -1}, {-1, -1}};
};

// The ports: from portnum, overridden by the options, else found in the
// deck's sources and printed voltages. An error for each port still missing.
Ports find_ports(Deck& d, const PortOption port_option[2]);

// The circuit from the raw elements and the ports: V sources that are no
// port become shorts (or chains through the inputs of the F and H elements
// that sense them), I sources opens, K cards m elements on their inductors.
// False when an error is found.
bool build_circuit(Deck& d, Ports ports, Circuit* circuit);

}  // namespace spice_deck
