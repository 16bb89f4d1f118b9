// Analysis driver: plans and runs the ordinary and the scattering pass of a netlist.
#pragma once
#include <cstdint>

#include "core/catalogue.h"
#include "core/pass_state.h"
#include "output/result.h"

// Owner: this driver. Lifetime: one pass of one netlist.
struct AnalysisState {
    int32_t formula_evaluated[FORMULA_COUNT];  // set: the formula's term record holds its result
};

extern AnalysisState analysis;

void analyse_netlist();

// Takes each printed result as data (output/result.h) as soon as it is
// sealed, so that a caller never holds a result twice.
class ResultSink {
public:
    // False when memory to keep it ran out (the sink must not throw).
    virtual bool take(Result&& result) = 0;

protected:
    ~ResultSink() = default;
};

// Where analyse_netlist hands every printed result; nullptr, as in filter
// mode: nowhere. Owner: the engine's door, which sets it for a call; the
// driver only hands over.
extern ResultSink* result_sink;

// Builds the branch maps for the netlist as it stands (marking the
// normalizing networks in the ordinary pass) and clears the output stage's
// ohm-unit counts, which belong to one set of maps.
void refresh_branch_maps();
