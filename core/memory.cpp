// Dynamic memory with a budget and a failure-injection hook for the tests.
//
// Every block carries a header with its size in front of it, so that the
// bytes in use are known exactly when blocks are resized or released. The
// header is as large as the strictest alignment, so the caller's part stays
// aligned as malloc aligns it.
#include "core/memory.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t HEADER = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

// Counts one allocation attempt and tells whether it must fail.
bool injected_failure() {
    if (alloc_hook.fail_at == 0) return false;
    ++alloc_hook.count;
    if (alloc_hook.count == alloc_hook.fail_at) return true;
    return alloc_hook.fail_every && alloc_hook.count > alloc_hook.fail_at;
}

// Whether growing the bytes in use from `released` to `wanted` stays within the limit.
bool within_budget(size_t released, size_t wanted) {
    size_t base = memory_budget.in_use - released;
    if (memory_budget.default_pending && (wanted > DEFAULT_LIMIT_FLOOR || base > DEFAULT_LIMIT_FLOOR - wanted))
        memory_limit();
    if (memory_budget.limit == 0) return true;
    if (wanted > memory_budget.limit || base > memory_budget.limit - wanted) {
        ++memory_budget.refused;
        return false;
    }
    return true;
}

void account(size_t released, size_t added) {
    memory_budget.in_use = memory_budget.in_use - released + added;
    if (memory_budget.in_use > memory_budget.peak) memory_budget.peak = memory_budget.in_use;
}

size_t& size_of(void* raw) { return *static_cast<size_t*>(raw); }
void* user_part(void* raw) { return static_cast<char*>(raw) + HEADER; }
void* raw_part(void* block) { return static_cast<char*>(block) - HEADER; }

// A figure in bytes from a text file of the system, or 0.
size_t read_bytes(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    unsigned long long v = 0;
    bool ok = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    return ok ? static_cast<size_t>(v) : 0;
}

// A "Name:  N kB" line of /proc/meminfo in bytes, or 0.
size_t meminfo_bytes(const char* name) {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    size_t bytes = 0;
    size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(line + n + 1, "%llu", &kb) == 1) bytes = static_cast<size_t>(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// The memory limit of this process's control group (version 2 or 1), or 0.
size_t cgroup_limit() {
    FILE* f = std::fopen("/proc/self/cgroup", "r");
    if (!f) return 0;
    char line[512];
    size_t limit = 0;
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = '\0';
        char path[1024];
        const char* rest = nullptr;
        if (std::strncmp(line, "0::", 3) == 0) {
            rest = line + 3;
            std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.max", rest);
        } else if (const char* m = std::strstr(line, ":memory:")) {
            rest = m + 8;
            std::snprintf(path, sizeof path, "/sys/fs/cgroup/memory%s/memory.limit_in_bytes", rest);
        } else {
            continue;
        }
        size_t v = read_bytes(path);  // "max" reads as 0
        // Version 1 reports "no limit" as a figure near 2^63.
        if (v > 0 && v < (static_cast<size_t>(1) << 60) && (limit == 0 || v < limit)) limit = v;
    }
    std::fclose(f);
    return limit;
}

size_t least_nonzero(size_t a, size_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

}  // namespace

size_t memory_default_limit() {
    size_t physical = 0;
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) physical = static_cast<size_t>(pages) * static_cast<size_t>(page);
    size_t limit = physical / 4;
    size_t available = meminfo_bytes("MemAvailable");
    limit = least_nonzero(limit, available / 2);
    limit = least_nonzero(limit, cgroup_limit() / 2);
    return limit;
}

void memory_set_limit(size_t bytes) {
    memory_budget.limit = bytes;
    memory_budget.default_pending = false;
}

void memory_use_default_limit() {
    memory_budget.limit = 0;
    memory_budget.default_pending = true;
}

size_t memory_limit() {
    if (memory_budget.default_pending) memory_set_limit(memory_default_limit());
    return memory_budget.limit;
}

void alloc_hook_arm(long fail_at, bool fail_every) {
    alloc_hook.fail_at = fail_at;
    alloc_hook.fail_every = fail_every;
    alloc_hook.count = 0;
}

void* mem_alloc(size_t bytes) {
    if (injected_failure()) return nullptr;
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - HEADER || !within_budget(0, bytes)) return nullptr;
    void* raw = std::malloc(HEADER + bytes);
    if (!raw) return nullptr;
    size_of(raw) = bytes;
    account(0, bytes);
    return user_part(raw);
}

void* mem_realloc(void* block, size_t bytes) {
    if (!block) return mem_alloc(bytes);
    if (injected_failure()) return nullptr;
    if (bytes == 0) bytes = 1;
    void* raw = raw_part(block);
    size_t old = size_of(raw);
    if (bytes > SIZE_MAX - HEADER || !within_budget(old, bytes)) return nullptr;
    void* grown = std::realloc(raw, HEADER + bytes);
    if (!grown) return nullptr;
    size_of(grown) = bytes;
    account(old, bytes);
    return user_part(grown);
}

void mem_free(void* block) {
    if (!block) return;
    void* raw = raw_part(block);
    account(size_of(raw), 0);
    std::free(raw);
}
