// The memory budget of the allocation hooks: growth past it fails as an
// allocation failure does, and the bytes in use are counted exactly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <iterator>

#include "core/memory.h"

namespace {

class MemoryBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = memory_budget;
        memory_budget = MemoryBudget{0, 0, 0, 0, false};
    }
    void TearDown() override { memory_budget = saved_; }
    MemoryBudget saved_;
};

TEST_F(MemoryBudgetTest, GrowthPastTheLimitFailsAndKeepsTheBlock) {
    memory_set_limit(1000);
    char* a = static_cast<char*>(mem_alloc(600));
    ASSERT_NE(a, nullptr);
    a[599] = 'x';
    EXPECT_EQ(memory_budget.in_use, 600u);
    EXPECT_EQ(mem_alloc(600), nullptr);  // 1200 would be past the limit
    EXPECT_EQ(memory_budget.refused, 1);
    char* b = static_cast<char*>(mem_realloc(a, 900));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[599], 'x');
    EXPECT_EQ(memory_budget.in_use, 900u);
    EXPECT_EQ(mem_realloc(b, 1001), nullptr);  // refused: b stays valid and counted
    EXPECT_EQ(b[599], 'x');
    EXPECT_EQ(memory_budget.in_use, 900u);
    b = static_cast<char*>(mem_realloc(b, 100));  // shrinking frees room
    ASSERT_NE(b, nullptr);
    void* c = mem_alloc(900);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(memory_budget.in_use, 1000u);
    EXPECT_EQ(memory_budget.peak, 1000u);
    mem_free(b);
    mem_free(c);
    mem_free(nullptr);
    EXPECT_EQ(memory_budget.in_use, 0u);
}

TEST_F(MemoryBudgetTest, NoLimitAndAnAbsurdRequest) {
    void* a = mem_alloc(1 << 20);
    EXPECT_NE(a, nullptr);
    mem_free(a);
    memory_set_limit(1 << 20);
    EXPECT_EQ(mem_alloc(static_cast<size_t>(-1)), nullptr);
    EXPECT_EQ(memory_budget.in_use, 0u);
}

TEST_F(MemoryBudgetTest, DefaultIsAQuarterOfThePhysicalMemoryAtMost) {
    size_t physical = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t limit = memory_default_limit();
    EXPECT_GT(limit, 0u);
    EXPECT_LE(limit, physical / 4);
}

TEST_F(MemoryBudgetTest, DefaultIsReadOnlyOnceTheRunGrowsPastTheFloor) {
    memory_use_default_limit();
    void* small = mem_alloc(1 << 20);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(memory_budget.default_pending);
    EXPECT_EQ(memory_budget.limit, 0u);
    void* big = mem_realloc(small, DEFAULT_LIMIT_FLOOR + 1);  // not touched: costs no real memory
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(memory_budget.default_pending);
    EXPECT_GT(memory_budget.limit, 0u);
    mem_free(big);
    memory_use_default_limit();
    EXPECT_EQ(memory_limit(), memory_budget.limit);  // asking for it reads it too
    EXPECT_FALSE(memory_budget.default_pending);
    memory_set_limit(1000);  // an explicit limit replaces a pending default
    EXPECT_EQ(mem_alloc(2000), nullptr);
}

}  // namespace

// Blocks of every size class (small ones share a region, large ones are
// mapped in whole huge pages, the rest come from malloc) are grown, shrunk
// and released in a scrambled order; every live block must keep its bytes
// and the count of bytes in use must stay exact.
TEST_F(MemoryBudgetTest, BlocksKeepTheirBytesThroughAnyOrderOfGrowthAndRelease) {
    constexpr size_t sizes[] = {1, 24, 176, 4000, 46096, 167098, 600000, 2u << 20, (3u << 20) + 5};
    constexpr int SLOTS = 24;
    struct Slot {
        unsigned char* p = nullptr;
        size_t n = 0;
        unsigned char tag = 0;
    } slot[SLOTS];
    auto fill = [](Slot& s) {
        for (size_t i = 0; i < s.n; ++i) s.p[i] = static_cast<unsigned char>(s.tag + i * 7);
    };
    // Whole block, or its two ends and middle when only spot-checked.
    auto intact = [](const Slot& s, size_t upto, bool whole) {
        auto at = [&](size_t i) { return s.p[i] == static_cast<unsigned char>(s.tag + i * 7); };
        if (whole) {
            for (size_t i = 0; i < upto; ++i)
                if (!at(i)) return false;
            return true;
        }
        for (size_t i : {size_t{0}, upto / 2, upto - 1})
            if (!at(i)) return false;
        return true;
    };
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    size_t live_bytes = 0;
    for (int step = 0; step < 3000; ++step) {
        Slot& s = slot[next() % SLOTS];
        const size_t n = sizes[next() % std::size(sizes)] + next() % 64;
        if (!s.p) {
            s.p = static_cast<unsigned char*>(mem_alloc(n));
            ASSERT_NE(s.p, nullptr);
            s.n = n;
            s.tag = static_cast<unsigned char>(step);
            fill(s);
            live_bytes += n;
        } else if (next() % 3 == 0) {
            ASSERT_TRUE(intact(s, s.n, true)) << "step " << step;
            mem_free(s.p);
            live_bytes -= s.n;
            s = Slot{};
        } else {
            unsigned char* q = static_cast<unsigned char*>(mem_realloc(s.p, n));
            ASSERT_NE(q, nullptr);
            s.p = q;
            ASSERT_TRUE(intact(s, n < s.n ? n : s.n, true)) << "step " << step;
            live_bytes = live_bytes - s.n + n;
            s.n = n;
            fill(s);
        }
        for (const Slot& o : slot) {
            if (o.p) {
                ASSERT_TRUE(intact(o, o.n, false)) << "step " << step;
            }
        }
        ASSERT_EQ(memory_budget.in_use, live_bytes);
    }
    for (Slot& s : slot) {
        if (!s.p) continue;
        EXPECT_TRUE(intact(s, s.n, true));
        mem_free(s.p);
    }
    EXPECT_EQ(memory_budget.in_use, 0u);
}
