// Element kinds and the other entries of the input language, as data.
//
// One row per entry. The reader finds an entry's row by the first one or two
// letters of its token; the branch maps find a symbol's units by the first
// letter of its name; the scattering embedding and the conjugation find the
// elements a normalizing network conjugates. Adding an element kind means a
// row here, its expansion in input/expansion.cpp, and its storage in
// input/entries.cpp if it needs a new expansion.
#pragma once

enum EntryRole {
    ENTRY_ONE_PORT,   // two node labels; one passive edge
    ENTRY_TWO_PORT,   // four node labels, output pair first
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

struct EntryKind {
    const char* name;    // as the messages list it: "r", "gm", ...
    int listed;          // place in the unrecognized-entry message's list; 0: not listed
    const char* first;   // first letters that select the row (both cases)
    const char* second;  // second letters it also needs, or nullptr
    EntryRole role;
    int operands;  // node labels read after the token
    Expansion expansion;
    Negation negation;
    bool reactive;        // its symbol carries a power of s (c, l, m)
    bool ohm_unit;        // its symbol stands for an impedance (r, z, l, m, rm)
    bool conjugated;      // a normalizing network's one-port of this kind is conjugated (c, l)
    const char* meaning;  // one line for summaries
};

// The rows in the order the reader tries them: "gm" and "rm" before "g" and
// "r", "gy" before "g".
extern const EntryKind entry_kinds[];
extern const int entry_kind_count;

// The row of an entry token's first two characters (c2 may be NUL); the
// last row (ENTRY_UNRECOGNIZED) when none matches.
const EntryKind& entry_kind_of(char c1, char c2);

// Units and graph role of a symbol, told by the first letter of its name:
// that of the element kinds whose first letter it is.
bool letter_is_reactive(char ch);
bool letter_is_ohm_unit(char ch);
bool letter_is_conjugated(char ch);

// Generated branches: "o" op amps (typed op amps are named o... as well) and
// "a" unit elements.
bool letter_is_opamp(char ch);
bool letter_is_unit_element(char ch);

// The entries the unrecognized-entry message lists, in their order:
// "r,l,c,g,y,z,gm,gy,o,u,b,rm,m,n,p,f,e,v,x".
const char* entry_list_text();
