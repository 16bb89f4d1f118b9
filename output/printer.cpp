// Result printer: one two-port parameter, from its two formula records to
// the printed numerator and denominator.
#include "output/printer.h"

#include <cstdio>

#include "core/catalogue.h"
#include "core/netlist.h"
#include "terms/term_record.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "output/combination.h"
#include "output/polynomial.h"
#include "output/units.h"
#include "terms/term_store.h"

int print_tree_buf(int sign, int numerator_formula, int denominator_formula) {
    if (numerator_formula < 0 || numerator_formula >= FORMULA_COUNT || denominator_formula < 0 ||
        denominator_formula >= FORMULA_COUNT)
        return 1;
    TermRecord& num = term_records[NUMERATOR_RECORD];
    TermRecord& den = term_records[DENOMINATOR_RECORD];
    bool trace = traced(PRINT_TRACE);

    if (trace) std::printf("print_tree_buf entered\n");
    if (traced(TRACE_FORMULA_HEADER))
        std::printf("Topological formula: %c(%s, %1d-trees) / (%s, %1d-trees)\n", sign > 0 ? ' ' : '-',
                    formula_name[numerator_formula], formula_tree_order(numerator_formula),
                    formula_name[denominator_formula], formula_tree_order(denominator_formula));

    if (trace) std::printf("copy numerator called\n");
    if (copyformula(sign, num, term_records[numerator_formula])) return 1;
    if (trace) std::printf("copy denominator called\n");
    if (copyformula(1, den, term_records[denominator_formula])) {
        free_term_record(num);
        return 1;
    }

    // Under bit 512 the term store kept nothing: there is nothing to print.
    if (traced(DEBUG_512)) {
        free_term_record(num);
        free_term_record(den);
        std::printf("\n End:\n\n");
        return 0;
    }

    if (trace) std::printf("combineinit called\n");
    combineinit();
    if (trace) std::printf("fixup called\n");
    if (fixup()) {
        std::printf("insufficient memory to complete processing\n");
        std::printf("\n Numerator:\n");
        std::printf("\n Denominator:\n");
        std::printf("\n End:\n\n");
        free_term_record(num);
        free_term_record(den);
        return 1;
    }

    bool rational = traced(POLYNOMIAL_PRINT);
    std::printf("%s", rational ? "\n Function =\n  ((\n" : "\n Numerator:\n");
    print_poly(num);
    std::printf("%s", rational ? "\n )/(\n" : "\n Denominator:\n");
    print_poly(den);
    if (rational) std::printf("\n ))\n\n");

    free_term_record(num);
    free_term_record(den);
    std::printf("\n End:\n\n");
    return 0;
}
