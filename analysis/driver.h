// Analysis driver: plans and runs the ordinary and the scattering pass of a netlist.
#pragma once
#include <cstdint>
#include <vector>

#include "core/catalogue.h"
#include "core/pass_state.h"
#include "output/result.h"

// Owner: this driver. Lifetime: one pass of one netlist.
struct AnalysisState {
    int32_t formula_evaluated[FORMULA_COUNT];  // set: the formula's term record holds its result
};

extern AnalysisState analysis;

void analyse_netlist();

// Where analyse_netlist files every printed result as data (output/result.h);
// nullptr, as in filter mode: nowhere. Owner: the front end, which sets it
// for a netlist; the driver only appends.
extern std::vector<Result>* result_sink;

// Builds the branch maps for the netlist as it stands (marking the
// normalizing networks in the ordinary pass) and clears the output stage's
// ohm-unit counts, which belong to one set of maps.
void refresh_branch_maps();
