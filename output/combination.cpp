// Term combination: copying a parameter's formula records into the working
// records. The merging of like terms is part of the steps that make terms
// alike (terms/working.h: convert_units, evaluate_terms).
#include "output/combination.h"

#include "core/branch_maps.h"
#include "core/out.h"
#include "output/messages.h"
#include "output/units.h"
#include "terms/working.h"

int copyformula(int sign, TermRecord& dst, TermRecord& src) {
    bool extra[MULT_COUNT] = {};
    for (int n = 0; n < maps.ohm_count && n < BRANCH_CAP; ++n)
        if (maps.ohm_list[n] >= 0 && maps.ohm_list[n] < MULT_COUNT) extra[maps.ohm_list[n]] = true;
    for (int b = 0; b < MULT_COUNT && b < BRANCH_CAP; ++b)
        if (ohm_units.count[b] != 0) extra[b] = true;
    switch (copy_working(sign, dst, src, extra)) {
    case COPY_DONE: return 0;
    case COPY_NO_TERMLIST: out_message(MC_NO_TERMLIST, nullptr, MSG_NO_TERMLIST); break;
    case COPY_NO_TERMVALUE: out_message(MC_NO_TERMVALUE, nullptr, MSG_NO_TERMVALUE); break;
    case COPY_NO_POLY: out_message(MC_NO_POLY, nullptr, MSG_NO_POLY); break;
    }
    return 1;
}
