#include "platform/vst3/timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host_objects.h"

namespace {

using namespace vst3;

TEST(PluginTimers, ShortPeriodsAreRaisedTo30Ms) {
    PluginTimers timers;
    clap_id fast = timers.add(16, 0);
    clap_id slow = timers.add(50, 0);
    clap_id zero = timers.add(0, 0);
    EXPECT_EQ(timers.period_of(fast), 30u);
    EXPECT_EQ(timers.period_of(slow), 50u);
    EXPECT_EQ(timers.period_of(zero), 30u);
    EXPECT_NE(fast, slow);
}

TEST(PluginTimers, FiresFromA20MsTickNoMoreOftenThanItsPeriod) {
    PluginTimers timers;
    clap_id fast = timers.add(16, 0);
    clap_id slow = timers.add(50, 0);
    std::vector<std::pair<uint64_t, clap_id>> fired;
    for (uint64_t now = 20; now <= 400; now += 20)
        timers.fire_due(now, [&](clap_id id) { fired.push_back({now, id}); });
    for (clap_id id : {fast, slow}) {
        uint64_t last = 0;
        int count = 0;
        for (auto [at, which] : fired)
            if (which == id) {
                EXPECT_GE(at - last, timers.period_of(id)) << "timer " << id << " at " << at;
                last = at;
                ++count;
            }
        EXPECT_GT(count, 0);
    }
}

TEST(PluginTimers, RemovingDuringAFireStopsTheOthersThatAreDue) {
    PluginTimers timers;
    clap_id a = timers.add(30, 0);
    clap_id b = timers.add(30, 0);
    std::vector<clap_id> fired;
    timers.fire_due(30, [&](clap_id id) {
        fired.push_back(id);
        timers.remove(id == a ? b : a);
    });
    EXPECT_EQ(fired, std::vector<clap_id>{a});
    EXPECT_FALSE(timers.remove(b));
    EXPECT_TRUE(timers.remove(a));
}

struct Counter final : Tickable {
    void on_tick(uint64_t) override {
        ++ticks;
        if (on) on();
    }
    int ticks = 0;
    std::function<void()> on;
};

TEST(TimerHub, DriverRunsWhileSomethingIsAttached) {
    testhost::ManualDriver driver;
    TimerHub hub(driver);
    Counter a, b;
    hub.attach(&a);
    hub.attach(&b);
    EXPECT_EQ(driver.starts, 1);
    EXPECT_EQ(driver.period, kTickPeriodMs);
    driver.run_for(60);
    EXPECT_EQ(a.ticks, 3);
    hub.detach(&a);
    EXPECT_EQ(driver.stops, 0);
    hub.detach(&b);
    EXPECT_EQ(driver.stops, 1);
    EXPECT_FALSE(hub.running());
}

TEST(TimerHub, DetachingDuringATickSkipsTheDetached) {
    testhost::ManualDriver driver;
    TimerHub hub(driver);
    Counter a, b;
    a.on = [&] { hub.detach(&b); };
    hub.attach(&a);
    hub.attach(&b);
    hub.tick(0);
    EXPECT_EQ(b.ticks, 0);
    EXPECT_EQ(hub.attached(), 1u);
}

}  // namespace
