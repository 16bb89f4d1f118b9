// Capacity ledger of term records: the capacities the traces print, their
// growth (resize) and their compaction (squeeze).
//
// maxtermlist and maxpoly are the capacities of the classic layout: term
// entries of 136 four-byte words (544 bytes) with one 8-byte value each,
// and poly rows of 43 four-byte words (172 bytes). They grow, shrink and are
// printed exactly as that layout's would, step by step and with the same
// reallocation attempts, while the real buffers hold only what the compact
// representation needs. Every change of either capacity goes through this
// file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "terms/term_record.h"

// Element sizes the compaction trace shows as its "module".
constexpr int ENTRY_MODULE = 544;
constexpr int VALUE_MODULE = 8;
constexpr int ROW_MODULE = 172;

// Grows buffer1 (and buffer2 when given) to twice the capacity, or less when
// memory is short; 0 on success, 1 with both buffers still valid.
int capacity_resize(int32_t& capacity, void*& buffer1, size_t size1, void** buffer2, size_t size2);
// The same growth steps, messages and reallocation attempts for a capacity
// that the real buffer does not follow: every attempt reallocates the buffer
// to `bytes`.
int resize_virtual(int32_t& capacity, void*& buffer, size_t bytes);

// Room for one more row in a group that holds n: when n + 1 reaches maxpoly,
// poly grows ("resizing poly" under trace bit 64), its real buffer kept at
// `bytes`. 0 on success, 1 when it could not grow.
int grow_rows(TermRecord& rec, int32_t n, size_t bytes);
inline int make_room(TermRecord& rec, int32_t n, size_t bytes) {
    return n + 1 < rec.maxpoly ? 0 : grow_rows(rec, n, bytes);
}

// Trims a formula record after a successful evaluation: seals it (its
// groups become final) and shrinks its buffers and capacities to the terms
// in use, with the compaction trace under bit 4.
void capacity_squeeze(TermRecord& rec);
// Shrinks one buffer to `bytes` for count elements: the trace and the
// capacity follow count and module. A count of 0, or a reallocation that
// fails, leaves the buffer and its capacity as they were.
void reclaim(void*& buffer, int32_t count, int32_t& capacity, int module, size_t bytes);
