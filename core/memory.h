// Dynamic memory of the term buffers. Every allocation of the program goes
// through these three calls, so that a budget can bound them and tests can
// make a chosen one fail.
#pragma once
#include <cstddef>

void* mem_alloc(size_t bytes);
void* mem_realloc(void* block, size_t bytes);  // on failure the old block stays valid
void mem_free(void* block);

// Memory budget: an allocation or reallocation that would raise the bytes in
// use above the limit fails as if the system had refused it, so that growth
// takes the program's memory-failure path (its messages; the run goes on with
// the next formula) instead of ending with the process killed by the system.
// Owner: the driver sets the limit once per run. Readers: the three calls.
struct MemoryBudget {
    size_t limit;          // bytes; 0 = no limit
    size_t in_use;         // bytes held by blocks of these calls
    size_t peak;           // highest in_use of the run
    long refused;          // allocations refused by the limit
    bool default_pending;  // the default limit applies, not yet read from the system
};
extern MemoryBudget memory_budget;

// The default limit: a quarter of the physical memory, and no more than half
// of what the system reports available or half of a control group's limit,
// whichever is least; 0 (none) when none of these can be read. A quarter
// leaves room for the copies the output stage makes of a formula's terms
// and for whatever else runs on the machine.
size_t memory_default_limit();

// Sets the limit (0 = none); the counts of the run are kept.
void memory_set_limit(size_t bytes);

// Makes the default the limit. The system's figures are read only when the
// bytes in use first pass DEFAULT_LIMIT_FLOOR: reading them costs more than a
// small run takes, and no machine this runs on has a default below it.
constexpr size_t DEFAULT_LIMIT_FLOOR = size_t{64} << 20;
void memory_use_default_limit();

// The limit in force (0 = none), the default read now if it is still pending.
size_t memory_limit();

// Test-only failure injection. Allocations and reallocations are counted
// from 1 since the last arming; when fail_at is non-zero, the call whose
// number equals fail_at returns null (fail_every also fails every later one).
struct AllocHook {
    long fail_at;     // 0 = never fail
    bool fail_every;  // fail fail_at and all later calls, not just one
    long count;       // calls counted so far
};
extern AllocHook alloc_hook;
void alloc_hook_arm(long fail_at, bool fail_every);

// Builds with the address sanitizer keep malloc's blocks and the compiler's
// own layout of globals, which its checks cover.
#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZED 1
#endif
#endif

// The process-wide records that a run works in are kept in one section,
// which the executable's link places on a huge-page boundary; advising the
// system before any of them is touched lets it back them all with one huge
// page instead of a fault for each 4 KiB page. Without that link (sanitizer
// builds, a linker that does not take core/hot_state.ld) the records stay
// among the other globals and the advice does nothing.
#ifdef KV_ADDRESS_SANITIZED
#define KV_HOT_STATE
#else
#define KV_HOT_STATE __attribute__((section(".bss.kv_hot")))
#endif
void memory_advise_hot_state();
