// The analysis pass in progress, as the layers below the analysis driver see it.
//
// Owner: the analysis driver (analysis/passes.cpp) is the only writer.
// Readers: the branch maps (whether to mark the normalizing networks), the
// formula set-up (which nodes and elements a pass leaves out), the term
// store (the evaluation number of its DEBUG_256 trace lines), the split
// search (which branches are the circuitry around the ports).
// Lifetime: set at the start of each pass of a netlist; evalseq is set per
// catalogue row and raised once per formula evaluation.
#pragma once
#include <cstdint>

struct PassState {
    int32_t scattering_pass;  // 0 ordinary pass, 1 scattering pass
    int32_t evalseq;          // row id, raised by every evaluation (trace only)
    int32_t circuitry_from;   // first branch the scattering embedding added; 0 = none
    int32_t scattering_next;  // in the ordinary pass: a scattering pass follows
};

extern PassState current_pass;
