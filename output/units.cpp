// Unit correction: every term of both polynomials is multiplied by one
// product of ohm-unit impedances, so that r, z, l and m symbols stand for
// the impedance itself; terms move to the group of their new power of s.
#include "output/units.h"

#include <cstdint>
#include <cstdio>

#include "analysis/branch_maps.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "output/combination.h"

void eval_branchtag(const TermRecord& rec) {
    for (int k = 0; k < rec.groups; ++k) {
        for (int j = 0; j < rec.polycount[k]; ++j) {
            const TermEntry& t = rec.termlist[rec.poly[j * rec.groups + k]];
            if (t.coef == 0) continue;
            for (int n = 0; n < maps.ohm_count && n < BRANCH_CAP; ++n) {
                int b = maps.ohm_list[n];
                if (b < 0 || b >= MULT_COUNT) continue;
                if (t.mult[b] > maps.ohm_units[b]) maps.ohm_units[b] = t.mult[b];
            }
        }
    }
}

// Multiplies the term by the ohm-unit product: each counted branch's
// multiplicity m becomes count - m. Returns the term's new power of s, the
// sum of its reactive multiplicities.
static int64_t convert_term(TermEntry& t) {
    t.corrected = 1;
    int64_t power = 0;
    for (int i = 0; i < MULT_COUNT; ++i) {
        if (maps.ohm_units[i] != 0)
            t.mult[i] = static_cast<int32_t>(static_cast<uint32_t>(maps.ohm_units[i]) - static_cast<uint32_t>(t.mult[i]));
        if (maps.powermap[i] != 0) power += t.mult[i];
    }
    return power;
}

int correctunits(TermRecord& rec) {
    for (int k = 0; k < rec.groups; ++k) {
        int j = 0;
        while (j < rec.polycount[k]) {
            TermEntry& t = rec.termlist[poly_at(rec, j, k)];
            if (t.corrected != 0) {
                ++j;
                continue;
            }
            int64_t power = convert_term(t);
            if (power == k) {
                ++j;
                continue;
            }
            // A power outside the groups reaches regroupterm, which refuses
            // to file it.
            int p = power < 0 ? -1 : (power > INT32_MAX ? INT32_MAX : static_cast<int>(power));
            if (regroupterm(rec, k, j, p)) return 1;
        }
    }
    sweepgroups(rec);
    return 0;
}

// Trace 16: the ohm-unit factors the conversion would apply; the conversion
// is then disabled by clearing the counts.
static void list_ohm_units() {
    std::printf("these ohm-unit factors modify all terms of both num and denom:\n");
    int branches = net.analysed_passive + net.active_count;
    if (branches > BRANCH_CAP - 1) branches = BRANCH_CAP - 1;
    for (int b = 1; b <= branches; ++b) {
        int count = maps.ohm_units[b];
        if (count > 1)
            std::printf(" %s^%-2d", net.name[b], count);
        else if (count > 0)
            std::printf(" %s   ", net.name[b]);
    }
    std::printf("\n");
    for (int b = 1; b <= branches; ++b) maps.ohm_units[b] = 0;
    std::printf("note that s*L, s*M, and R represent s/L, s/M, and 1/R in the following function:\n");
}

int fixup() {
    TermRecord& num = term_records[NUMERATOR_RECORD];
    TermRecord& den = term_records[DENOMINATOR_RECORD];
    bool trace = traced(PRINT_TRACE);

    if (trace) std::printf("fixup entered, eval_branchtag for numerator called\n");
    eval_branchtag(num);
    if (trace) std::printf("eval_branchtag for denominator called\n");
    eval_branchtag(den);
    if (traced(MIXED_UNITS)) list_ohm_units();

    if (trace) std::printf("correctunits for numerator called\n");
    if (correctunits(num)) return 1;
    if (trace) std::printf("correctunits for denominator called\n");
    if (correctunits(den)) return 1;

    if (trace) std::printf("makecancellationlist for numerator called\n");
    makecancellationlist(num);
    if (trace) std::printf("makecancellationlist for denominator called\n");
    makecancellationlist(den);

    if (trace) std::printf("evaluateliterals for numerator called\n");
    evaluateliterals(num);
    if (trace) std::printf("evaluateliterals for denominator called\n");
    evaluateliterals(den);
    return 0;
}
