// The table of entries: lookups by token, the units a symbol's first letter
// gives, the list the unrecognized-entry message prints, and the expansion
// rows against what the expansions really store.
#include "core/element_kinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "core/netlist.h"
#include "input/expansion.h"

TEST(ElementKinds, TokensFindTheirRow) {
    struct {
        const char* token;
        const char* kind;
    } cases[] = {
        {"gm1", "gm"}, {"GM", "gm"}, {"gy2", "gy"}, {"g1", "g"},    {"G", "g"},     {"rm1", "rm"}, {"Rm", "rm"},
        {"r1", "r"},   {"rx", "r"},  {"o", "o"},    {"O3", "o"},    {"opamp", "o"}, {"u1", "u"},   {"B2", "b"},
        {"m1", "m"},   {"mx", "m"},  {"l1", "l"},   {"Cload", "c"}, {"z9", "z"},    {"y", "y"},    {"f", "f"},
        {"p", "p"},    {"n1", "n"},  {"end", "e"},  {"h", "h"},     {"t", "t"},     {"v", "v"},    {"x", "x"},
        {"q1", ""},    {"a", ""},    {"", ""},      {"1", ""},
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

// What the front end counts against the limits is the expansion's row: every
// expansion, plain and negated, must store exactly that, and read as many
// typed labels as the operands of each kind stored by it.
TEST(ElementKinds, ExpansionsStoreWhatTheirRowsSay) {
    static Netlist saved;
    saved = net;
    for (int i = 0; i < entry_kind_count; ++i) {
        const EntryKind& kind = entry_kinds[i];
        if (kind.role != ENTRY_ELEMENT) continue;
        for (bool negated : {false, true}) {
            netlist_reset();
            const int branches = net.branch_count, passive = net.passive_count, active = net.active_count;
            std::snprintf(net.name[net.branch_count + 1], NAME_SIZE, "%s1", kind.name);
            const int labels[4] = {11, 12, 13, 14};
            expand_element(kind.expansion, labels, negated);
            int typed = 0, generated = 0;
            for (int n = 1; n <= net.node_count; ++n) (net.label[n] < 1000 ? typed : generated) += 1;
            const ExpansionCost cost = expansion_cost(kind.expansion, negated);
            const std::string what = std::string(kind.name) + (negated ? " negated" : "");
            EXPECT_EQ(typed, kind.operands) << what;
            EXPECT_EQ(generated, cost.generated_nodes) << what;
            EXPECT_EQ(net.passive_count - passive, cost.passive_edges) << what;
            EXPECT_EQ(net.active_count - active, cost.active_edges) << what;
            EXPECT_EQ(net.branch_count - branches, cost.passive_edges + cost.active_edges) << what;
        }
    }
    net = saved;
}

// A symbol gets its units from its first letter alone: the front end puts a
// kind's first letter before a name that would tell the engine other units.
TEST(ElementKinds, LettersSpeakForTheirKinds) {
    for (int i = 0; i < entry_kind_count; ++i) {
        const EntryKind& kind = entry_kinds[i];
        if (kind.role != ENTRY_ELEMENT) continue;
        EXPECT_EQ(element_kind_named(kind.name), &kind);
        for (const char* c = kind.first; *c; ++c) EXPECT_TRUE(letter_speaks_for(*c, kind)) << kind.name << *c;
    }
    EXPECT_FALSE(letter_speaks_for('h', *element_kind_named("rm")));  // a SPICE H is an impedance: rH1
    EXPECT_FALSE(letter_speaks_for('k', *element_kind_named("m")));
    EXPECT_FALSE(letter_speaks_for('e', *element_kind_named("o")));
    EXPECT_FALSE(letter_speaks_for('a', *element_kind_named("u")));  // "a" names unit elements
    EXPECT_TRUE(letter_speaks_for('F', *element_kind_named("b")));
    EXPECT_EQ(element_kind_named("e"), nullptr);
}
