// Assertions for states that cannot happen, compiled in by the test and
// sanitizer builds (KELVANE_ASSERTIONS) and to nothing otherwise.
#pragma once

#if defined(KELVANE_ASSERTIONS) && KELVANE_ASSERTIONS
#include <cstdio>
#include <cstdlib>
#define KV_ASSERT(condition)                                                                                   \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            std::fprintf(stderr, "%s:%d: internal error: %s does not hold\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                                      \
        }                                                                                                      \
    } while (0)
#else
#define KV_ASSERT(condition) ((void)0)
#endif
