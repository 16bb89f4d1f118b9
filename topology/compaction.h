// Buffer compaction: trims a formula record to the terms it holds.
#pragma once
#include <cstdint>

#include "core/term_record.h"

void squeeze(TermRecord& rec);
void reclaim(void*& buffer, int32_t count, int32_t& capacity, int module);
