// Shared helpers of the output-stage tests: a small netlist of named
// branches, hand-built term records and captured standard output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "analysis/branch_maps.h"
#include "analysis/driver.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/term_record.h"
#include "core/trace.h"
#include "output/cancellation.h"

namespace output_test {

// One term: its power group, coefficient and (branch index, multiplicity) factors.
struct TermSpec {
    int group;
    int coef;
    std::vector<std::pair<int, int>> factors;
};

// Names branches 2, 3, ... (branch 1 is "x") and builds the branch maps.
inline void use_branches(std::initializer_list<const char*> names) {
    netlist_reset();
    std::strcpy(net.name[1], "x");
    int b = 1;
    for (const char* n : names) std::snprintf(net.name[++b], NAME_SIZE, "%s", n);
    net.branch_count = b;
    net.passive_count = b;
    net.active_count = 0;
    net.analysed_passive = b;
    analysis.scattering_pass = 0;
    build_branch_maps();
}

// Fills rec like a compacted formula record (FORMULA_GROUPS columns); the
// terms are listed in their groups in the order given. `rows` poly rows.
inline void build_record(TermRecord& rec, const std::vector<TermSpec>& terms, int rows, int groups = FORMULA_GROUPS) {
    int n = static_cast<int>(terms.size());
    int capacity = n > 0 ? n : 1;
    rec.groups = groups;
    rec.maxtermlist = capacity;
    rec.maxpoly = rows;
    rec.toterms = n;
    rec.termlist = static_cast<TermEntry*>(mem_alloc(capacity * sizeof(TermEntry)));
    rec.termvalue = static_cast<double*>(mem_alloc(capacity * sizeof(double)));
    rec.poly = static_cast<int32_t*>(mem_alloc(static_cast<size_t>(rows) * groups * sizeof(int32_t)));
    std::memset(rec.termlist, 0, capacity * sizeof(TermEntry));
    std::memset(rec.poly, 0, static_cast<size_t>(rows) * groups * sizeof(int32_t));
    for (int i = 0; i < capacity; ++i) rec.termvalue[i] = 0.0;
    for (int32_t& c : rec.polycount) c = 0;
    for (int t = 0; t < n; ++t) {
        const TermSpec& s = terms[t];
        rec.termlist[t].coef = s.coef;
        for (auto [b, m] : s.factors) rec.termlist[t].mult[b] = m;
        poly_at(rec, rec.polycount[s.group]++, s.group) = t;
    }
}

inline void release(TermRecord& rec) {
    mem_free(rec.termlist);
    mem_free(rec.termvalue);
    mem_free(rec.poly);
    rec = TermRecord{};
}

// Term numbers of group k, in row order.
inline std::vector<int> group_terms(TermRecord& rec, int k) {
    std::vector<int> out;
    for (int j = 0; j < rec.polycount[k]; ++j) out.push_back(poly_at(rec, j, k));
    return out;
}

// Runs f with standard output redirected to a temporary file; returns what it printed.
template <class F>
std::string capture(F f) {
    std::fflush(stdout);
    std::FILE* tmp = std::tmpfile();
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    f();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    std::rewind(tmp);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, got);
    std::fclose(tmp);
    return text;
}

}  // namespace output_test
