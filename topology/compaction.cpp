// Buffer compaction: trims a formula record's buffers to the terms it holds.
#include "topology/compaction.h"

#include <cstdint>
#include <cstdio>

#include "core/memory.h"
#include "core/trace.h"

// Diagnostic form of an address: only the "0x%08x" layout is promised.
static unsigned address_of(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Shrinks one buffer to count elements of `module` bytes. A count of 0, or a
// reallocation that fails, leaves the buffer and its capacity as they were;
// a count above the capacity is never grown into (it would be uncleared).
void reclaim(void*& buffer, int32_t count, int32_t& capacity, int module) {
    if (traced(PRINT_TRACE)) {
        std::printf("reclaim entered\n");
        std::printf("orig ptr= 0x%08x; maxcount= %10d; currentcount= %10d; module= %7d\n", address_of(buffer), capacity,
                    count, module);
    }
    if (count > 0 && count <= capacity && module > 0) {
        void* p = mem_realloc(buffer, static_cast<size_t>(count) * static_cast<size_t>(module));
        if (p) {
            buffer = p;
            capacity = count;
        }
    }
    if (traced(PRINT_TRACE)) {
        std::printf("reclaim exited\n");
        std::printf("new ptr= 0x%08x; maxcount= %10d; currentcount= %10d; module= %7d\n", address_of(buffer), capacity,
                    count, module);
    }
}

// After a successful evaluation: termlist and termvalue shrink to toterms
// entries, poly to the rows of its longest column. termvalue is shrunk
// against the capacity the termlist step has already set, so maxtermlist
// never exceeds the smaller of the two buffers.
void squeeze(TermRecord& rec) {
    int32_t largestpoly = 0;
    const int columns = rec.groups < WORK_GROUPS ? rec.groups : WORK_GROUPS;
    for (int k = 0; k < columns; ++k)
        if (rec.polycount[k] > largestpoly) largestpoly = rec.polycount[k];

    const bool trace = traced(PRINT_TRACE);
    if (trace) {
        std::printf("squeeze entered\nbefore reclaim\n");
        std::printf("*ptermlist= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termlist), rec.toterms,
                    rec.maxtermlist);
        std::printf("*ptermvalue= 0x%08x\n", address_of(rec.termvalue));
        std::printf("*ppoly= 0x%08x; largestpoly=  %7d; maxpoly= %7d\n", address_of(rec.poly), largestpoly,
                    rec.maxpoly);
    }

    void* list = rec.termlist;
    reclaim(list, rec.toterms, rec.maxtermlist, static_cast<int>(sizeof(TermEntry)));
    rec.termlist = static_cast<TermEntry*>(list);
    if (trace)
        std::printf("*ptermlist= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termlist), rec.toterms,
                    rec.maxtermlist);

    void* values = rec.termvalue;
    reclaim(values, rec.toterms, rec.maxtermlist, static_cast<int>(sizeof(double)));
    rec.termvalue = static_cast<double*>(values);
    if (trace)
        std::printf("*ptermvalue= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termvalue), rec.toterms,
                    rec.maxtermlist);

    void* poly = rec.poly;
    reclaim(poly, largestpoly, rec.maxpoly, rec.groups * static_cast<int>(sizeof(int32_t)));
    rec.poly = static_cast<int32_t*>(poly);
    if (trace) std::printf("*ppoly= 0x%08x; maxpoly= %7d\n", address_of(rec.poly), rec.maxpoly);
}
