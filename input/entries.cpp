// Netlist entries: recognizes each entry, reads and echoes its operands, stores it.
#include "input/entries.h"

#include <cstdio>
#include <cstring>

#include "core/out.h"
#include "core/catalogue.h"
#include "core/netlist.h"
#include "input/expansion.h"
#include "input/help.h"

ReaderState reader;

// The bounds test after every entry keeps the tables from overflowing: an
// entry starts with at most 89 passive and 29 active edges, so at most 118
// branches and the scratch slot at 119; the largest entry (m) then adds 10
// branches, 4 passive and 6 active edges, and new_node stops at 43 nodes.
static_assert(PASSIVE_BOUND - 1 + 4 < PASSIVE_CAP, "passive edges of one entry must fit");
static_assert(ACTIVE_BOUND - 1 + 6 < ACTIVE_CAP, "active edges of one entry must fit");
static_assert(PASSIVE_BOUND - 1 + ACTIVE_BOUND - 1 + 10 + 1 < BRANCH_CAP, "branches of one entry and the scratch slot must fit");
static_assert(NAME_CHARS < NAME_SIZE, "a cut token must fit a branch name");

namespace {

enum EntryKind { TWO_PORT, MUTUAL, GYRATOR, PORT, REQUEST, ONE_PORT, NORMALIZE, END, HELP, TRACE, VALUE, NEGATE,
                 UNRECOGNIZED };

// Outcome of one entry.
enum EntryStatus { ENTRY_DONE, ENTRY_STOP, ENTRY_END };

bool one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The first row whose test holds decides; "gm" and "rm" before "g" and "r".
EntryKind entry_kind(char c1, char c2) {
    if ((one_of(c1, "gGrR") && one_of(c2, "mM")) || one_of(c1, "oOuUbB")) return TWO_PORT;
    if (one_of(c1, "mM")) return MUTUAL;
    if (one_of(c1, "gG") && one_of(c2, "yY")) return GYRATOR;
    if (one_of(c1, "fF")) return PORT;
    if (one_of(c1, "pP")) return REQUEST;
    if (one_of(c1, "gGzZyYrRlLcC")) return ONE_PORT;
    if (one_of(c1, "nN")) return NORMALIZE;
    if (one_of(c1, "eE")) return END;
    if (one_of(c1, "hH")) return HELP;
    if (one_of(c1, "tT")) return TRACE;
    if (one_of(c1, "vV")) return VALUE;
    if (one_of(c1, "xX")) return NEGATE;
    return UNRECOGNIZED;
}

// An integer operand, echoed as read; false at the end of the input.
bool read_label(int* label) {
    int32_t v;
    if (lex_read_integer(&v) < 0) return false;
    out(CH_ECHO, "%u", static_cast<unsigned>(v));
    *label = v;
    return true;
}

bool read_labels(int* labels, int count) {
    for (int n = 0; n < count; ++n)
        if (!read_label(&labels[n])) return false;
    return true;
}

// gm, o, u, b, rm, m and gy: four labels, the output pair exchanged when negated.
EntryStatus two_port_entry(EntryKind kind, char c1) {
    int l[4];
    if (!read_labels(l, 4)) return ENTRY_STOP;
    if (net.negate) {
        net.negate = 0;
        int t = l[0];
        l[0] = l[1];
        l[1] = t;
    }
    if (kind == MUTUAL)
        expand_mutual(l[0], l[1], l[2], l[3]);
    else if (kind == GYRATOR)
        expand_gyrator(l[0], l[1], l[2], l[3]);
    else if (one_of(c1, "rR"))
        expand_ccvs(l[0], l[1], l[2], l[3]);
    else if (one_of(c1, "uU"))
        expand_vcvs(l[0], l[1], l[2], l[3]);
    else if (one_of(c1, "bB"))
        expand_cccs(l[0], l[1], l[2], l[3]);
    else
        expand_transconductance(l[0], l[1], l[2], l[3]);
    return ENTRY_DONE;
}

EntryStatus one_port_entry() {
    int l[2];
    if (!read_labels(l, 2)) return ENTRY_STOP;
    if (net.negate) {
        net.negate = 0;
        expand_negated_one_port(l[0], l[1]);
    } else {
        expand_one_port(l[0], l[1]);
    }
    return ENTRY_DONE;
}

EntryStatus port_entry() {
    if (reader.port_seen) {
        out(CH_MESSAGE, "error-- more than one port indicator is used\n");
        return ENTRY_STOP;
    }
    reader.port_seen = true;
    if (!read_labels(net.port_label, 4)) return ENTRY_STOP;
    for (int t = PORT_I; t <= PORT_L; ++t) net.port_node[t] = node_of_label(net.port_label[t]);
    return ENTRY_DONE;
}

EntryStatus request_entry() {
    if (!reader.request_seen) {
        for (int& r : net.requested) r = 0;
        reader.request_seen = true;
    }
    int length;
    if (lex_read_token(reader.token, TOKEN_CAP, &length) < 0) return ENTRY_STOP;
    out(CH_ECHO, "%s", reader.token);
    int row = catalogue_row_of_name(reader.token);
    if (row >= 0 && row < PARAM_ROWS)
        net.requested[row] = 1;
    else
        out(CH_MESSAGE, " %s does not match the list of parameter names, see help info.\n", reader.token);
    return ENTRY_DONE;
}

EntryStatus normalize_entry(char c2) {
    if (c2 == '\0') {
        int mode;
        if (!read_label(&mode)) return ENTRY_STOP;
        net.norm_mode = mode;
        return ENTRY_DONE;
    }
    if (c2 == '1' || c2 == '2') {
        int l[2];
        if (!read_labels(l, 2)) return ENTRY_STOP;
        int* nodes = &net.norm_node[c2 == '1' ? 0 : 2];
        nodes[0] = node_of_label(l[0]);
        nodes[1] = node_of_label(l[1]);
        return ENTRY_DONE;
    }
    out(CH_MESSAGE, "n1 node# node#  or n2 node# node# is proper usage for\n");
    out(CH_MESSAGE, "scattering parameter normalizing network references\n");
    print_help();
    return ENTRY_STOP;
}

EntryStatus trace_entry() {
    int bits;
    if (!read_label(&bits)) return ENTRY_STOP;
    net.trace |= static_cast<uint32_t>(bits);
    return ENTRY_DONE;
}

EntryStatus value_entry() {
    double v;
    if (lex_read_number(&v) < 0) return ENTRY_STOP;
    net.value[reader.value_target] = v;
    out(CH_ECHO, "%.15g", net.value[reader.value_target]);
    return ENTRY_DONE;
}

EntryStatus carry_out(EntryKind kind, char c1, char c2) {
    switch (kind) {
    case TWO_PORT:
    case MUTUAL:
    case GYRATOR: return two_port_entry(kind, c1);
    case ONE_PORT: return one_port_entry();
    case PORT: return port_entry();
    case REQUEST: return request_entry();
    case NORMALIZE: return normalize_entry(c2);
    case END: netlist_close(); return ENTRY_END;
    case HELP: print_help(); return ENTRY_STOP;
    case TRACE: return trace_entry();
    case VALUE: return value_entry();
    case NEGATE: net.negate = 1; return ENTRY_DONE;
    case UNRECOGNIZED: break;
    }
    out(CH_MESSAGE, "unrecognized element prefix-- '%s': must be r,l,c,g,y,z,gm,gy,o,u,b,rm,m,n,p,f,e,v,x\n", reader.token);
    out(CH_MESSAGE, "h as input prints help\n");
    return ENTRY_STOP;
}

// True (after its message) when a count has reached its bound.
bool over_bounds() {
    if (net.passive_count >= PASSIVE_BOUND) {
        out(CH_MESSAGE, "number of one-port elements(= %d) exceeds limit of %d\n or improper input applied\n",
                    net.passive_count, PASSIVE_BOUND - 1);
    } else if (net.active_count >= ACTIVE_BOUND) {
        out(CH_MESSAGE, "number of two-port elements(= %d) exceeds limit of %d\n or improper input applied\n",
                    net.active_count, ACTIVE_BOUND - 1);
    } else if (net.node_count >= LABEL_NODE_BOUND) {
        out(CH_MESSAGE, "number of nodes(= %d) exceeds limit of %d\n or improper input applied\n", net.node_count,
                    LABEL_NODE_BOUND - 1);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void reader_open() {
    reader.port_seen = false;
    reader.request_seen = false;
    reader.value_target = 1;
}

int read_entries() {
    for (;;) {
        int length;
        if (lex_read_token(reader.token, TOKEN_CAP, &length) < 0) return 1;
        if (std::strlen(reader.token) > static_cast<size_t>(NAME_CHARS)) {
            out(CH_MESSAGE, "following branch name was truncated to %d characters:\n", NAME_CHARS);
            reader.token[NAME_CHARS] = '\0';
        }
        // The scratch slot becomes the element's first branch if the entry stores one.
        char* slot = net.name[net.branch_count + 1];
        std::memcpy(slot, reader.token, std::strlen(reader.token) + 1);
        out(CH_ECHO, "%s", slot);
        char c1 = slot[0];
        char c2 = c1 != '\0' ? slot[1] : '\0';
        if (c1 != 'v' && c1 != 'V') reader.value_target = net.branch_count + 1;

        EntryKind kind = entry_kind(c1, c2);
        EntryStatus status = carry_out(kind, c1, c2);
        if (status == ENTRY_STOP) return 1;
        if (over_bounds()) return 1;
        if (status == ENTRY_END) return 0;
    }
}
