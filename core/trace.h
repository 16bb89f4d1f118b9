// Trace bitmap: the bits a netlist's t entries set to select diagnostics.
#pragma once
#include <cstdint>

enum TraceBit : uint32_t {
    INPUT_DUMP = 1,     // input data dump
    RAW_TREES = 2,      // raw tree listing
    PRINT_TRACE = 4,    // entry messages of routines
    TREE_PERM = 8,      // matched trees and permutation listing
    MIXED_UNITS = 16,   // mixed unit trees
    ADMITT_UNITS = 32,  // admittance trees (common factors)
    PRINT_STATS = 64,   // resource usage
    DEBUG_128 = 128,
    DEBUG_256 = 256,
    DEBUG_512 = 512,
    DEBUG_1024 = 1024,
    DEBUG_2048 = 2048,
    POLYNOMIAL_PRINT = 4096  // rational form for computer algebra systems
};

// Unions of bits that several routines test at once.
constexpr uint32_t TRACE_FORMULA_HEADER = RAW_TREES | TREE_PERM | MIXED_UNITS | ADMITT_UNITS | PRINT_STATS | DEBUG_128;
constexpr uint32_t TRACE_GRAPH_LISTING = RAW_TREES | TREE_PERM | MIXED_UNITS | ADMITT_UNITS | DEBUG_128;

// Name of a single trace bit, or nullptr for bits without a name.
const char* trace_bit_name(uint32_t bit);

// True when any of the given bits is set in the current netlist's bitmap.
bool traced(uint32_t bits);
