// Dynamic memory with a budget and a failure-injection hook for the tests.
//
// Every block carries a header with its size and where it lives in front of
// it, so that the bytes in use are known exactly when blocks are resized or
// released. The header is as large as the strictest alignment, so the
// caller's part stays aligned as malloc aligns it.
#include "core/memory.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

extern "C" {
extern char kv_hot_begin[] __attribute__((weak));
extern char kv_hot_end[] __attribute__((weak));
}

namespace {

// The header: the block's size and its Place, padded to the strictest alignment.
constexpr size_t HEADER = alignof(std::max_align_t) > 2 * sizeof(size_t) ? alignof(std::max_align_t)
                                                                         : 2 * sizeof(size_t);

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

// Where a block lives. The first touch of a page costs a fault (10 us and
// more on a virtual machine), so where the system backs memory with huge
// pages (2 MiB at a fault) the blocks are placed to use them: small blocks
// in a region next to the program's working records (core/hot_state.ld),
// and large ones in mappings of whole 2 MiB units that grow in place or by
// remapping. The other blocks, all of them where the system has no huge
// pages, and every block of a sanitizer build (whose checks cover malloc's
// blocks only), come from malloc. The header's second word holds the Place
// in its low byte (and, in the region, more; see below).
enum Place : size_t { PLACE_MALLOC, PLACE_REGION, PLACE_MAPPED };

constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t REGION_BYTES = size_t{3} << 20;
constexpr size_t MAPPED_FROM = size_t{512} << 10;  // blocks from this size (header included) are mapped

#ifdef KV_ADDRESS_SANITIZED
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Whether the link put the hot records on a huge page of their own.
bool hot_state_placed() {
    const char* begin = kv_hot_begin;
    const char* end = kv_hot_end;
    return begin != nullptr && end > begin;
}

// Whether blocks are placed: huge pages are on for memory that asks for
// them. Read from the system once, at the first allocation.
bool placing() {
    static int usable = -1;
    if (usable < 0) {
        usable = 0;
        if (!SANITIZED) {
            char mode[128] = {};
            FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
            if (f) {
                size_t n = std::fread(mode, 1, sizeof mode - 1, f);
                mode[n] = '\0';
                std::fclose(f);
                usable = std::strstr(mode, "[always]") || std::strstr(mode, "[madvise]");
            }
        }
    }
    return usable != 0;
}

// The region of small blocks: bytes among the hot records (core/memory.h),
// on their huge page, used where the link placed those records. Blocks are
// stacked from the bottom; each one's place word also holds the distance
// down to the block below it and whether it was freed, and freed blocks on
// top of the stack are taken off it, so that memory freed in any order is
// used again once the blocks above it are gone.
struct Region {
    char* base;  // null until first used
    char* top;   // first free byte
    char* last;  // the topmost block, null when none
};
Region region;
alignas(64) __attribute__((section(".bss.kv_hot.region"))) char region_bytes[REGION_BYTES];
constexpr size_t PLACE_MASK = 0xff;
constexpr size_t FREED = size_t{1} << 8;
constexpr int BELOW_SHIFT = 16;

constexpr size_t round_to(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

void advise_huge(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Anonymous memory of `bytes` (a multiple of HUGE_PAGE) starting on a
// HUGE_PAGE boundary, or null.
char* map_aligned(size_t bytes) {
    void* p = mmap(nullptr, bytes + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(p);
    const size_t skip = (HUGE_PAGE - reinterpret_cast<uintptr_t>(raw) % HUGE_PAGE) % HUGE_PAGE;
    if (skip > 0) munmap(raw, skip);
    munmap(raw + skip + bytes, HUGE_PAGE - skip);
    advise_huge(raw + skip, bytes);
    return raw + skip;
}

bool region_ready() {
    if (region.base) return true;
    if (!hot_state_placed()) return false;
    region.base = region.top = region_bytes;
    return true;
}

size_t& place_of(void* raw) { return static_cast<size_t*>(raw)[1]; }

// A block of `total` bytes (header included) from the region, its place word
// set, or null.
void* region_take(size_t total) {
    if (total >= MAPPED_FROM || !region_ready()) return nullptr;
    const size_t need = round_to(total, HEADER);
    if (need > static_cast<size_t>(region.base + REGION_BYTES - region.top)) return nullptr;
    char* raw = region.top;
    place_of(raw) = PLACE_REGION | (region.last ? static_cast<size_t>(raw - region.last) << BELOW_SHIFT : 0);
    region.last = raw;
    region.top += need;
    return raw;
}

void region_give_back(void* raw) {
    place_of(raw) |= FREED;
    while (region.last && (place_of(region.last) & FREED) != 0) {
        region.top = region.last;
        const size_t below = place_of(region.last) >> BELOW_SHIFT;
        region.last = below != 0 ? region.last - below : nullptr;
    }
}

// Resizes the topmost block in place; false when it is not the topmost or
// the region has no room.
bool region_resize(void* raw, size_t new_total) {
    char* p = static_cast<char*>(raw);
    if (p != region.last || new_total >= MAPPED_FROM) return false;
    if (round_to(new_total, HEADER) > static_cast<size_t>(region.base + REGION_BYTES - p)) return false;
    region.top = p + round_to(new_total, HEADER);
    return true;
}

// A mapped block spans whole huge pages.
size_t mapped_span(size_t total) { return round_to(total, HUGE_PAGE); }

void* mapped_take(size_t total) {
    if (total < MAPPED_FROM || total > SIZE_MAX - 2 * HUGE_PAGE) return nullptr;
    return map_aligned(mapped_span(total));
}

// The block moved or grown to `new_total` bytes; null (the block unchanged)
// when the system refuses.
void* mapped_resize(void* raw, size_t old_total, size_t new_total) {
    const size_t from = mapped_span(old_total), to = mapped_span(new_total);
    if (from == to) return raw;
    void* p = mremap(raw, from, to, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return nullptr;
    if (to > from) advise_huge(p, to);
    return p;
}

size_t& size_of(void* raw) { return static_cast<size_t*>(raw)[0]; }

// A new block of `total` bytes with its place recorded, or null.
void* take(size_t total) {
    if (placing()) {
        if (void* raw = region_take(total)) return raw;
        if (void* raw = mapped_take(total)) {
            place_of(raw) = PLACE_MAPPED;
            return raw;
        }
    }
    void* raw = std::malloc(total);
    if (raw) place_of(raw) = PLACE_MALLOC;
    return raw;
}

void give_back(void* raw, size_t total) {
    switch (place_of(raw) & PLACE_MASK) {
    case PLACE_REGION: region_give_back(raw); break;
    case PLACE_MAPPED: munmap(raw, mapped_span(total)); break;
    default: std::free(raw); break;
    }
}

// The block resized from `old_total` to `new_total` bytes, moved if need
// be (contents kept up to the smaller size); null with the block unchanged
// when no memory is left.
void* block_resize(void* raw, size_t old_total, size_t new_total) {
    const size_t place = place_of(raw) & PLACE_MASK;
    if (place == PLACE_MALLOC && !(new_total >= MAPPED_FROM && placing())) return std::realloc(raw, new_total);
    if (place == PLACE_MAPPED && new_total >= MAPPED_FROM) return mapped_resize(raw, old_total, new_total);
    if (place == PLACE_REGION && (region_resize(raw, new_total) || new_total <= old_total)) return raw;
    void* moved = take(new_total);
    if (!moved) return nullptr;
    const size_t place_moved = place_of(moved);
    std::memcpy(moved, raw, old_total < new_total ? old_total : new_total);
    place_of(moved) = place_moved;
    give_back(raw, old_total);
    return moved;
}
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

// One call, before any of the records is touched: the advice costs less than
// reading whether the system would take it.
void memory_advise_hot_state() {
    if (!SANITIZED && hot_state_placed()) advise_huge(kv_hot_begin, static_cast<size_t>(kv_hot_end - kv_hot_begin));
}

void* mem_alloc(size_t bytes) {
    if (injected_failure()) return nullptr;
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - HEADER || !within_budget(0, bytes)) return nullptr;
    void* raw = take(HEADER + bytes);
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
    void* grown = block_resize(raw, HEADER + old, HEADER + bytes);
    if (!grown) return nullptr;
    size_of(grown) = bytes;
    account(old, bytes);
    return user_part(grown);
}

void mem_free(void* block) {
    if (!block) return;
    void* raw = raw_part(block);
    size_t bytes = size_of(raw);
    account(bytes, 0);
    give_back(raw, HEADER + bytes);
}
