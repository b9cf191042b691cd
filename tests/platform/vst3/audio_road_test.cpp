// The processing road: whoever finds it held sleeps until it is free (no spin, no
// yield: its thread burns no CPU meanwhile), then takes it; a stand-in's patience ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/vst3/audio_road.h"

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#endif

namespace {

using namespace vst3;
using namespace std::chrono_literals;

#if defined(__linux__)
// The scheduler's state of one of this process's threads: 'S' asleep, 'R' running or
// waiting for a CPU (a thread that spins or yields), or 0 when unknown.
char thread_state(long tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}
#endif

// Regression: a process call that found a stand-in spun on yield, which on Windows is
// Sleep(0) and lets no thread of lower priority run: the holder never finished.
TEST(AudioRoad, AProcessCallThatMeetsAStandInSleepsUntilItEnds) {
    AudioRoad road;
    std::atomic<long> tid{0};
    std::atomic<bool> done{false};
    std::thread audio;
    int asleep = 0, looked = 0;
    {
        AudioRoad::StandIn stand_in(road);
        ASSERT_TRUE(stand_in);
        audio = std::thread([&] {
#if defined(__linux__)
            tid.store(long(syscall(SYS_gettid)));
#else
            tid.store(1);
#endif
            {
                AudioRoad::Audio call(road);
                EXPECT_TRUE(road.held_by_caller());
            }
            done.store(true);
        });
        while (!tid.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        for (int i = 0; i < 20; ++i) {
#if defined(__linux__)
            const char state = thread_state(tid.load());
            looked += state != 0;
            asleep += state == 'S';
#endif
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(done.load()) << "no block runs beside the stand-in";
        EXPECT_TRUE(road.held_by_caller());
    }
    audio.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(road.held_by_caller());
    // A thread that spins or yields is seen runnable; one asleep in the kernel, never.
    EXPECT_EQ(asleep, looked) << "the waiting call was seen running " << looked - asleep << " of " << looked << " times";
}

TEST(AudioRoad, AStandInWaitsItsPatienceAndNoLongerThenGetsTheRoadOnceFree) {
    AudioRoad road;
    std::atomic<bool> held{false}, release{false};
    std::thread audio([&] {
        AudioRoad::Audio call(road);
        held.store(true);
        while (!release.load()) std::this_thread::sleep_for(1ms);
    });
    while (!held.load()) std::this_thread::sleep_for(1ms);
    {
        AudioRoad::StandIn none(road);
        EXPECT_FALSE(none) << "without patience it only tries";
        const auto before = std::chrono::steady_clock::now();
        AudioRoad::StandIn waited(road, 50ms);
        EXPECT_FALSE(waited) << "the block runs on";
        EXPECT_GE(std::chrono::steady_clock::now() - before, 45ms) << "it waited its patience";
    }
    release.store(true);
    audio.join();
    AudioRoad::StandIn free(road, 50ms);
    EXPECT_TRUE(free);
    {
        AudioRoad::StandIn nested(road);
        EXPECT_TRUE(nested) << "a call inside one that holds the road takes nothing";
    }
    EXPECT_TRUE(road.held_by_caller());
}

}  // namespace
