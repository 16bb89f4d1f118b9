// The program with its C++ allocations failing on request: every form of
// operator new counts its calls, and the call whose number the environment
// gives (KELVANE_FAIL_NEW=N) throws std::bad_alloc as an exhausted heap
// would. With KELVANE_COUNT_NEW set, the count is printed on standard error
// at exit, so that a test knows how many calls there are to fail in turn.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

long fail_at = 0;  // 0: never
long calls = 0;

// Read before main(); the calls of static initializers before it count too.
const bool armed = [] {
    const char* n = std::getenv("KELVANE_FAIL_NEW");
    fail_at = n ? std::atol(n) : 0;
    if (std::getenv("KELVANE_COUNT_NEW"))
        std::atexit([] { std::fprintf(stderr, "operator new calls: %ld\n", calls); });
    return true;
}();

void* allocate(std::size_t size, bool may_throw) {
    ++calls;
    void* p = calls == fail_at ? nullptr : std::malloc(size ? size : 1);
    if (!p && may_throw) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, true); }
void* operator new[](std::size_t size) { return allocate(size, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, false); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
