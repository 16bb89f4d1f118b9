// Buffer compaction: trims a formula record's buffers to the terms it holds.
#include "terms/compaction.h"

#include <cstdint>
#include <cstdio>

#include "core/out.h"
#include "core/memory.h"
#include "core/trace.h"
#include "terms/term_store.h"

namespace {

// Element sizes the compaction trace shows: a term entry of 136 words, a
// value, a poly row of 43 words.
constexpr int ENTRY_MODULE = 544;
constexpr int VALUE_MODULE = 8;
constexpr int ROW_MODULE = 172;

// Diagnostic form of an address: only the "0x%08x" layout is promised.
unsigned address_of(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void reclaim_to(void*& buffer, int32_t count, int32_t& capacity, int module, size_t bytes) {
    if (traced(PRINT_TRACE)) {
        out(CH_TRACE, "reclaim entered\n");
        out(CH_TRACE, "orig ptr= 0x%08x; maxcount= %10d; currentcount= %10d; module= %7d\n", address_of(buffer), capacity,
                    count, module);
    }
    // A count above the capacity is never grown into.
    if (count > 0 && count <= capacity && module > 0) {
        void* p = mem_realloc(buffer, bytes > 0 ? bytes : 1);
        if (p) {
            buffer = p;
            capacity = count;
        }
    }
    if (traced(PRINT_TRACE)) {
        out(CH_TRACE, "reclaim exited\n");
        out(CH_TRACE, "new ptr= 0x%08x; maxcount= %10d; currentcount= %10d; module= %7d\n", address_of(buffer), capacity,
                    count, module);
    }
}

void reclaim(void*& buffer, int32_t count, int32_t& capacity, int module) {
    const size_t bytes = static_cast<size_t>(count > 0 ? count : 0) * static_cast<size_t>(module > 0 ? module : 0);
    reclaim_to(buffer, count, capacity, module, bytes);
}

// After a successful evaluation the terms are sorted into their groups
// (seal_term_record); then termlist shrinks to the keys and coefficients in
// use, and the capacities shrink as those of the classic layout would:
// maxtermlist to toterms, maxpoly to the rows of the longest column.
// termvalue is shrunk against the capacity the termlist step has already
// set, so maxtermlist never exceeds what both buffers had. Neither
// termvalue (the hash table is no longer needed) nor poly (which holds no
// rows) keeps more than a token size.
void squeeze(TermRecord& rec) {
    if (rec.kind != RECORD_FORMULA) return;  // working records are never compacted
    int32_t largestpoly = 0;
    const int columns = rec.groups < WORK_GROUPS ? rec.groups : WORK_GROUPS;
    for (int k = 0; k < columns; ++k)
        if (rec.polycount[k] > largestpoly) largestpoly = rec.polycount[k];

    const bool trace = traced(PRINT_TRACE);
    if (trace) {
        out(CH_TRACE, "squeeze entered\nbefore reclaim\n");
        out(CH_TRACE, "*ptermlist= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termlist), rec.toterms,
                    rec.maxtermlist);
        out(CH_TRACE, "*ptermvalue= 0x%08x\n", address_of(rec.termvalue));
        out(CH_TRACE, "*ppoly= 0x%08x; largestpoly=  %7d; maxpoly= %7d\n", address_of(rec.poly), largestpoly,
                    rec.maxpoly);
    }
    seal_term_record(rec);

    void* list = rec.termlist;
    reclaim_to(list, rec.toterms, rec.maxtermlist, ENTRY_MODULE, sealed_entry_bytes(rec));
    rec.termlist = static_cast<unsigned char*>(list);
    if (trace)
        out(CH_TRACE, "*ptermlist= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termlist), rec.toterms,
                    rec.maxtermlist);

    void* values = rec.termvalue;
    reclaim_to(values, rec.toterms, rec.maxtermlist, VALUE_MODULE, sizeof(double));
    rec.termvalue = static_cast<double*>(values);
    if (trace)
        out(CH_TRACE, "*ptermvalue= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termvalue), rec.toterms,
                    rec.maxtermlist);

    void* poly = rec.poly;
    reclaim_to(poly, largestpoly, rec.maxpoly, ROW_MODULE, FORMULA_POLY_BYTES);
    rec.poly = static_cast<int32_t*>(poly);
    if (trace) out(CH_TRACE, "*ppoly= 0x%08x; maxpoly= %7d\n", address_of(rec.poly), rec.maxpoly);
}
