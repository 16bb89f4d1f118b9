// Codes of the engine's messages: what each message is, as data, so that a
// caller acts on a message without reading its words. The wording of each
// stays in the messages.h of the layer that reports it.
#pragma once

enum MessageCode {
    // netlist tables and branch maps (core/messages.h)
    MC_BRANCH_NOT_FOUND,
    MC_TRACE_STACK_FULL,
    MC_NODE_LIMIT,
    MC_LABEL_TOO_LARGE,
    // native reader (input/messages.h)
    MC_SECOND_PORT,
    MC_UNKNOWN_PARAMETER,
    MC_N_USAGE,
    MC_UNRECOGNIZED,
    MC_ONE_PORT_LIMIT,
    MC_TWO_PORT_LIMIT,
    MC_TRUNCATED,
    MC_NO_PORT,
    // term store (terms/messages.h)
    MC_RESIZE_FAILED,
    MC_REACTIVE_COUNT,
    MC_NO_FACTOR,
    MC_POWER_DROPPED,
    // formula set-up and tree search (topology/messages.h)
    MC_COMBINING_MEMORY,
    MC_RAW_COUNT,
    MC_QUALIFIED_COUNT,
    MC_STACK_EXHAUSTED,
    MC_TABLES_INCONSISTENT,
    MC_GRAPH_TOO_LARGE,
    MC_NODE_OUTSIDE,
    MC_PORT_IN_NETWORK,
    MC_BUFFER_MEMORY,
    // result printer (output/messages.h)
    MC_NO_TERMLIST,
    MC_NO_TERMVALUE,
    MC_NO_POLY,
    MC_PROCESSING_MEMORY,
    // analysis driver, embedding, conjugation (analysis/messages.h)
    MC_CONJUGATE_FULL,
    MC_SCATTERING_SKIPPED,
    MC_EMBEDDING_NOT_BUILT,
    MC_EMBEDDING_STOPPED,
    MC_RESULT_DATA_MEMORY,
    // a further line of the message before it
    MC_CONTINUED,
    MESSAGE_CODE_COUNT
};

// What a message is about, for a caller that words its own diagnostics.
enum MessageClass {
    MESSAGE_INPUT,     // the netlist as written: its entries, names, labels
    MESSAGE_LIMIT,     // a table of the engine is too small for the netlist
    MESSAGE_MEMORY,    // memory ran out; the formula or parameter was abandoned
    MESSAGE_COUNT,     // a count the engine reports with a failure (trees met)
    MESSAGE_INTERNAL,  // a state the tables should never reach
};

struct MessageFacts {
    MessageCode code;
    const char* id;  // stable name: "resize-failed"
    MessageClass message_class;
};

// The facts of a code (the table is in core/message_codes.cpp).
const MessageFacts& message_facts(MessageCode code);
