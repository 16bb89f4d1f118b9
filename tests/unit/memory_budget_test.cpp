// The memory budget of the allocation hooks: growth past it fails as an
// allocation failure does, and the bytes in use are counted exactly.
#include <gtest/gtest.h>

#include <unistd.h>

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
