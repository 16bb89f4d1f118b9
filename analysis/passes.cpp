// Analysis driver: evaluates the topological formulas the requested parameters
// need, once per pass, and prints every parameter whose formulas are at hand.
#include "analysis/passes.h"

#include <cstdio>
#include <new>

#include "analysis/conjugation.h"
#include "analysis/embedding.h"
#include "analysis/messages.h"
#include "core/branch_maps.h"
#include "core/netlist.h"
#include "core/out.h"
#include "output/printer.h"
#include "output/result.h"
#include "output/units.h"
#include "terms/term_store.h"
#include "topology/setup.h"
#include "topology/split_search.h"

namespace {
// The port labels as typed; the headers print these even after the
// scattering embedding has moved the port nodes.
struct DriverLocal {
    int label[4];
};
DriverLocal driver;

bool requested(int r) { return net.requested[r] != 0; }

void clear_evaluated() {
    for (int32_t& flag : analysis.formula_evaluated) flag = 0;
}

// Evaluates formula f unless this pass already holds it; counts the start.
void evaluate_once(int f, int& started) {
    if (analysis.formula_evaluated[f]) return;
    ++started;
    ++current_pass.evalseq;
    // A twin evaluated in this pass still holds its record.
    const int twin = twin_of(f);
    const int held = twin >= 0 && analysis.formula_evaluated[twin] ? twin : -1;
    analysis.formula_evaluated[f] =
        evaluate_formula(net.analysed_passive, net.active_count, net.tree_size, f, held) == 0 ? 1 : 0;
}

bool formulas_at_hand(const CatalogueRow& row) {
    return analysis.formula_evaluated[row.numerator_formula] && analysis.formula_evaluated[row.denominator_formula];
}

const char* normalization_word() {
    if (net.norm_mode == 0) return "Y0";
    if (net.norm_mode == 1) return "Z0";
    return "unity";
}

// The header line of a row (without " Function:" and the line ends), in the
// classic layout or, compact, without blanks. Into a buffer of the caller's:
// printing a result needs no allocation.
constexpr size_t HEADER_SIZE = 512;
void header_text(const CatalogueRow& row, bool compact, char (&text)[HEADER_SIZE]) {
    const int* l = driver.label;
    const int* p = row.port_terminals;
    if (is_scattering_row(row)) {
        std::snprintf(text, sizeof text,
                      compact ? "%s(%d,%d;%d,%d) for %s normalization" : "%s( %d, %d; %d, %d) for %s normalization",
                      row.letter, l[p[0]], l[p[1]], l[p[2]], l[p[3]], normalization_word());
    } else if (compact) {
        std::snprintf(text, sizeof text, "%s(%d,%d)/%s(%d,%d) for %s(%d,%d)=0", row.numerator_quantity,
                      l[row.numerator_terminals[0]], l[row.numerator_terminals[1]], row.denominator_quantity,
                      l[row.denominator_terminals[0]], l[row.denominator_terminals[1]], row.condition_quantity,
                      l[row.condition_terminals[0]], l[row.condition_terminals[1]]);
    } else {
        std::snprintf(text, sizeof text, "%s( %d, %d; %d, %d) = %s( %d, %d)/%s( %d, %d) for %s( %d, %d)=0", row.letter,
                      l[p[0]], l[p[1]], l[p[2]], l[p[3]], row.numerator_quantity, l[row.numerator_terminals[0]],
                      l[row.numerator_terminals[1]], row.denominator_quantity, l[row.denominator_terminals[0]],
                      l[row.denominator_terminals[1]], row.condition_quantity, l[row.condition_terminals[0]],
                      l[row.condition_terminals[1]]);
    }
}

// The result of row r as data, before its polynomials: false when memory
// for it ran out.
bool result_heading(int r, const char* header, Result& result) {
    const CatalogueRow& row = catalogue[r];
    char definition[HEADER_SIZE];
    header_text(row, true, definition);
    try {
        // Scattering chain parameters are named with a capital F, as in their headers.
        result.name = parameter_name[row.letter[0] == 'F' ? r + CATALOGUE_ROWS : r];
        result.letter = row.letter;
        result.header = header;
        result.definition = definition;
    } catch (const std::bad_alloc&) {
        return false;
    }
    result.scattering = is_scattering_row(row);
    result.reference_mode = !result.scattering   ? REFERENCE_NONE
                            : net.norm_mode == 0 ? REFERENCE_Y0
                            : net.norm_mode == 1 ? REFERENCE_Z0
                                                 : REFERENCE_UNITY;
    result.complete = false;
    return true;
}

// Prints the Function header and the result of catalogue row r; hands the
// result as data to the sink when one is set. Where memory for the data
// runs out the result is printed still, and a message says so.
void print_result(int r) {
    const CatalogueRow& row = catalogue[r];
    char header[HEADER_SIZE];
    header_text(row, false, header);
    out(CH_RESULT, " Function:\n %s\n", header);
    if (!result_sink) {
        print_tree_buf(row.sign, row.numerator_formula, row.denominator_formula);
        return;
    }
    Result result;
    const bool headed = result_heading(r, header, result);
    const int status =
        print_tree_buf(row.sign, row.numerator_formula, row.denominator_formula, headed ? &result : nullptr);
    if (headed && status != 2 && result_sink->take(std::move(result))) return;
    const char* name = parameter_name[row.letter[0] == 'F' ? r + CATALOGUE_ROWS : r];
    out_message(MC_RESULT_DATA_MEMORY, name, MSG_RESULT_DATA_MEMORY, name);
}
}  // namespace

void refresh_branch_maps() {
    build_branch_maps();
    ohm_units_clear();
}

void analyse_netlist() {
    for (int t = 0; t < 4; ++t) driver.label[t] = net.port_label[t];

    // Ordinary pass, on the netlist as read without its normalizing networks.
    current_pass.scattering_pass = 0;
    current_pass.circuitry_from = 0;
    current_pass.scattering_next = 0;
    split_search_forget();
    for (int r = 0; r < CATALOGUE_ROWS; ++r)
        if (requested(r) && is_scattering_row(catalogue[r])) current_pass.scattering_next = 1;
    refresh_branch_maps();
    clear_evaluated();
    int started = 0;
    for (int r = 0; r < CATALOGUE_ROWS; ++r) {
        const CatalogueRow& row = catalogue[r];
        current_pass.evalseq = row.id;
        if (!requested(r) || is_scattering_row(row)) continue;
        evaluate_once(row.numerator_formula, started);
        evaluate_once(row.denominator_formula, started);
    }
    if (started > 0) {
        for (int r = 0; r < CATALOGUE_ROWS; ++r) {
            const CatalogueRow& row = catalogue[r];
            current_pass.evalseq = row.id;
            if (!requested(r) || is_scattering_row(row) || !formulas_at_hand(row)) continue;
            print_result(r);
        }
        free_formula_records(analysis.formula_evaluated);
    }

    // Scattering pass: denominators on the embedded network, numerators after
    // the normalizing networks have been conjugated.
    current_pass.scattering_pass = 1;
    current_pass.scattering_next = 0;
    clear_evaluated();
    started = 0;
    for (int r = 0; r < CATALOGUE_ROWS; ++r) {
        const CatalogueRow& row = catalogue[r];
        if (!requested(r)) continue;
        current_pass.evalseq = row.id;
        if (!is_scattering_row(row)) continue;
        if (started == 0) {
            if (!scattering_tables_fit()) return;  // it has said why
            current_pass.circuitry_from = net.branch_count + 1;
            build_scattering_embedding();
        }
        evaluate_once(row.denominator_formula, started);
    }
    if (started > 0) conjugate_normalizing_networks();
    for (int r = 0; r < CATALOGUE_ROWS; ++r) {
        const CatalogueRow& row = catalogue[r];
        if (!requested(r)) continue;
        current_pass.evalseq = row.id;
        if (!is_scattering_row(row)) continue;
        int unused = 0;  // the numerators do not count as starts
        evaluate_once(row.numerator_formula, unused);
    }
    if (started > 0) {
        for (int r = 0; r < CATALOGUE_ROWS; ++r) {
            const CatalogueRow& row = catalogue[r];
            current_pass.evalseq = row.id;
            if (!requested(r) || !is_scattering_row(row) || !formulas_at_hand(row)) continue;
            print_result(r);
        }
        free_formula_records(analysis.formula_evaluated);
    }
}
