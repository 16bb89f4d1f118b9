// Dynamic memory with a failure-injection hook for the tests.
#include "core/memory.h"

#include <cstdlib>


void alloc_hook_arm(long fail_at, bool fail_every) {
    alloc_hook.fail_at = fail_at;
    alloc_hook.fail_every = fail_every;
    alloc_hook.count = 0;
}

// Counts one allocation attempt and tells whether it must fail.
static bool injected_failure() {
    if (alloc_hook.fail_at == 0) return false;
    ++alloc_hook.count;
    if (alloc_hook.count == alloc_hook.fail_at) return true;
    return alloc_hook.fail_every && alloc_hook.count > alloc_hook.fail_at;
}

void* mem_alloc(size_t bytes) {
    if (injected_failure()) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* mem_realloc(void* block, size_t bytes) {
    if (injected_failure()) return nullptr;
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void mem_free(void* block) { std::free(block); }
