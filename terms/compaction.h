// Buffer compaction: trims a formula record to the terms it holds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "terms/term_record.h"

void squeeze(TermRecord& rec);
// Shrinks one buffer to count elements of `module` bytes: a count of 0, or a
// reallocation that fails, leaves the buffer and its capacity as they were.
void reclaim(void*& buffer, int32_t count, int32_t& capacity, int module);
// The same for a buffer whose real contents need `bytes` bytes: the trace
// and the capacity follow count and module, the reallocation asks for bytes.
void reclaim_to(void*& buffer, int32_t count, int32_t& capacity, int module, size_t bytes);
