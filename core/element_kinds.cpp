// The table of entries and element kinds, and the lookups the reader and the maps use.
#include "core/element_kinds.h"

#include <cstring>
#include <iterator>
#include <string>

// clang-format off
const EntryKind entry_kinds[] = {
    // name list first  second role            ops expansion                negation            reac   ohm    conj   meaning
    {"gm",  7, "gG",  "mM", ENTRY_TWO_PORT,  4, EXPAND_TRANSCONDUCTANCE, NEGATE_OUTPUT_PAIR, false, false, false, "voltage controlled current source (transconductance)"},
    {"rm", 12, "rR",  "mM", ENTRY_TWO_PORT,  4, EXPAND_CCVS,             NEGATE_OUTPUT_PAIR, false, true,  false, "current controlled voltage source (transresistance)"},
    {"o",  9, "oO",  nullptr, ENTRY_TWO_PORT, 4, EXPAND_TRANSCONDUCTANCE, NEGATE_OUTPUT_PAIR, false, false, false, "ideal op amp (nullor)"},
    {"u", 10, "uU",  nullptr, ENTRY_TWO_PORT, 4, EXPAND_VCVS,            NEGATE_OUTPUT_PAIR, false, false, false, "voltage controlled voltage source (gain)"},
    {"b", 11, "bB",  nullptr, ENTRY_TWO_PORT, 4, EXPAND_CCCS,            NEGATE_OUTPUT_PAIR, false, false, false, "current controlled current source (gain)"},
    {"m", 13, "mM",  nullptr, ENTRY_TWO_PORT, 4, EXPAND_MUTUAL,          NEGATE_OUTPUT_PAIR, true,  true,  false, "mutual inductance between the two pairs"},
    {"gy",  8, "gG",  "yY", ENTRY_TWO_PORT,  4, EXPAND_GYRATOR,          NEGATE_OUTPUT_PAIR, false, false, false, "gyrator (gyration conductance)"},
    {"f", 16, "fF",  nullptr, ENTRY_PORT,     4, EXPAND_NONE,            NEGATE_NONE,        false, false, false, "port 1 is (i, j), port 2 is (k, l)"},
    {"p", 15, "pP",  nullptr, ENTRY_REQUEST,  0, EXPAND_NONE,            NEGATE_NONE,        false, false, false, "compute this parameter"},
    {"g",  4, "gG",  nullptr, ENTRY_ONE_PORT, 2, EXPAND_ONE_PORT,        NEGATE_CONVERTER,   false, false, false, "conductance"},
    {"z",  6, "zZ",  nullptr, ENTRY_ONE_PORT, 2, EXPAND_ONE_PORT,        NEGATE_CONVERTER,   false, true,  false, "impedance"},
    {"y",  5, "yY",  nullptr, ENTRY_ONE_PORT, 2, EXPAND_ONE_PORT,        NEGATE_CONVERTER,   false, false, false, "admittance"},
    {"r",  1, "rR",  nullptr, ENTRY_ONE_PORT, 2, EXPAND_ONE_PORT,        NEGATE_CONVERTER,   false, true,  false, "resistor"},
    {"l",  2, "lL",  nullptr, ENTRY_ONE_PORT, 2, EXPAND_ONE_PORT,        NEGATE_CONVERTER,   true,  true,  true,  "inductor"},
    {"c",  3, "cC",  nullptr, ENTRY_ONE_PORT, 2, EXPAND_ONE_PORT,        NEGATE_CONVERTER,   true,  false, true,  "capacitor"},
    {"n", 14, "nN",  nullptr, ENTRY_NORMALIZE, 1, EXPAND_NONE,           NEGATE_NONE,        false, false, false, "scattering reference: 0 Y0, 1 Z0, 2 unity; n1/n2 p q a reference network"},
    {"e", 17, "eE",  nullptr, ENTRY_END,      0, EXPAND_NONE,            NEGATE_NONE,        false, false, false, "end of the netlist"},
    {"h",  0, "hH",  nullptr, ENTRY_HELP,     0, EXPAND_NONE,            NEGATE_NONE,        false, false, false, "print the built-in manual and stop"},
    {"t",  0, "tT",  nullptr, ENTRY_TRACE,    1, EXPAND_NONE,            NEGATE_NONE,        false, false, false, "trace bitmap"},
    {"v", 18, "vV",  nullptr, ENTRY_VALUE,    1, EXPAND_NONE,            NEGATE_NONE,        false, false, false, "numeric value of the element just entered"},
    {"x", 19, "xX",  nullptr, ENTRY_NEGATE,   0, EXPAND_NONE,            NEGATE_NONE,        false, false, false, "negate the next element"},
    {"",  0, "",    nullptr, ENTRY_UNRECOGNIZED, 0, EXPAND_NONE,        NEGATE_NONE,        false, false, false, ""},
};
// clang-format on
const int entry_kind_count = static_cast<int>(std::size(entry_kinds));

namespace {

bool one_of(char c, const char* set) { return c != '\0' && set && std::strchr(set, c) != nullptr; }

// The element kinds whose first letter is ch: ch's symbols share their units.
template <class Field>
bool letter_has(char ch, Field field) {
    for (const EntryKind& k : entry_kinds)
        if (k.expansion != EXPAND_NONE && one_of(ch, k.first) && k.*field) return true;
    return false;
}

}  // namespace

const EntryKind& entry_kind_of(char c1, char c2) {
    for (const EntryKind& k : entry_kinds) {
        if (k.role == ENTRY_UNRECOGNIZED) return k;
        if (one_of(c1, k.first) && (!k.second || one_of(c2, k.second))) return k;
    }
    return entry_kinds[entry_kind_count - 1];
}

bool letter_is_reactive(char ch) { return letter_has(ch, &EntryKind::reactive); }
bool letter_is_ohm_unit(char ch) { return letter_has(ch, &EntryKind::ohm_unit); }
bool letter_is_conjugated(char ch) { return letter_has(ch, &EntryKind::conjugated); }
bool letter_is_opamp(char ch) { return ch == 'o' || ch == 'O'; }
bool letter_is_unit_element(char ch) { return ch == 'a'; }

const char* entry_list_text() {
    static const std::string text = [] {
        std::string s;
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
