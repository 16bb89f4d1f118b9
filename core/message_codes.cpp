// The table of the engine's message codes.
#include "core/message_codes.h"

#include "core/assert.h"

namespace {
// Ties each message code to a stable text id and a class that tells what kind of trouble it
// reports. The rows stand in enum order, because message_facts uses the code itself as the index
// and does no search. The table is constant and lives for the whole run, so the reference handed
// to a caller stays valid.
constexpr MessageFacts facts[] = {
    {MC_BRANCH_NOT_FOUND, "branch-not-found", MESSAGE_INTERNAL},
    {MC_TRACE_STACK_FULL, "trace-stack-full", MESSAGE_LIMIT},
    {MC_NODE_LIMIT, "node-limit", MESSAGE_LIMIT},
    {MC_LABEL_TOO_LARGE, "label-too-large", MESSAGE_INPUT},
    {MC_SECOND_PORT, "second-port", MESSAGE_INPUT},
    {MC_UNKNOWN_PARAMETER, "unknown-parameter", MESSAGE_INPUT},
    {MC_N_USAGE, "n-usage", MESSAGE_INPUT},
    {MC_UNRECOGNIZED, "unrecognized-entry", MESSAGE_INPUT},
    {MC_ONE_PORT_LIMIT, "one-port-limit", MESSAGE_LIMIT},
    {MC_TWO_PORT_LIMIT, "two-port-limit", MESSAGE_LIMIT},
    {MC_TRUNCATED, "name-truncated", MESSAGE_INPUT},
    {MC_NO_PORT, "no-port", MESSAGE_INPUT},
    {MC_RESIZE_FAILED, "resize-failed", MESSAGE_MEMORY},
    {MC_REACTIVE_COUNT, "reactive-count", MESSAGE_INTERNAL},
    {MC_NO_FACTOR, "no-factor", MESSAGE_INTERNAL},
    {MC_POWER_DROPPED, "power-dropped", MESSAGE_INTERNAL},
    {MC_COMBINING_MEMORY, "combining-memory", MESSAGE_MEMORY},
    {MC_RAW_COUNT, "raw-count", MESSAGE_COUNT},
    {MC_QUALIFIED_COUNT, "qualified-count", MESSAGE_COUNT},
    {MC_STACK_EXHAUSTED, "stack-exhausted", MESSAGE_LIMIT},
    {MC_TABLES_INCONSISTENT, "tables-inconsistent", MESSAGE_INTERNAL},
    {MC_GRAPH_TOO_LARGE, "graph-too-large", MESSAGE_LIMIT},
    {MC_NODE_OUTSIDE, "node-outside", MESSAGE_INPUT},
    {MC_PORT_IN_NETWORK, "port-in-network", MESSAGE_INPUT},
    {MC_BUFFER_MEMORY, "buffer-memory", MESSAGE_MEMORY},
    {MC_NO_TERMLIST, "no-termlist", MESSAGE_MEMORY},
    {MC_NO_TERMVALUE, "no-termvalue", MESSAGE_MEMORY},
    {MC_NO_POLY, "no-poly", MESSAGE_MEMORY},
    {MC_PROCESSING_MEMORY, "processing-memory", MESSAGE_MEMORY},
    {MC_CONJUGATE_FULL, "conjugate-full", MESSAGE_LIMIT},
    {MC_SCATTERING_SKIPPED, "scattering-skipped", MESSAGE_LIMIT},
    {MC_EMBEDDING_NOT_BUILT, "embedding-not-built", MESSAGE_LIMIT},
    {MC_EMBEDDING_STOPPED, "embedding-stopped", MESSAGE_LIMIT},
    {MC_RESULT_DATA_MEMORY, "result-data-memory", MESSAGE_MEMORY},
    {MC_CONTINUED, "continued", MESSAGE_INPUT},
};
// Catches a code added to the enum without a row here, or the reverse, at compile time. It
// compares counts only, so two swapped rows would pass it; the check in message_facts covers the
// order.
static_assert(sizeof facts / sizeof facts[0] == MESSAGE_CODE_COUNT, "one row per message code");
}  // namespace

const MessageFacts& message_facts(MessageCode code) {
    // The range tests come first, so that the row is read only for a valid index. The last test
    // ties position to content: code 2 must find MC_NODE_LIMIT in row 2.
    KV_ASSERT(code >= 0 && code < MESSAGE_CODE_COUNT && facts[code].code == code);
    return facts[code];
}
