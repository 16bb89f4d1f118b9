// Unit correction: every term of both polynomials is multiplied by one
// product of ohm-unit impedances, so that r, z, l and m symbols stand for
// the impedance itself; terms move to the group of their new power of s.
#include "output/units.h"

#include "core/branch_maps.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "terms/working.h"

void ohm_units_clear() {
    for (int& u : ohm_units.count) u = 0;
}

// The largest multiplicity of every ohm-unit branch over the terms with a
// non-zero coefficient raises its count.
void eval_branchtag(const TermRecord& rec) {
    TermExtremes e;
    term_extremes(rec, e);
    if (!e.any) return;
    for (int n = 0; n < maps.ohm_count && n < BRANCH_CAP; ++n) {
        const int b = maps.ohm_list[n];
        if (b < 0 || b >= MULT_COUNT) continue;
        if (e.largest[b] > ohm_units.count[b]) ohm_units.count[b] = e.largest[b];
    }
}

// Every term is converted once, multiplied by the product of the ohm-unit
// impedances to their counts, and moves to the group of its new power of s,
// the sum of its reactive multiplicities; equal converted terms merge.
int correctunits(TermRecord& rec) { return convert_units(rec, ohm_units.count, maps.powermap); }

// Trace 16: the ohm-unit factors the conversion would apply; the conversion
// is then disabled by clearing the counts.
static void list_ohm_units() {
    out(CH_TRACE, "these ohm-unit factors modify all terms of both num and denom:\n");
    int branches = net.analysed_passive + net.active_count;
    if (branches > BRANCH_CAP - 1) branches = BRANCH_CAP - 1;
    for (int b = 1; b <= branches; ++b) {
        int count = ohm_units.count[b];
        if (count > 1)
            out(CH_TRACE, " %s^%-2d", net.name[b], count);
        else if (count > 0)
            out(CH_TRACE, " %s   ", net.name[b]);
    }
    out(CH_TRACE, "\n");
    for (int b = 1; b <= branches; ++b) ohm_units.count[b] = 0;
    out(CH_TRACE, "note that s*L, s*M, and R represent s/L, s/M, and 1/R in the following function:\n");
}

int fixup() {
    TermRecord& num = term_records[NUMERATOR_RECORD];
    TermRecord& den = term_records[DENOMINATOR_RECORD];
    bool trace = traced(PRINT_TRACE);

    if (trace) out(CH_TRACE, "fixup entered, eval_branchtag for numerator called\n");
    eval_branchtag(num);
    if (trace) out(CH_TRACE, "eval_branchtag for denominator called\n");
    eval_branchtag(den);
    if (traced(MIXED_UNITS)) list_ohm_units();

    if (trace) out(CH_TRACE, "correctunits for numerator called\n");
    if (correctunits(num)) return 1;
    if (trace) out(CH_TRACE, "correctunits for denominator called\n");
    if (correctunits(den)) return 1;

    if (trace) out(CH_TRACE, "makecancellationlist for numerator called\n");
    makecancellationlist(num);
    if (trace) out(CH_TRACE, "makecancellationlist for denominator called\n");
    makecancellationlist(den);

    if (trace) out(CH_TRACE, "evaluateliterals for numerator called\n");
    evaluateliterals(num);
    if (trace) out(CH_TRACE, "evaluateliterals for denominator called\n");
    evaluateliterals(den);
    return 0;
}
