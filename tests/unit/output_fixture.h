// Shared helpers of the output-stage tests: a small netlist of named
// branches, formula records filled through the term store, hand-built
// working records and captured standard output.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "analysis/passes.h"
#include "core/branch_maps.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "output/cancellation.h"
#include "output/combination.h"
#include "term_reading.h"
#include "terms/capacity.h"
#include "terms/term_record.h"
#include "terms/term_store.h"
#include "terms/working.h"
#include "topology/setup.h"

namespace output_test {

// One term: its power group, coefficient and (branch index, multiplicity) factors.
struct TermShape {
    int group;
    int coef;
    std::vector<std::pair<int, int>> factors;
};

// Names branches 2, 3, ... (branch 1 is "x") and builds the branch maps.
template <class Names>
inline void use_branch_names(const Names& names) {
    netlist_reset();
    std::strcpy(net.name[1], "x");
    int b = 1;
    for (const auto& n : names) std::snprintf(net.name[++b], NAME_SIZE, "%s", std::string(n).c_str());
    net.branch_count = b;
    net.passive_count = b;
    net.active_count = 0;
    net.analysed_passive = b;
    current_pass.scattering_pass = 0;
    refresh_branch_maps();
}
inline void use_branches(std::initializer_list<const char*> names) { use_branch_names(names); }

// A formula record as the term store makes it: every term is stored as
// common trees (coefficient c: |c| trees of c's sign; 0: one tree of each
// sign) of a formula graph that has as many edges of each branch as its
// largest multiplicity, and the record is squeezed. Its groups therefore
// hold their terms in term order, whatever order the specs give.
inline void build_formula(TermRecord& rec, const std::vector<TermShape>& terms) {
    const uint32_t trace = net.trace;
    net.trace = 0;
    int need[MULT_COUNT] = {};
    for (const TermShape& s : terms)
        for (auto [b, m] : s.factors) need[b] = std::max(need[b], m);
    int first_edge[MULT_COUNT] = {};
    int e = 1;
    graph.dmap[1] = 0;
    for (int b = 0; b < MULT_COUNT; ++b) {
        first_edge[b] = e + 1;
        for (int i = 0; i < need[b]; ++i) {
            ++e;
            graph.dbranchmap[e] = b;
            graph.dmap[e] = 0;
            graph.dpowermap[e] = maps.powermap[b];
        }
    }
    graph.edges = e;
    ASSERT_EQ(allocate_term_record(rec, formula_term_edges()), 0);
    for (const TermShape& s : terms) {
        std::vector<int> edges;
        for (auto [b, m] : s.factors)
            for (int i = 0; i < m; ++i) edges.push_back(first_edge[b] + i);
        std::vector<int> signs;
        for (int i = 0; i < (s.coef < 0 ? -s.coef : s.coef); ++i) signs.push_back(s.coef < 0 ? -1 : 1);
        if (s.coef == 0) signs = {1, -1};
        for (int sign : signs)
            ASSERT_EQ(store_term(sign, s.group, static_cast<int>(edges.size()), edges.data(), rec), 0);
    }
    capacity_squeeze(rec);
    net.trace = trace;
}

// An explicit working record holding the terms in the order given, in
// their groups; `rows` is its poly capacity.
inline void build_working(TermRecord& rec, const std::vector<TermShape>& terms, int rows) {
    rec = TermRecord{};
    bool wanted[MULT_COUNT] = {};
    for (const TermShape& s : terms)
        for (auto [b, m] : s.factors) wanted[b] = true;
    for (int n = 0; n < maps.ohm_count; ++n) wanted[maps.ohm_list[n]] = true;
    for (int16_t& c : rec.w.column_of) c = -1;
    for (int b = 0; b < MULT_COUNT; ++b)
        if (wanted[b]) {
            rec.w.column_branch[rec.w.column_count] = static_cast<uint8_t>(b);
            rec.w.column_of[b] = static_cast<int16_t>(rec.w.column_count++);
        }
    const int n = static_cast<int>(terms.size());
    const int capacity = n > 0 ? n : 1;
    rec.kind = RECORD_WORKING;
    rec.groups = WORK_GROUPS;
    rec.w.stride =
        static_cast<int32_t>((sizeof(WorkingTerm) + static_cast<size_t>(rec.w.column_count) + 3) & ~size_t{3});
    rec.maxtermlist = capacity;
    rec.maxpoly = rows;
    rec.toterms = n;
    rec.w.list_capacity = (capacity + 1) & ~1;
    const size_t entry_bytes = static_cast<size_t>(capacity) * static_cast<size_t>(rec.w.stride);
    rec.termlist = static_cast<unsigned char*>(mem_alloc(entry_bytes));
    rec.termvalue = static_cast<double*>(mem_alloc(static_cast<size_t>(capacity) * sizeof(double)));
    rec.poly = static_cast<int32_t*>(mem_alloc(pool_bytes(rec)));
    std::memset(rec.termlist, 0, entry_bytes);
    for (int i = 0; i < capacity; ++i) rec.termvalue[i] = 0.0;
    int count[WORK_GROUPS] = {};
    for (const TermShape& s : terms) ++count[s.group];
    int at = 0;
    for (int k = 0; k < WORK_GROUPS; ++k) {
        rec.group_start[k] = at;
        at += count[k];
    }
    for (int t = 0; t < n; ++t) {
        const TermShape& s = terms[static_cast<size_t>(t)];
        working_term(rec, t).coef = s.coef;
        for (auto [b, m] : s.factors) working_mult(rec, t)[rec.w.column_of[b]] = static_cast<int8_t>(m);
        group_list_at(rec, s.group)[rec.polycount[s.group]++] = t;
    }
}

inline void release(TermRecord& rec) {
    mem_free(rec.termlist);
    mem_free(rec.termvalue);
    mem_free(rec.poly);
    rec = TermRecord{};
}

// Term numbers of group k, in row order.
inline std::vector<int> group_terms(const TermRecord& rec, int k) {
    std::vector<int> out;
    for (int j = 0; j < rec.polycount[k]; ++j) out.push_back(poly_at(rec, j, k));
    return out;
}

// Multiplicity of a branch in the term at row j of group k.
inline int mult_at(const TermRecord& rec, int k, int j, int branch) {
    return term_mult(rec, poly_at(rec, j, k), branch);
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
