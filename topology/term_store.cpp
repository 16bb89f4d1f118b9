// Term store: allocation, growth, insertion of terms and release of term records.
#include "topology/term_store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/catalogue.h"
#include "analysis/driver.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "topology/setup.h"

// Diagnostic form of an address: only the "0x%08x" layout is promised.
static unsigned address_of(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

static void clear_terms(TermEntry* list, double* values, int32_t from, int32_t to) {
    if (to <= from) return;
    std::memset(list + from, 0, static_cast<size_t>(to - from) * sizeof(TermEntry));
    for (int32_t i = from; i < to; ++i) values[i] = 0.0;
}

static size_t row_bytes(const TermRecord& rec) { return static_cast<size_t>(rec.groups) * sizeof(int32_t); }

int allocate_term_record(TermRecord& rec) {
    rec.termlist = nullptr;
    rec.termvalue = nullptr;
    rec.poly = nullptr;
    rec.maxtermlist = 0;
    rec.maxpoly = 0;
    rec.toterms = 0;
    rec.groups = FORMULA_GROUPS;
    for (int32_t& c : rec.polycount) c = 0;

    void* list = mem_alloc(static_cast<size_t>(INITIAL_TERMS) * sizeof(TermEntry));
    void* values = list ? mem_alloc(static_cast<size_t>(INITIAL_TERMS) * sizeof(double)) : nullptr;
    void* poly = values ? mem_alloc(static_cast<size_t>(INITIAL_POLY_ROWS) * row_bytes(rec)) : nullptr;
    if (!poly) {
        // Leave nothing behind: the caller skips the formula.
        mem_free(values);
        mem_free(list);
        return 1;
    }
    rec.termlist = static_cast<TermEntry*>(list);
    rec.termvalue = static_cast<double*>(values);
    rec.poly = static_cast<int32_t*>(poly);
    rec.maxtermlist = INITIAL_TERMS;
    rec.maxpoly = INITIAL_POLY_ROWS;
    clear_terms(rec.termlist, rec.termvalue, 0, rec.maxtermlist);
    std::memset(rec.poly, 0, static_cast<size_t>(rec.maxpoly) * row_bytes(rec));
    return 0;
}

// Growth: try twice the capacity; when a reallocation fails, halve the step
// (3/2, 5/4, ... of the old capacity) until it is 0. Sizes are worked out in
// 64 bits and the capacity never passes INT32_MAX.
int resize(int32_t& capacity, void*& buffer1, size_t size1, void** buffer2, size_t size2) {
    const int64_t n = capacity;
    if (traced(PRINT_STATS)) {
        if (!buffer2)
            std::printf("  orig size =%d, orig  ptr =0x%08x\n", capacity, address_of(buffer1));
        else
            std::printf("  orig size =%d, orig ptr1 =0x%08x, orig ptr2 =0x%08x\n", capacity, address_of(buffer1),
                        address_of(*buffer2));
    }
    int64_t m = 2 * n;
    for (;;) {
        if (m <= n || m > INT32_MAX) {
            std::printf("resize failed for insufficient memory\n");
            return 1;
        }
        const uint64_t count = static_cast<uint64_t>(m);
        const bool fits = count <= SIZE_MAX / (size1 ? size1 : 1) && count <= SIZE_MAX / (size2 ? size2 : 1);
        void* p1 = fits ? mem_realloc(buffer1, static_cast<size_t>(count) * size1) : nullptr;
        if (p1) {
            buffer1 = p1;
            if (!buffer2) {
                capacity = static_cast<int32_t>(m);
                if (traced(PRINT_STATS)) std::printf("  new size =%d, pointer  =0x%08x\n", capacity, address_of(p1));
                return 0;
            }
            void* p2 = mem_realloc(*buffer2, static_cast<size_t>(count) * size2);
            if (p2) {
                *buffer2 = p2;
                capacity = static_cast<int32_t>(m);
                if (traced(PRINT_STATS))
                    std::printf("  new  size =%d, pointer1 =0x%08x, pointer2 =0x%08x\n", capacity, address_of(p1),
                                address_of(p2));
                return 0;
            }
        }
        m = (n + m) / 2;
    }
}

// Writes the new term at entry toterms and keeps one entry free after it.
static int write_term(TermRecord& rec, const int32_t* key, int sign) {
    TermEntry& t = rec.termlist[rec.toterms];
    std::memcpy(t.mult, key, sizeof t.mult);
    t.coef = sign;
    t.corrected = 0;
    if (rec.toterms + 1 >= rec.maxtermlist) {
        if (traced(PRINT_STATS)) std::printf("resizing termlist and termvalue\n");
        const int32_t old = rec.maxtermlist;
        void* list = rec.termlist;
        void* values = rec.termvalue;
        const int failed = resize(rec.maxtermlist, list, sizeof(TermEntry), &values, sizeof(double));
        rec.termlist = static_cast<TermEntry*>(list);
        rec.termvalue = static_cast<double*>(values);
        if (failed) return 1;
        clear_terms(rec.termlist, rec.termvalue, old, rec.maxtermlist);
    }
    ++rec.toterms;
    return 0;
}

// Files one common tree: its key is the multiplicity of every canonical
// branch among the accepted edges. Column `reactive` of poly stays in
// descending lexicographic order of the keys, so an equal term is found by
// binary search and only term numbers move on insertion.
int store_term(int sign, int reactive, int count, const int* edges, TermRecord& rec) {
    int32_t key[MULT_COUNT] = {};
    for (int i = 0; i < count; ++i) {
        const int e = edges[i];
        if (e < 1 || e >= EDGE_CAP) continue;
        const int b = graph.dbranchmap[e];
        if (b >= 0 && b < MULT_COUNT) ++key[b];
    }

    if (traced(DEBUG_256)) {
        std::printf("%2d,%2d,%2d,%2d,%2d,%2d:", net.netlist_counter, analysis.evalseq, 0, 0, reactive, sign);
        for (int i = 0; i < count; ++i) std::printf(",%3d", edges[i]);
        std::printf("\n");
    }
    if (traced(DEBUG_512)) return 0;

    // The reactive count is at most the tree size, within the power groups;
    // refuse anything else rather than write outside the table.
    if (reactive < 0 || reactive >= rec.groups || reactive >= WORK_GROUPS) {
        std::printf("reactive count %d outside the power groups\n", reactive);
        return 1;
    }
    const int r = reactive;
    const int32_t c = rec.polycount[r];
    // Kept by the growth below: a free term entry and a free row in every column.
    if (rec.toterms >= rec.maxtermlist || c >= rec.maxpoly) return 1;

    if (c == 0) {
        poly_at(rec, 0, r) = rec.toterms;
        if (write_term(rec, key, sign)) return 1;
        rec.polycount[r] = 1;
        return 0;
    }

    int32_t lo = 0;
    int32_t hi = c - 1;
    int32_t mid = (c - 1) / 2;
    int32_t position = 0;
    while (lo <= hi && position >= 0) {
        TermEntry& t = rec.termlist[poly_at(rec, mid, r)];
        int i = 0;
        while (i < MULT_COUNT && t.mult[i] == key[i]) ++i;
        if (i == MULT_COUNT) {
            t.coef += sign;
            position = -1;
        } else if (t.mult[i] < key[i]) {
            hi = mid - 1;
            position = mid;
        } else {
            lo = mid + 1;
            position = mid + 1;
        }
        mid = (lo + hi) / 2;
    }
    if (position < 0) return 0;

    for (int32_t row = c - 1; row >= position; --row) poly_at(rec, row + 1, r) = poly_at(rec, row, r);
    poly_at(rec, position, r) = rec.toterms;
    if (write_term(rec, key, sign)) return 1;
    ++rec.polycount[r];

    if (rec.polycount[r] + 1 >= rec.maxpoly) {
        if (traced(PRINT_STATS)) std::printf("resizing poly\n");
        const int32_t old = rec.maxpoly;
        void* poly = rec.poly;
        const int failed = resize(rec.maxpoly, poly, row_bytes(rec), nullptr, 0);
        rec.poly = static_cast<int32_t*>(poly);
        if (failed) return 1;
        std::memset(rec.poly + static_cast<size_t>(old) * rec.groups, 0,
                    static_cast<size_t>(rec.maxpoly - old) * row_bytes(rec));
    }
    return 0;
}

// Releases the three buffers. The pointers and counts are cleared so that a
// released record reads as empty and a second release does nothing.
void free_term_record(TermRecord& rec) {
    mem_free(rec.termlist);
    mem_free(rec.poly);
    mem_free(rec.termvalue);
    rec.termlist = nullptr;
    rec.poly = nullptr;
    rec.termvalue = nullptr;
    rec.maxtermlist = 0;
    rec.maxpoly = 0;
    rec.toterms = 0;
    for (int32_t& c : rec.polycount) c = 0;
}

void free_formula_records() {
    for (int f = 0; f < FORMULA_RECORDS; ++f)
        if (analysis.formula_evaluated[f]) free_term_record(term_records[f]);
}
