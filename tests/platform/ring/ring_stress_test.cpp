// Two threads through one small ring: every item arrives once, in order.
#include "platform/ring/spsc_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {
struct Item {
    uint64_t seq;
    uint64_t check;  // a torn copy would not match
};
constexpr uint64_t mix(uint64_t s) { return s * 0x9E3779B97F4A7C15ull ^ 0xABCDEFull; }
}  // namespace

TEST(RingStress, NothingIsLostReorderedOrTorn) {
    constexpr uint64_t kItems = 200000;
    auto [tx, rx] = ring::make<Item>(64);
    std::thread producer([&tx = tx] {
        for (uint64_t s = 0; s < kItems;) {
            if (tx.try_push({s, mix(s)})) ++s;
            else std::this_thread::yield();
        }
    });
    uint64_t expected = 0;
    bool ok = true;
    while (expected < kItems && ok) {
        if (auto it = rx.try_pop()) {
            ok = it->seq == expected && it->check == mix(expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(ok) << "item " << expected - 1 << " out of order or torn";
    EXPECT_EQ(expected, kItems);
    EXPECT_FALSE(rx.try_pop());
}

TEST(RingStress, DroppingProducerLosesOnlyRefusedItems) {
    constexpr uint64_t kItems = 100000;
    auto [tx, rx] = ring::make<Item>(16);
    std::atomic<uint64_t> accepted{0};
    std::atomic<bool> done{false};
    std::thread producer([&, &tx = tx] {
        uint64_t n = 0;
        for (uint64_t s = 0; s < kItems; ++s)
            if (tx.try_push({s, mix(s)})) ++n;
        accepted.store(n);
        done.store(true, std::memory_order_release);
    });
    uint64_t received = 0, last = 0;
    bool ordered = true;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        while (auto it = rx.try_pop()) {
            if (received > 0 && it->seq <= last) ordered = false;
            if (it->check != mix(it->seq)) ordered = false;
            last = it->seq;
            ++received;
        }
        if (finished) break;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, accepted.load());
}
