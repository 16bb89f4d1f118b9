// Dynamic memory of the term buffers. Every allocation of the program goes
// through these three calls so that tests can make a chosen one fail.
#pragma once
#include <cstddef>

void* mem_alloc(size_t bytes);
void* mem_realloc(void* block, size_t bytes);  // on failure the old block stays valid
void mem_free(void* block);

// Test-only failure injection. Allocations and reallocations are counted
// from 1 since the last arming; when fail_at is non-zero, the call whose
// number equals fail_at returns null (fail_every also fails every later one).
struct AllocHook {
    long fail_at;      // 0 = never fail
    bool fail_every;   // fail fail_at and all later calls, not just one
    long count;        // calls counted so far
};
extern AllocHook alloc_hook;
void alloc_hook_arm(long fail_at, bool fail_every);
