// The table of entries and element kinds, and the lookups the reader and the maps use.
#include "core/element_kinds.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

// Node pairs of the paths columns.
constexpr unsigned NO = 0, OUT = PAIR_FIRST, IN = PAIR_SECOND, BOTH = PAIR_FIRST | PAIR_SECOND;

}  // namespace

// clang-format off
const EntryKind entry_kinds[] = {
    // name list first  second   role            ops expansion                reac   ohm    conj   nullor conducts holds meaning
    {"gm",  7, "gG",  "mM",    ENTRY_ELEMENT,    4, EXPAND_TRANSCONDUCTANCE, false, false, false, false, NO,   NO, "voltage controlled current source (transconductance)"},
    {"rm", 12, "rR",  "mM",    ENTRY_ELEMENT,    4, EXPAND_CCVS,             false, true,  false, false, BOTH, IN, "current controlled voltage source (transresistance)"},
    {"o",   9, "oO",  nullptr, ENTRY_ELEMENT,    4, EXPAND_TRANSCONDUCTANCE, false, false, false, true,  OUT,  IN, "ideal op amp (nullor)"},
    {"u",  10, "uU",  nullptr, ENTRY_ELEMENT,    4, EXPAND_VCVS,             false, false, false, false, OUT,  NO, "voltage controlled voltage source (gain)"},
    {"b",  11, "bB",  nullptr, ENTRY_ELEMENT,    4, EXPAND_CCCS,             false, false, false, false, IN,   IN, "current controlled current source (gain)"},
    {"m",  13, "mM",  nullptr, ENTRY_ELEMENT,    4, EXPAND_MUTUAL,           true,  true,  false, false, BOTH, NO, "mutual inductance between the two pairs"},
    {"gy",  8, "gG",  "yY",    ENTRY_ELEMENT,    4, EXPAND_GYRATOR,          false, false, false, false, BOTH, NO, "gyrator (gyration conductance)"},
    {"f",  16, "fF",  nullptr, ENTRY_PORT,       4, EXPAND_NONE,             false, false, false, false, NO,   NO, "port 1 is (i, j), port 2 is (k, l)"},
    {"p",  15, "pP",  nullptr, ENTRY_REQUEST,    0, EXPAND_NONE,             false, false, false, false, NO,   NO, "compute this parameter"},
    {"g",   4, "gG",  nullptr, ENTRY_ELEMENT,    2, EXPAND_ONE_PORT,         false, false, false, false, OUT,  NO, "conductance"},
    {"z",   6, "zZ",  nullptr, ENTRY_ELEMENT,    2, EXPAND_ONE_PORT,         false, true,  false, false, OUT,  NO, "impedance"},
    {"y",   5, "yY",  nullptr, ENTRY_ELEMENT,    2, EXPAND_ONE_PORT,         false, false, false, false, OUT,  NO, "admittance"},
    {"r",   1, "rR",  nullptr, ENTRY_ELEMENT,    2, EXPAND_ONE_PORT,         false, true,  false, false, OUT,  NO, "resistor"},
    {"l",   2, "lL",  nullptr, ENTRY_ELEMENT,    2, EXPAND_ONE_PORT,         true,  true,  true,  false, OUT,  NO, "inductor"},
    {"c",   3, "cC",  nullptr, ENTRY_ELEMENT,    2, EXPAND_ONE_PORT,         true,  false, true,  false, OUT,  NO, "capacitor"},
    {"n",  14, "nN",  nullptr, ENTRY_NORMALIZE,  1, EXPAND_NONE,             false, false, false, false, NO,   NO, "scattering reference: 0 Y0, 1 Z0, 2 unity; n1/n2 p q a reference network"},
    {"e",  17, "eE",  nullptr, ENTRY_END,        0, EXPAND_NONE,             false, false, false, false, NO,   NO, "end of the netlist"},
    {"h",   0, "hH",  nullptr, ENTRY_HELP,       0, EXPAND_NONE,             false, false, false, false, NO,   NO, "print the built-in manual and stop"},
    {"t",   0, "tT",  nullptr, ENTRY_TRACE,      1, EXPAND_NONE,             false, false, false, false, NO,   NO, "trace bitmap"},
    {"v",  18, "vV",  nullptr, ENTRY_VALUE,      1, EXPAND_NONE,             false, false, false, false, NO,   NO, "numeric value of the element just entered"},
    {"x",  19, "xX",  nullptr, ENTRY_NEGATE,     0, EXPAND_NONE,             false, false, false, false, NO,   NO, "negate the next element"},
    {"",    0, "",    nullptr, ENTRY_UNRECOGNIZED, 0, EXPAND_NONE,           false, false, false, false, NO,   NO, ""},
};

// In the order of the Expansion enumeration.
constexpr ExpansionRow expansion_rows[] = {
    // expansion                negation            cost       negated
    {EXPAND_NONE,              NEGATE_NONE,        {0, 0, 0}, {0, 0, 0}},
    {EXPAND_ONE_PORT,          NEGATE_CONVERTER,   {0, 1, 0}, {2, 3, 1}},
    {EXPAND_TRANSCONDUCTANCE,  NEGATE_OUTPUT_PAIR, {0, 0, 1}, {0, 0, 1}},
    {EXPAND_GYRATOR,           NEGATE_OUTPUT_PAIR, {0, 0, 2}, {0, 0, 2}},
    {EXPAND_VCVS,              NEGATE_OUTPUT_PAIR, {1, 1, 2}, {1, 1, 2}},
    {EXPAND_CCCS,              NEGATE_OUTPUT_PAIR, {1, 1, 2}, {1, 1, 2}},
    {EXPAND_CCVS,              NEGATE_OUTPUT_PAIR, {2, 2, 3}, {2, 2, 3}},
    {EXPAND_MUTUAL,            NEGATE_OUTPUT_PAIR, {6, 4, 6}, {6, 4, 6}},
};
// clang-format on
const int entry_kind_count = static_cast<int>(std::size(entry_kinds));

namespace {

// Checks at compile time that every row sits at the index of its enumerator, since the lookups
// below index the table directly instead of searching it.
constexpr bool rows_in_order() {
    for (size_t k = 0; k < std::size(expansion_rows); ++k)
        if (expansion_rows[k].expansion != static_cast<Expansion>(k)) return false;
    return true;
}
// The loop catches swapped rows and a row left out in the middle; the size test catches one left
// out at the end. EXPAND_MUTUAL stands for the last enumerator, so an expansion added after it
// must take its place here.
static_assert(rows_in_order() && std::size(expansion_rows) == EXPAND_MUTUAL + 1,
              "one expansion row per expansion, in order");

}  // namespace

// The index is not checked, so the argument must be a real enumerator. The reference points into a
// constant table and stays valid for the whole run.
const ExpansionRow& expansion_row(Expansion expansion) { return expansion_rows[expansion]; }

// Only the one-port costs more when negated: plain it adds one passive edge, negated {2, 3, 1},
// that is two nodes, three passive edges and one active edge. Exchanging the output terminals of a
// two-port adds nothing, so its two costs are equal.
ExpansionCost expansion_cost(Expansion expansion, bool negated) {
    const ExpansionRow& row = expansion_rows[expansion];
    return negated ? row.negated_cost : row.cost;
}

namespace {

// The NUL test is needed because strchr also finds the terminator, so a one-letter token's empty
// second character would otherwise match every set. A null set matches nothing.
bool one_of(char c, const char* set) { return c != '\0' && set && std::strchr(set, c) != nullptr; }

// The element kinds whose first letter is ch: ch's symbols share their units.
template <class Field>
bool letter_has(char ch, Field field) {
    // Rows without an expansion are skipped, so entries such as p, f or n lend no units to symbols
    // starting with their letter. Where several kinds share a letter, one row with the flag is
    // enough: 'r' is looked up in both rm and r.
    for (const EntryKind& k : entry_kinds)
        if (k.expansion != EXPAND_NONE && one_of(ch, k.first) && k.*field) return true;
    return false;
}

}  // namespace

// The first matching row wins, so table order decides: 'g' with 'm' stops at gm, while 'g' with
// '1' fails the second letter of gm and gy and falls through to g.
const EntryKind& entry_kind_of(char c1, char c2) {
    for (const EntryKind& k : entry_kinds) {
        // The closing row has an empty letter set that can never match, so it is recognized by its
        // role.
        if (k.role == ENTRY_UNRECOGNIZED) return k;
        // Without a second set, c2 is ignored, so "end" selects the e row by its first letter
        // alone.
        if (one_of(c1, k.first) && (!k.second || one_of(c2, k.second))) return k;
    }
    return entry_kinds[entry_kind_count - 1];
}

bool letter_is_reactive(char ch) { return letter_has(ch, &EntryKind::reactive); }
bool letter_is_ohm_unit(char ch) { return letter_has(ch, &EntryKind::ohm_unit); }
bool letter_is_conjugated(char ch) { return letter_has(ch, &EntryKind::conjugated); }
bool letter_is_opamp(char ch) { return letter_has(ch, &EntryKind::nullor); }
// Unit elements are generated and have no row in the table, so the letter is compared directly,
// and in lower case only.
bool letter_is_unit_element(char ch) { return ch == 'a'; }

// Unlike entry_kind_of, this compares the whole name and its case. The role test makes names of
// other entries, such as "p" or "f", return nullptr although they have rows. The name must not be
// null.
const EntryKind* element_kind_named(const char* name) {
    for (const EntryKind& k : entry_kinds)
        if (k.role == ENTRY_ELEMENT && std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// All four flags must agree, not just the unit. 'm' does not speak for an inductor: both are
// reactive and in ohms, but only l is conjugated. A letter no element uses has every flag false,
// so "H1" fits a conductance but not a resistor.
bool letter_speaks_for(char ch, const EntryKind& kind) {
    // The last test is needed because 'a' also has every flag false and would otherwise pass for
    // kinds such as g or u, letting a typed symbol be taken for a generated unit element.
    return letter_is_reactive(ch) == kind.reactive && letter_is_ohm_unit(ch) == kind.ohm_unit &&
           letter_is_conjugated(ch) == kind.conjugated && letter_is_opamp(ch) == kind.nullor &&
           !letter_is_unit_element(ch);
}

const char* entry_list_text() {
    // The text is built on the first call and kept, so the returned pointer stays valid
    // afterwards.
    static const std::string text = [] {
        std::string s;
        // Starting at 1 leaves out the rows whose place is 0 (h, t and the closing row). The row
        // count is a sufficient upper bound as long as no place exceeds it; a gap in the numbering
        // is passed over without an empty item.
        for (int place = 1; place <= entry_kind_count; ++place)
            for (const EntryKind& k : entry_kinds)
                if (k.listed == place) {
                    if (!s.empty()) s += ",";
                    s += k.name;
                }
        return s;
    }();
    return text.c_str();
}
