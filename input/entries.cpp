// Netlist entries: recognizes each entry, reads and echoes its operands, stores it.
#include "input/entries.h"

#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "core/catalogue.h"
#include "core/element_kinds.h"
#include "core/messages.h"
#include "core/netlist.h"
#include "core/out.h"
#include "input/expansion.h"
#include "input/help.h"
#include "input/messages.h"

// The bounds test after every entry keeps the tables from overflowing: an
// entry starts with at most 89 passive and 29 active edges, so at most 118
// branches and the scratch slot at 119; the largest entry (m) then adds 10
// branches, 4 passive and 6 active edges, and new_node stops at 43 nodes.
static_assert(PASSIVE_BOUND - 1 + 4 < PASSIVE_CAP, "passive edges of one entry must fit");
static_assert(ACTIVE_BOUND - 1 + 6 < ACTIVE_CAP, "active edges of one entry must fit");
static_assert(PASSIVE_BOUND - 1 + ACTIVE_BOUND - 1 + 10 + 1 < BRANCH_CAP,
              "branches of one entry and the scratch slot must fit");
static_assert(NAME_CHARS < NAME_SIZE, "a cut token must fit a branch name");

namespace {

// Outcome of one entry.
enum EntryStatus { STATUS_DONE, STATUS_STOP, STATUS_ENDED };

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

// An element: its labels, then its edges; an x entry before it is consumed here.
EntryStatus element_entry(const EntryKind& kind) {
    int l[4] = {0, 0, 0, 0};
    if (!read_labels(l, kind.operands)) return STATUS_STOP;
    const bool negated = net.negate != 0;
    net.negate = 0;
    expand_element(kind.expansion, l, negated);
    return STATUS_DONE;
}

EntryStatus port_entry() {
    if (reader.port_seen) {
        out_message(MC_SECOND_PORT, nullptr, MSG_SECOND_PORT);
        return STATUS_STOP;
    }
    reader.port_seen = true;
    if (!read_labels(net.port_label, 4)) return STATUS_STOP;
    for (int t = PORT_I; t <= PORT_L; ++t) net.port_node[t] = node_of_label(net.port_label[t]);
    return STATUS_DONE;
}

EntryStatus request_entry() {
    if (!reader.request_seen) {
        for (int& r : net.requested) r = 0;
        reader.request_seen = true;
    }
    int length;
    if (lex_read_token(reader.token, TOKEN_CAP, &length) < 0) return STATUS_STOP;
    out_text(CH_ECHO, reader.token);
    int row = catalogue_row_of_name(reader.token);
    if (row >= 0 && row < PARAM_ROWS)
        net.requested[row] = 1;
    else
        out_message(MC_UNKNOWN_PARAMETER, reader.token, MSG_UNKNOWN_PARAMETER, reader.token);
    return STATUS_DONE;
}

EntryStatus normalize_entry(char c2) {
    if (c2 == '\0') {
        int mode;
        if (!read_label(&mode)) return STATUS_STOP;
        net.norm_mode = mode;
        return STATUS_DONE;
    }
    if (c2 == '1' || c2 == '2') {
        int l[2];
        if (!read_labels(l, 2)) return STATUS_STOP;
        int* nodes = &net.norm_node[c2 == '1' ? 0 : 2];
        nodes[0] = node_of_label(l[0]);
        nodes[1] = node_of_label(l[1]);
        return STATUS_DONE;
    }
    out_message(MC_N_USAGE, nullptr, MSG_N_USAGE);
    out_message(MC_CONTINUED, nullptr, MSG_N_USAGE_2);
    print_help();
    return STATUS_STOP;
}

EntryStatus trace_entry() {
    int bits;
    if (!read_label(&bits)) return STATUS_STOP;
    net.trace |= static_cast<uint32_t>(bits);
    return STATUS_DONE;
}

EntryStatus value_entry() {
    double v;
    if (lex_read_number(&v) < 0) return STATUS_STOP;
    net.value[reader.value_target] = v;
    out(CH_ECHO, "%.15g", net.value[reader.value_target]);
    return STATUS_DONE;
}

EntryStatus carry_out(const EntryKind& kind, char c2) {
    switch (kind.role) {
    case ENTRY_ELEMENT: return element_entry(kind);
    case ENTRY_PORT: return port_entry();
    case ENTRY_REQUEST: return request_entry();
    case ENTRY_NORMALIZE: return normalize_entry(c2);
    case ENTRY_END: netlist_close(); return STATUS_ENDED;
    case ENTRY_HELP: print_help(); return STATUS_STOP;
    case ENTRY_TRACE: return trace_entry();
    case ENTRY_VALUE: return value_entry();
    case ENTRY_NEGATE: net.negate = 1; return STATUS_DONE;
    case ENTRY_UNRECOGNIZED: break;
    }
    out_message(MC_UNRECOGNIZED, reader.token, MSG_UNRECOGNIZED, reader.token, entry_list_text());
    out_message(MC_CONTINUED, nullptr, MSG_UNRECOGNIZED_HINT);
    return STATUS_STOP;
}

// True (after its message) when a count has reached its bound.
bool over_bounds() {
    if (net.passive_count >= PASSIVE_BOUND) {
        out_message(MC_ONE_PORT_LIMIT, nullptr, MSG_ONE_PORT_LIMIT, net.passive_count, PASSIVE_BOUND - 1);
    } else if (net.active_count >= ACTIVE_BOUND) {
        out_message(MC_TWO_PORT_LIMIT, nullptr, MSG_TWO_PORT_LIMIT, net.active_count, ACTIVE_BOUND - 1);
    } else if (net.node_count >= LABEL_NODE_BOUND) {
        out_message(MC_NODE_LIMIT, nullptr, MSG_NODE_LIMIT, net.node_count, LABEL_NODE_BOUND - 1);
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
            out_message(MC_TRUNCATED, reader.token, MSG_TRUNCATED, NAME_CHARS);
            reader.token[NAME_CHARS] = '\0';
        }
        // The scratch slot becomes the element's first branch if the entry stores one.
        char* slot = net.name[net.branch_count + 1];
        std::memcpy(slot, reader.token, std::strlen(reader.token) + 1);
        out_text(CH_ECHO, slot);
        char c1 = slot[0];
        char c2 = c1 != '\0' ? slot[1] : '\0';
        if (c1 != 'v' && c1 != 'V') reader.value_target = net.branch_count + 1;

        EntryStatus status = carry_out(entry_kind_of(c1, c2), c2);
        KV_ASSERT(net.branch_count == net.passive_count + net.active_count);
        KV_ASSERT(net.branch_count + 1 < BRANCH_CAP && net.node_count <= NODE_CAP);
        if (status == STATUS_STOP) return 1;
        if (over_bounds()) return 1;
        if (status == STATUS_ENDED) return 0;
    }
}
