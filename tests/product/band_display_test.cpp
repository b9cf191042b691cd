#include "product/band_display.h"

#include <bit>
#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "product/editor.h"
#include "product/params.h"
#include "tests/ui/recording_host.h"

namespace {

using namespace morvex;

CurveSettings crushing() {
    CurveSettings s;
    s.bit_depth = 1;
    s.smoothing = 0;
    s.gamma = 0;
    s.symmetric = true;
    s.auto_gain = true;
    s.mix = 100;
    return s;
}

TEST(TransferCurve, InputIsOneSineCycleAtTheStepCentres) {
    const auto pairs = BandDisplay::transfer_curve(crushing(), 140);
    ASSERT_EQ(pairs.size(), 140u);
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].first, std::sin((float(i) + 0.5f) * 6.2831855f / 140.0f)) << i;
    }
    EXPECT_GT(pairs[34].first, 0.99f);
    EXPECT_LT(pairs[105].first, -0.99f);
    EXPECT_EQ(BandDisplay::transfer_curve(crushing(), 2).size(), 2u);
    EXPECT_TRUE(BandDisplay::transfer_curve(crushing(), 0).empty());
}

TEST(TransferCurve, OneBitSymmetricIsZeroBelowHalfAndFullScaleAbove) {
    for (const auto& [in, out] : BandDisplay::transfer_curve(crushing(), 140)) {
        if (std::fabs(in) < 0.5f)
            EXPECT_EQ(out, 0.0f) << in;
        else
            EXPECT_EQ(out, std::copysign(1.0f, in)) << in;
    }
}

TEST(TransferCurve, NoMixLeavesTheInputTrace) {
    CurveSettings s = crushing();
    s.mix = 0;
    for (const auto& [in, out] : BandDisplay::transfer_curve(s, 140)) EXPECT_EQ(out, in);
    // Driven at -3 dB: the rescale by the test amplitude may cost the last bit.
    s.auto_gain = false;
    s.gain_db = 12;
    for (const auto& [in, out] : BandDisplay::transfer_curve(s, 140)) EXPECT_NEAR(out, in, 1.2e-7f);
}

TEST(TransferCurve, TwentyDbOfDriveClipsAtATenthOfTheTestAmplitude) {
    CurveSettings s;
    s.auto_gain = false;
    s.gain_db = 20;
    s.bit_depth = 16;
    s.mix = 100;
    float peak = 0;
    for (const auto& [in, out] : BandDisplay::transfer_curve(s, 140)) {
        EXPECT_LE(std::fabs(out), 1.0f / (0.7079458f * 10.0f) + 1e-6f);
        EXPECT_EQ(std::signbit(out), std::signbit(in));
        peak = std::max(peak, std::fabs(out));
    }
    EXPECT_NEAR(peak, 0.14125f, 1e-4f);
}

TEST(CurveSettings, SwitchesCountFromAHalf) {
    const float v[7] = {3, 0.5f, 0.2f, 5, 10, 0.49f, 80};
    const CurveSettings s = CurveSettings::from_values(v);
    EXPECT_TRUE(s.auto_gain);
    EXPECT_FALSE(s.symmetric);
    EXPECT_EQ(s.gain_db, 3);
    EXPECT_EQ(s.gamma, 0.2f);
    EXPECT_EQ(s.bit_depth, 5);
    EXPECT_EQ(s.smoothing, 10);
    EXPECT_EQ(s.mix, 80);
}

struct BandDisplayChanged : ::testing::Test {
    HostRecord record;
    EditorState state = build_editor_state(std::make_unique<RecordingHost>(record));
    BandDisplay display{1};
    void set(uint32_t p, float v) { state.model.edit(EditSource::Host).set_value(p, v); }
};

TEST_F(BandDisplayChanged, WatchesTheSevenCurveParamsBitForBit) {
    EXPECT_THAT(display.watched, ::testing::ElementsAre(11, 12, 13, 14, 15, 16, 17));
    EXPECT_EQ(display.seen, 0u);
    EXPECT_TRUE(display.changed(state));
    EXPECT_EQ(display.seen, 1u);
    EXPECT_FALSE(display.changed(state));

    set(band_param(1, kSlotLevel), 6);  // not watched
    set(band_param(1, kSlotOn), 0);
    set(band_param(0, kSlotGain), 6);  // another band
    EXPECT_FALSE(display.changed(state));

    set(band_param(1, kSlotGain), 6);
    EXPECT_TRUE(display.changed(state));
    EXPECT_EQ(display.values[0], 6.0f);
    EXPECT_FALSE(display.changed(state));

    set(band_param(1, kSlotGain), 0.0f);
    display.changed(state);
    set(band_param(1, kSlotGain), -0.0f);  // -0 and +0 differ
    EXPECT_TRUE(display.changed(state));
    EXPECT_TRUE(std::signbit(display.settings().gain_db));
}

TEST_F(BandDisplayChanged, SettingsComeFromTheStoredValues) {
    set(band_param(1, kSlotBitDepth), 3);
    set(band_param(1, kSlotCrushMode), 1);
    set(band_param(1, kSlotAutoGain), 0);
    display.changed(state);
    const CurveSettings s = display.settings();
    EXPECT_EQ(s.bit_depth, 3);
    EXPECT_TRUE(s.symmetric);
    EXPECT_FALSE(s.auto_gain);
    EXPECT_EQ(s.mix, 100);
}

}  // namespace
