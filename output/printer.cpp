// Result printer: one two-port parameter, from its two formula records to
// the printed numerator and denominator.
#include "output/printer.h"

#include <cstdio>

#include "core/assert.h"
#include "core/catalogue.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "output/combination.h"
#include "output/messages.h"
#include "output/polynomial.h"
#include "output/result.h"
#include "output/units.h"
#include "terms/term_record.h"
#include "terms/term_store.h"

int print_tree_buf(int sign, int numerator_formula, int denominator_formula, Result* result) {
    if (numerator_formula < 0 || numerator_formula >= FORMULA_COUNT || denominator_formula < 0 ||
        denominator_formula >= FORMULA_COUNT)
        return 1;
    KV_ASSERT(term_records[numerator_formula].kind == RECORD_FORMULA);
    KV_ASSERT(term_records[denominator_formula].kind == RECORD_FORMULA);
    TermRecord& num = term_records[NUMERATOR_RECORD];
    TermRecord& den = term_records[DENOMINATOR_RECORD];
    bool trace = traced(PRINT_TRACE);

    if (trace) out(CH_TRACE, "print_tree_buf entered\n");
    if (traced(TRACE_FORMULA_HEADER))
        out(CH_TRACE, "Topological formula: %c(%s, %1d-trees) / (%s, %1d-trees)\n", sign > 0 ? ' ' : '-',
            formula_name[numerator_formula], formula_tree_order(numerator_formula), formula_name[denominator_formula],
            formula_tree_order(denominator_formula));

    if (trace) out(CH_TRACE, "copy numerator called\n");
    if (copyformula(sign, num, term_records[numerator_formula])) return 1;
    if (trace) out(CH_TRACE, "copy denominator called\n");
    if (copyformula(1, den, term_records[denominator_formula])) {
        free_term_record(num);
        return 1;
    }

    // Under bit 512 the term store kept nothing: there is nothing to print.
    if (traced(DEBUG_512)) {
        free_term_record(num);
        free_term_record(den);
        out(CH_RESULT, "\n End:\n\n");
        if (result) result->complete = true;
        return 0;
    }

    if (trace) out(CH_TRACE, "combineinit called\n");
    combineinit();
    if (trace) out(CH_TRACE, "fixup called\n");
    if (fixup()) {
        out_message(MC_PROCESSING_MEMORY, nullptr, MSG_PROCESSING_MEMORY);
        out(CH_RESULT, "\n Numerator:\n");
        out(CH_RESULT, "\n Denominator:\n");
        out(CH_RESULT, "\n End:\n\n");
        free_term_record(num);
        free_term_record(den);
        return 1;
    }

    // Collected results are often wanted in another form only: the text is
    // made only where it goes somewhere. The data is collected on the heap in
    // the same reading; where that fails the result is printed still, and the
    // caller told that it holds no data.
    const bool print = !result || channels.sink[CH_RESULT];
    const bool rational = traced(POLYNOMIAL_PRINT);
    if (print) out(CH_RESULT, "%s", rational ? "\n Function =\n  ((\n" : "\n Numerator:\n");
    bool collected = emit_poly(num, print, result ? &result->numerator : nullptr);
    if (print) out(CH_RESULT, "%s", rational ? "\n )/(\n" : "\n Denominator:\n");
    collected = emit_poly(den, print, result ? &result->denominator : nullptr) && collected;
    if (print && rational) out(CH_RESULT, "\n ))\n\n");

    int status = 0;
    if (result) {
        if (collected) {
            result->complete = true;
        } else {
            result->numerator = ResultPolynomial{};
            result->denominator = ResultPolynomial{};
            status = 2;
        }
    }

    free_term_record(num);
    free_term_record(den);
    out(CH_RESULT, "\n End:\n\n");
    return status;
}
