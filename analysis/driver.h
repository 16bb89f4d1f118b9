// Analysis driver: plans and runs the ordinary and the scattering pass of a netlist.
#pragma once
#include <cstdint>

#include "analysis/catalogue.h"

struct AnalysisState {
    int32_t formula_evaluated[FORMULA_COUNT];  // set: the formula's term record holds its result
    int32_t scattering_pass;                   // 0 ordinary pass, 1 scattering pass
    int32_t evalseq;                           // row id, raised by every evaluation (trace only)
};

extern AnalysisState analysis;

void analyse_netlist();
