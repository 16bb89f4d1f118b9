// The table of entries: lookups by token, the units a symbol's first letter
// gives, and the list the unrecognized-entry message prints.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/element_kinds.h"

TEST(ElementKinds, TokensFindTheirRow) {
    struct {
        const char* token;
        const char* kind;
    } cases[] = {
        {"gm1", "gm"}, {"GM", "gm"},  {"gy2", "gy"}, {"g1", "g"},  {"G", "g"},   {"rm1", "rm"}, {"Rm", "rm"},
        {"r1", "r"},   {"rx", "r"},   {"o", "o"},    {"O3", "o"},  {"opamp", "o"}, {"u1", "u"},  {"B2", "b"},
        {"m1", "m"},   {"mx", "m"},   {"l1", "l"},   {"Cload", "c"}, {"z9", "z"}, {"y", "y"},    {"f", "f"},
        {"p", "p"},    {"n1", "n"},   {"end", "e"},  {"h", "h"},   {"t", "t"},   {"v", "v"},    {"x", "x"},
        {"q1", ""},    {"a", ""},     {"", ""},      {"1", ""},
    };
    for (const auto& c : cases) {
        const char c1 = c.token[0];
        const char c2 = c1 ? c.token[1] : '\0';
        EXPECT_STREQ(entry_kind_of(c1, c2).name, c.kind) << c.token;
    }
}

// A symbol's units are told by its first letter alone, so every element kind
// with that first letter must agree on them.
TEST(ElementKinds, KindsSharingAFirstLetterAgreeOnUnits) {
    for (int i = 0; i < entry_kind_count; ++i)
        for (int j = 0; j < entry_kind_count; ++j) {
            const EntryKind& a = entry_kinds[i];
            const EntryKind& b = entry_kinds[j];
            if (a.expansion == EXPAND_NONE || b.expansion == EXPAND_NONE || a.first[0] != b.first[0]) continue;
            EXPECT_EQ(a.reactive, b.reactive) << a.name << " " << b.name;
            EXPECT_EQ(a.ohm_unit, b.ohm_unit) << a.name << " " << b.name;
            EXPECT_EQ(a.conjugated, b.conjugated) << a.name << " " << b.name;
        }
}

TEST(ElementKinds, UnitsOfSymbols) {
    const std::string reactive = "cClLmM", ohm = "rRzZlLmM", conjugated = "cClL";
    for (int ch = 1; ch < 128; ++ch) {
        const char c = static_cast<char>(ch);
        EXPECT_EQ(letter_is_reactive(c), reactive.find(c) != std::string::npos) << c;
        EXPECT_EQ(letter_is_ohm_unit(c), ohm.find(c) != std::string::npos) << c;
        EXPECT_EQ(letter_is_conjugated(c), conjugated.find(c) != std::string::npos) << c;
    }
    // Generated names: Y0 and Z0 are references, a unit elements, o op amps.
    EXPECT_TRUE(letter_is_ohm_unit('Z'));
    EXPECT_FALSE(letter_is_ohm_unit('Y'));
    EXPECT_TRUE(letter_is_unit_element('a'));
    EXPECT_TRUE(letter_is_opamp('O'));
}

TEST(ElementKinds, MessageListsTheEntries) {
    EXPECT_STREQ(entry_list_text(), "r,l,c,g,y,z,gm,gy,o,u,b,rm,m,n,p,f,e,v,x");
}
