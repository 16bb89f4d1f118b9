// Names of the trace bits, echoed when a netlist closes.
#include "core/trace.h"

#include "core/netlist.h"

// Matches one whole value: 0, a union such as 6, or a bit above 4096 reaches the default and gives
// nullptr, so test the result before printing it.
const char* trace_bit_name(uint32_t bit) {
    switch (bit) {
    case INPUT_DUMP: return "INPUT_DUMP";
    case RAW_TREES: return "RAW_TREES";
    case PRINT_TRACE: return "PRINT_TRACE";
    case TREE_PERM: return "TREE_PERM";
    case MIXED_UNITS: return "MIXED_UNITS";
    case ADMITT_UNITS: return "ADMITT_UNITS";
    case PRINT_STATS: return "PRINT_STATS";
    case DEBUG_128: return "DEBUG_128";
    case DEBUG_256: return "DEBUG_256";
    case DEBUG_512: return "DEBUG_512";
    case DEBUG_1024: return "DEBUG_1024";
    case DEBUG_2048: return "DEBUG_2048";
    case POLYNOMIAL_PRINT: return "POLYNOMIAL_PRINT";
    default: return nullptr;
    }
}

// One shared bit is enough: bitmap 6 against RAW_TREES | TREE_PERM gives 6 & 10 = 2, true.
bool traced(uint32_t bits) { return (net.trace & bits) != 0; }
