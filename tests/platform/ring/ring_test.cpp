#include "platform/ring/spsc_ring.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/fault.h"

namespace {
struct Item {
    uint32_t seq;
    float payload;
};
}  // namespace

TEST(Ring, PopsInPushOrder) {
    auto [tx, rx] = ring::make<Item>(8);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(tx.try_push({k, float(k)}));
    EXPECT_EQ(rx.size(), 5u);
    for (uint32_t k = 0; k < 5; ++k) {
        auto it = rx.try_pop();
        ASSERT_TRUE(it);
        EXPECT_EQ(it->seq, k);
    }
    EXPECT_FALSE(rx.try_pop());
    EXPECT_TRUE(rx.empty());
}

TEST(Ring, AFullRingRefusesAtOnceAndKeepsItsItems) {
    struct Case {
        const char* name;
        size_t capacity;
    };
    constexpr Case kCases[] = {{"power of two", 1024}, {"not a power of two", 5}, {"one slot", 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = ring::make<Item>(c.capacity);
        EXPECT_EQ(tx.capacity(), c.capacity);
        for (uint32_t k = 0; k < c.capacity; ++k) ASSERT_TRUE(tx.try_push({k, 0}));
        EXPECT_FALSE(tx.try_push({999, 0})) << "exactly capacity items fit";
        EXPECT_EQ(rx.size(), c.capacity);
        ASSERT_EQ(rx.try_pop()->seq, 0u);
        EXPECT_TRUE(tx.try_push({1000, 0})) << "one pop makes one slot";
        EXPECT_FALSE(tx.try_push({1001, 0}));
        for (uint32_t k = 1; k < c.capacity; ++k) ASSERT_EQ(rx.try_pop()->seq, k);
        EXPECT_EQ(rx.try_pop()->seq, 1000u) << "the refused items never entered";
        EXPECT_FALSE(rx.try_pop());
    }
}

TEST(Ring, WrapsAroundManyTimes) {
    auto [tx, rx] = ring::make<Item>(3);  // storage of 4: slots and capacity differ
    uint32_t next_in = 0, next_out = 0;
    for (int round = 0; round < 1000; ++round) {
        const int burst = 1 + round % 3;
        for (int k = 0; k < burst; ++k) ASSERT_TRUE(tx.try_push({next_in++, 0}));
        for (int k = 0; k < burst; ++k) ASSERT_EQ(rx.try_pop()->seq, next_out++);
    }
    EXPECT_FALSE(rx.try_pop());
}

TEST(Ring, EndsMoveWithTheirState) {
    auto [tx, rx] = ring::make<Item>(2);
    ASSERT_TRUE(tx.try_push({1, 0}));
    ring::Consumer<Item> moved = std::move(rx);
    ring::Producer<Item> moved_tx = std::move(tx);
    ASSERT_TRUE(moved_tx.try_push({2, 0}));
    EXPECT_FALSE(moved_tx.try_push({3, 0}));
    EXPECT_EQ(moved.try_pop()->seq, 1u);
    EXPECT_EQ(moved.try_pop()->seq, 2u);
    EXPECT_FALSE(static_cast<bool>(rx));
}

TEST(Ring, ZeroCapacityIsRefused) { EXPECT_THROW((void)ring::make<Item>(0), Fault); }
