#include "core/telemetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Level meters: one call per editor tick with the block's linear peaks.

TEST(MeterState, FirstReadingThenFallAndHold) {
    const MeterStyle style;
    MeterState m;
    EXPECT_TRUE(m.update(1, 1.0f, 0.0f, 1000, style)) << "the channel count grew";
    EXPECT_EQ(m.channels, 1u);
    EXPECT_EQ(m.level[0], 0.0f);
    EXPECT_EQ(m.peak[0], 0.0f);
    EXPECT_EQ(m.level[1], -kInf) << "channel 1 is not metered with one channel";

    EXPECT_TRUE(m.update(1, 0.0f, 0.0f, 1016, style));
    EXPECT_NEAR(m.level[0], -0.384f, 1e-5f);
    EXPECT_EQ(m.peak[0], 0.0f) << "the peak holds";
    EXPECT_EQ(m.peak_time[0], 1000.0);
}

TEST(MeterState, SilenceLetsThePeakFallAfterTheHoldThenBothVanish) {
    const MeterStyle style;
    MeterState m;
    m.update(1, 1.0f, 0, 0, style);
    double t = 0;
    auto run_until = [&](double end) {
        while (t < end) {
            t += 16;
            m.update(1, 0, 0, t, style);
        }
    };
    run_until(1488);
    EXPECT_EQ(m.peak[0], 0.0f) << "still holding at " << t;
    run_until(1600);
    EXPECT_LT(m.peak[0], 0.0f);
    EXPECT_NEAR(m.peak[0], -24.0f * float(t - 1500) / 1000, 1e-3f)
        << "only the time past the hold counts";
    EXPECT_GT(m.peak[0], m.level[0]);
    EXPECT_NEAR(m.level[0], -24.0f * float(t) / 1000, 1e-3f);

    run_until(2032);  // level about -48.8 dB: still shown
    EXPECT_GT(m.level[0], -49.0f);
    run_until(2048);  // -49.15 dB: below min dB - 1
    EXPECT_EQ(m.level[0], -kInf);
    EXPECT_TRUE(std::isfinite(m.peak[0]));
    run_until(3600);
    EXPECT_EQ(m.peak[0], -kInf);
    EXPECT_FALSE(m.update(1, 0, 0, t + 16, style)) << "staying at -inf is no change";
}

TEST(MeterState, PeakFallsByTheTimePastTheHoldAfterAGap) {
    const MeterStyle style;
    MeterState m;
    m.update(1, 1.0f, 0, 0, style);
    m.update(1, 0, 0, 2000, style);  // one update 2 s later: 0.5 s past the hold
    EXPECT_NEAR(m.level[0], -48.0f, 1e-4f);
    EXPECT_NEAR(m.peak[0], -12.0f, 1e-4f);
}

TEST(MeterState, PeakNeverFallsBelowTheLevel) {
    MeterStyle style;
    style.peak_fall_rate = 100;  // faster than the level, so the peak would overtake it
    MeterState m;
    m.update(1, 1.0f, 0, 0, style);
    for (double t = 16; t <= 2000; t += 16) m.update(1, 0, 0, t, style);
    EXPECT_NEAR(m.level[0], -48.0f, 1e-3f);
    EXPECT_EQ(m.peak[0], m.level[0]);
}

TEST(MeterState, PeakFallStartsAtTheEndOfTheHold) {
    const MeterStyle style;
    MeterState m;
    m.update(1, 1.0f, 0, 0, style);
    m.update(1, 0, 0, 1500, style);
    EXPECT_EQ(m.peak[0], 0.0f);
    m.update(1, 0, 0, 1516, style);
    EXPECT_NEAR(m.peak[0], -0.384f, 1e-5f);
}

TEST(MeterState, SmallMovesAreNoChange) {
    const MeterStyle style;
    MeterState m;
    m.update(1, 0.5f, 0, 0, style);
    EXPECT_FALSE(m.update(1, 0.5f, 0, 1, style)) << "the same level";
    EXPECT_FALSE(m.update(1, 0.5f * std::pow(10.0f, 0.04f / 20), 0, 2, style)) << "+0.04 dB";
    EXPECT_TRUE(m.update(1, 0.5f * std::pow(10.0f, 0.1f / 20), 0, 3, style)) << "+0.1 dB";
}

TEST(MeterState, ChannelCountsClampAndNeverShrink) {
    const MeterStyle style;
    MeterState m;
    EXPECT_TRUE(m.update(3, 0.5f, 0.25f, 0, style));
    EXPECT_EQ(m.channels, 2u);
    EXPECT_NEAR(m.level[1], -12.041f, 1e-3f);
    EXPECT_FALSE(m.update(1, 0.5f, 0.25f, 1, style));
    EXPECT_EQ(m.channels, 2u);
    EXPECT_TRUE(m.update(1, 0.5f, 1.0f, 2, style)) << "channel 1 is still metered";
    EXPECT_EQ(m.level[1], 0.0f);
}

TEST(MeterState, GrowingChannelsIsAChangeEvenInSilence) {
    const MeterStyle style;
    MeterState m;
    EXPECT_TRUE(m.update(1, 0, 0, 0, style));
    EXPECT_FALSE(m.update(1, 0, 0, 16, style));
    EXPECT_TRUE(m.update(2, 0, 0, 32, style));
    EXPECT_FALSE(m.update(0, 0, 0, 48, style));
}

TEST(MeterState, NaNAndNegativePeaksLetTheLevelFall) {
    const MeterStyle style;
    MeterState m;
    m.update(2, 1.0f, 1.0f, 0, style);
    EXPECT_TRUE(m.update(2, kNaN, -0.5f, 100, style));
    EXPECT_NEAR(m.level[0], -2.4f, 1e-5f);
    EXPECT_NEAR(m.level[1], -2.4f, 1e-5f);
    EXPECT_EQ(m.peak[0], 0.0f);
    EXPECT_EQ(m.peak[1], 0.0f);
}

// Scope trigger: where the 1024-sample window starts in the 4096-sample history.

std::vector<float> flat(size_t n, float v = 0.5f) {
    return std::vector<float>(n, v);
}

// A dip to -0.5 just before index i, then a rise to 0.5 at i.
void crossing(std::vector<float>& s, size_t i) {
    s[i - 2] = -0.5f;
    s[i - 1] = -0.5f;
    s[i] = 0.5f;
}

TEST(FindTrigger, TooFewSamplesStartAtZero) {
    EXPECT_EQ(telemetry::find_trigger(flat(1024), 1024, 0.01f), 0u);
    EXPECT_EQ(telemetry::find_trigger(flat(10), 1024, 0.01f), 0u);
    EXPECT_EQ(telemetry::find_trigger({}, 0, 0.01f), 0u);
}

TEST(FindTrigger, NoCrossingShowsTheNewestWindow) {
    EXPECT_EQ(telemetry::find_trigger(flat(4096), 1024, 0.01f), 3072u);
    EXPECT_EQ(telemetry::find_trigger(flat(4096, -0.5f), 1024, 0.01f), 3072u);
}

TEST(FindTrigger, TakesTheLatestArmedCrossing) {
    auto s = flat(4096);
    crossing(s, 100);
    crossing(s, 2000);
    EXPECT_EQ(telemetry::find_trigger(s, 1024, 0.01f), 2000u);
}

TEST(FindTrigger, CrossingWithoutADipIsIgnored) {
    auto s = flat(4096);
    crossing(s, 100);
    s[1999] = -0.005f;  // shallower than the threshold
    s[2000] = 0.5f;
    s[2999] = -0.01f;  // exactly at it
    s[3000] = 0.5f;
    EXPECT_EQ(telemetry::find_trigger(s, 1024, 0.01f), 100u);
}

TEST(FindTrigger, OneTriggerPerDip) {
    auto s = flat(4096);
    crossing(s, 100);
    s[199] = -0.005f;  // no new dip since the trigger at 100
    s[200] = 0.0f;
    EXPECT_EQ(telemetry::find_trigger(s, 1024, 0.01f), 100u);
}

TEST(FindTrigger, TheArmingSampleCanCrossAndZeroCounts) {
    auto s = flat(4096);
    s[499] = -0.5f;
    s[500] = 0.0f;
    EXPECT_EQ(telemetry::find_trigger(s, 1024, 0.01f), 500u);
}

TEST(FindTrigger, CrossingsPastTheLastStartAreIgnored) {
    auto s = flat(4096);
    crossing(s, 1000);
    crossing(s, 3500);
    EXPECT_EQ(telemetry::find_trigger(s, 1024, 0.01f), 1000u);
    crossing(s, 3072);
    EXPECT_EQ(telemetry::find_trigger(s, 1024, 0.01f), 3072u);
}

TEST(FindTrigger, NaNSamplesNeitherArmNorCross) {
    auto s = flat(4096);
    s[99] = kNaN;
    s[100] = 0.5f;
    s[300] = -0.5f;
    s[301] = kNaN;
    s[302] = 0.5f;
    EXPECT_EQ(telemetry::find_trigger(s, 1024, 0.01f), 3072u);
}

}  // namespace
