// The silent-track detector: how long without a block is silence for a host's block
// size and rate, and a block that comes restarts the wait.
#include <gtest/gtest.h>

#include "platform/vst3/silent_track.h"

namespace {

using vst3::SilentTrack;

TEST(SilentTrack, TheWaitIsATickOrTwoOfTheLongestBlocksAtMostASecond) {
    struct Case {
        const char* name;
        int32_t block;
        double rate;
        uint64_t wait_ms;
    };
    constexpr Case kCases[] = {
        {"short blocks: a tick", 64, 48000, 20},
        {"512 at 48 kHz: two blocks, rounded up", 512, 48000, 22},
        {"2048 at 44.1 kHz: two blocks", 2048, 44100, 93},
        {"a rate a host got wrong, too low: a second", 512, 1e-3, 1000},
        {"a rate far too high: a tick", 8192, 9.3e18, 20},
        {"no block size: a tick", 0, 48000, 20},
    };
    for (const Case& c : kCases) {
        SilentTrack watch;
        watch.set_blocks(c.block, c.rate);
        EXPECT_EQ(watch.wait_ms(), c.wait_ms) << c.name;
    }
}

TEST(SilentTrack, ABlockRestartsTheWait) {
    SilentTrack watch;
    watch.set_blocks(2048, 44100);  // 93 ms
    EXPECT_FALSE(watch.silent(1000, 1)) << "a block came since the last look";
    EXPECT_FALSE(watch.silent(1092, 1));
    EXPECT_TRUE(watch.silent(1093, 1));
    EXPECT_FALSE(watch.silent(1094, 2));
    EXPECT_FALSE(watch.silent(1150, 2));
    EXPECT_TRUE(watch.silent(1187, 2));
}

}  // namespace
