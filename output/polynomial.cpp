// Polynomial printer: one block per power of s, one line per term with its
// value and its symbolic factors, in the normal or the rational form.
#include "output/polynomial.h"

#include <cstdint>
#include <cstdio>

#include "core/netlist.h"
#include "core/trace.h"
#include "output/cancellation.h"

// Zero and not-a-number values are not printed.
static bool shown(double value) { return value < 0.0 || value > 0.0; }

static void print_term(const TermEntry& t, double value, bool rational) {
    std::printf("         ");
    if (rational && value > 0.0) std::printf("+");
    std::printf("%.15g", value);
    for (int i = 0; i < MULT_COUNT; ++i) {
        int m = t.mult[i];
        if (m <= 0) continue;
        if (rational) std::printf(" * ");
        if (m > 1)
            std::printf(" %s^%-2d", net.name[i], m);
        else
            std::printf(" %s   ", net.name[i]);
    }
    std::printf("\n");
}

void print_poly(const TermRecord& rec) {
    if (traced(DEBUG_2048)) {
        std::printf("expression printing suppressed\n");
        return;
    }
    bool rational = traced(POLYNOMIAL_PRINT);
    int printed = 0;
    for (int k = 0; k < rec.groups; ++k) {
        int count = rec.polycount[k];
        bool any = false;
        for (int j = 0; j < count && !any; ++j) any = shown(rec.termvalue[rec.poly[j * rec.groups + k]]);
        if (!any) continue;
        ++printed;
        int power = static_cast<int>(static_cast<int64_t>(k) - cancellation.lowest_power);
        std::printf(rational ? "\n + s^%-2d * (\n" : "\n + s^%-2d (\n", power);
        for (int j = 0; j < count; ++j) {
            int32_t t = rec.poly[j * rec.groups + k];
            if (shown(rec.termvalue[t])) print_term(rec.termlist[t], rec.termvalue[t], rational);
        }
        std::printf("        )");
    }
    if (printed == 0) std::printf("\n        0");
    std::printf("\n");
}
