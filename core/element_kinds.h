// Element kinds and the other entries of the input language, as data: the
// one table of element kinds that the engine and the front end read.
//
// One row per entry. The reader finds an entry's row by the first one or two
// letters of its token; the branch maps find a symbol's units by the first
// letter of its name; the scattering embedding and the conjugation find the
// elements a normalizing network conjugates; the front end's readers give
// every element its row, and read its operands, units and paths from it.
// Adding an element kind means a row here; a kind that needs a new expansion
// also needs that expansion's row below and its edges in
// input/expansion.cpp.
#pragma once

enum EntryRole {
    ENTRY_ELEMENT,    // an element: its operands are node labels, a two-port's output pair first
    ENTRY_PORT,       // f: the port designator
    ENTRY_REQUEST,    // p: a parameter to compute
    ENTRY_NORMALIZE,  // n, n1, n2: scattering references
    ENTRY_END,        // e, end
    ENTRY_HELP,       // h
    ENTRY_TRACE,      // t: trace bits
    ENTRY_VALUE,      // v: numeric value of the element just entered
    ENTRY_NEGATE,     // x: negate the next element
    ENTRY_UNRECOGNIZED
};

// How an element is stored as graph edges (input/expansion.h).
enum Expansion {
    EXPAND_NONE,
    EXPAND_ONE_PORT,          // r l c g y z
    EXPAND_TRANSCONDUCTANCE,  // gm, and o (an op amp is an active edge named o...)
    EXPAND_GYRATOR,
    EXPAND_VCVS,   // u
    EXPAND_CCCS,   // b
    EXPAND_CCVS,   // rm
    EXPAND_MUTUAL  // m
};

// What an x entry before the element does.
enum Negation {
    NEGATE_NONE,
    NEGATE_CONVERTER,   // the one-port goes inside a negative impedance converter
    NEGATE_OUTPUT_PAIR  // the two-port's output terminals are exchanged
};

// Nodes and edges that one element adds to the tables (what the manual's
// resource table lists).
struct ExpansionCost {
    int generated_nodes;
    int passive_edges;
    int active_edges;
};

// One row per expansion: what an x entry before the element does, and what
// the element adds to the tables, plain and negated. input/expansion.cpp
// stores the edges; a test runs every expansion against its row.
struct ExpansionRow {
    Expansion expansion;
    Negation negation;
    ExpansionCost cost;
    ExpansionCost negated_cost;
};
const ExpansionRow& expansion_row(Expansion expansion);
ExpansionCost expansion_cost(Expansion expansion, bool negated);

// An element's node pairs: its operands 1 and 2 (a two-port's output) and 3
// and 4 (its input).
enum NodePairs : unsigned { PAIR_FIRST = 1, PAIR_SECOND = 2 };

struct EntryKind {
    const char* name;    // as the messages list it: "r", "gm", ...
    int listed;          // place in the unrecognized-entry message's list; 0: not listed
    const char* first;   // first letters that select the row (both cases)
    const char* second;  // second letters it also needs, or nullptr
    EntryRole role;
    int operands;  // node labels read after the token (an element: 2 or 4)
    Expansion expansion;
    bool reactive;        // its symbol carries a power of s (c, l, m)
    bool ohm_unit;        // its symbol stands for an impedance (r, z, l, m, rm)
    bool conjugated;      // a normalizing network's one-port of this kind is conjugated (c, l)
    bool nullor;          // an ideal op amp: its symbol names it and carries no value (o)
    unsigned conducts;    // node pairs between which it gives current a path (NodePairs)
    unsigned holds;       // node pairs it holds at one voltage (an op amp's inputs, a sensing short)
    const char* meaning;  // one line for summaries
};

// The rows in the order the reader tries them: "gm" and "rm" before "g" and
// "r", "gy" before "g".
extern const EntryKind entry_kinds[];
extern const int entry_kind_count;

// The row of an entry token's first two characters (c2 may be NUL); the
// last row (ENTRY_UNRECOGNIZED) when none matches.
const EntryKind& entry_kind_of(char c1, char c2);

// The element kind of a name ("r", "gm", ...); nullptr when none has it.
const EntryKind* element_kind_named(const char* name);

// Units and graph role of a symbol, told by the first letter of its name:
// that of the element kinds whose first letter it is.
bool letter_is_reactive(char ch);
bool letter_is_ohm_unit(char ch);
bool letter_is_conjugated(char ch);

// Generated branches: "o" op amps (typed op amps are named o... as well) and
// "a" unit elements.
bool letter_is_opamp(char ch);
bool letter_is_unit_element(char ch);

// Whether a symbol that begins with ch has the units and the graph role of
// an element of this kind (a name that does not gets the kind's first letter
// before it: "H1" becomes "rH1").
bool letter_speaks_for(char ch, const EntryKind& kind);

// The entries the unrecognized-entry message lists, in their order:
// "r,l,c,g,y,z,gm,gy,o,u,b,rm,m,n,p,f,e,v,x".
const char* entry_list_text();
