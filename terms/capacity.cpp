// Capacity ledger of term records: growth by resize, the poly row step,
// compaction by squeeze and reclaim, and their traces.
#include "terms/capacity.h"

#include <cstdint>

#include "core/memory.h"
#include "core/out.h"
#include "core/trace.h"
#include "terms/messages.h"
#include "terms/term_store.h"

namespace {

// Diagnostic form of an address: only the "0x%08x" layout is promised.
unsigned address_of(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The growth of resize; `fixed1` > 0 makes every attempt reallocate buffer1
// to that many bytes instead of the capacity times size1. Doubling first,
// then steps halved towards the old capacity until one fits or none is left.
int grow(int32_t& capacity, void*& buffer1, size_t size1, size_t fixed1, void** buffer2, size_t size2) {
    const int64_t n = capacity;
    if (traced(PRINT_STATS)) {
        if (!buffer2)
            out(CH_TRACE, "  orig size =%d, orig  ptr =0x%08x\n", capacity, address_of(buffer1));
        else
            out(CH_TRACE, "  orig size =%d, orig ptr1 =0x%08x, orig ptr2 =0x%08x\n", capacity, address_of(buffer1),
                address_of(*buffer2));
    }
    int64_t m = 2 * n;
    for (;;) {
        if (m <= n || m > INT32_MAX) {
            out_message(MC_RESIZE_FAILED, nullptr, MSG_RESIZE_FAILED);
            return 1;
        }
        const uint64_t count = static_cast<uint64_t>(m);
        const bool fits = count <= SIZE_MAX / (size1 ? size1 : 1) && count <= SIZE_MAX / (size2 ? size2 : 1);
        const size_t bytes1 = fixed1 > 0 ? fixed1 : static_cast<size_t>(count) * size1;
        void* p1 = fits ? mem_realloc(buffer1, bytes1) : nullptr;
        if (p1) {
            buffer1 = p1;
            if (!buffer2) {
                capacity = static_cast<int32_t>(m);
                if (traced(PRINT_STATS)) out(CH_TRACE, "  new size =%d, pointer  =0x%08x\n", capacity, address_of(p1));
                return 0;
            }
            void* p2 = mem_realloc(*buffer2, static_cast<size_t>(count) * size2);
            if (p2) {
                *buffer2 = p2;
                capacity = static_cast<int32_t>(m);
                if (traced(PRINT_STATS))
                    out(CH_TRACE, "  new  size =%d, pointer1 =0x%08x, pointer2 =0x%08x\n", capacity, address_of(p1),
                        address_of(p2));
                return 0;
            }
        }
        m = (n + m) / 2;
    }
}

}  // namespace

int capacity_resize(int32_t& capacity, void*& buffer1, size_t size1, void** buffer2, size_t size2) {
    return grow(capacity, buffer1, size1, 0, buffer2, size2);
}

int resize_virtual(int32_t& capacity, void*& buffer, size_t bytes) {
    return grow(capacity, buffer, 0, bytes > 0 ? bytes : 1, nullptr, 0);
}

int grow_rows(TermRecord& rec, int32_t n, size_t bytes) {
    if (traced(PRINT_STATS)) out(CH_TRACE, "resizing poly\n");
    void* buffer = rec.poly;
    const int failed = resize_virtual(rec.maxpoly, buffer, bytes);
    rec.poly = static_cast<int32_t*>(buffer);
    if (failed) return 1;
    return n < rec.maxpoly ? 0 : 1;
}

void reclaim(void*& buffer, int32_t count, int32_t& capacity, int module, size_t bytes) {
    if (traced(PRINT_TRACE)) {
        out(CH_TRACE, "reclaim entered\n");
        out(CH_TRACE, "orig ptr= 0x%08x; maxcount= %10d; currentcount= %10d; module= %7d\n", address_of(buffer),
            capacity, count, module);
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
        out(CH_TRACE, "new ptr= 0x%08x; maxcount= %10d; currentcount= %10d; module= %7d\n", address_of(buffer),
            capacity, count, module);
    }
}

// The terms are sorted into their groups first (seal_term_record); then
// termlist shrinks to the keys and coefficients in use, and the capacities
// shrink as the classic layout's would: maxtermlist to toterms, maxpoly to
// the rows of the longest group. termvalue is shrunk against the capacity
// the termlist step has already set, so maxtermlist never exceeds what both
// buffers had. Neither termvalue (the hash table is no longer needed) nor
// poly (which holds no rows) keeps more than a token size.
void capacity_squeeze(TermRecord& rec) {
    if (rec.kind != RECORD_FORMULA) return;  // working records are never compacted
    int32_t largestpoly = 0;
    for (int k = 0; k < FORMULA_GROUPS; ++k)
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
    reclaim(list, rec.toterms, rec.maxtermlist, ENTRY_MODULE, sealed_entry_bytes(rec));
    rec.termlist = static_cast<unsigned char*>(list);
    if (trace)
        out(CH_TRACE, "*ptermlist= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termlist), rec.toterms,
            rec.maxtermlist);

    void* values = rec.termvalue;
    reclaim(values, rec.toterms, rec.maxtermlist, VALUE_MODULE, sizeof(double));
    rec.termvalue = static_cast<double*>(values);
    if (trace)
        out(CH_TRACE, "*ptermvalue= 0x%08x; toterms= %7d; maxtermlist= %7d\n", address_of(rec.termvalue), rec.toterms,
            rec.maxtermlist);

    void* poly = rec.poly;
    reclaim(poly, largestpoly, rec.maxpoly, ROW_MODULE, FORMULA_POLY_BYTES);
    rec.poly = static_cast<int32_t*>(poly);
    if (trace) out(CH_TRACE, "*ppoly= 0x%08x; maxpoly= %7d\n", address_of(rec.poly), rec.maxpoly);
}
