#include "engine/band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A band with every smoother on its target and the block update done.
Band settled(float fs, uint8_t auto_gain, uint8_t detect, uint8_t stereo) {
    Band b(fs);
    b.auto_gain = auto_gain;
    b.detect = detect;
    b.stereo_mode = stereo;
    b.update_block();
    return b;
}

// Runs n samples through a band, 32 at a time, with block updates between.
void run_mono(Band& b, std::vector<float>& x) {
    for (size_t at = 0; at < x.size(); at += CONTROL_BLOCK) {
        b.update_block();
        const size_t n = std::min<size_t>(CONTROL_BLOCK, x.size() - at);
        b.process_mono(std::span<float>(x.data() + at, n), 0);
    }
}

TEST(Band, NewBandMatchesItsDefaults) {
    const float fs = 48000.0f;
    const Band b(fs);
    EXPECT_EQ(b.detector_a.attack, std::exp(-1.0f / (0.0005f * fs)));
    EXPECT_EQ(b.detector_a.release, std::pow(0.1f, 1.0f / (0.115f * fs)));
    EXPECT_EQ(b.detector_a.range_decay, b.detector_a.release);
    EXPECT_EQ(b.detector_b.release, b.detector_a.release);
    EXPECT_EQ(b.gain.current, 1.0f);
    EXPECT_EQ(b.bit_depth.target, 4.0f);
    EXPECT_EQ(b.mix.current, 1.0f);
    EXPECT_EQ(b.decay_applied, 0.115f);
    EXPECT_EQ(b.settings.lower_count, 15.0f);
    EXPECT_EQ(b.stereo_mode, StereoMode::Linked);
    EXPECT_EQ(b.auto_gain, 0);
    EXPECT_EQ(b.detect, DetectMode::Range);
    EXPECT_EQ(b.gain_ramp.start, 1.0f);
    EXPECT_EQ(b.mix_ramp.step, 0.0f);
}

TEST(Band, PeakEnvelopeAttacksFastFallsPerDecayAndCapsTheDrive) {
    const float fs = 48000.0f;
    Band b = settled(fs, 1, DetectMode::Peak, StereoMode::Linked);
    std::vector<float> x(4800, 0.5f);  // 100 ms of a constant 0.5
    run_mono(b, x);
    EXPECT_NEAR(b.detector_a.envelope, 0.5f, 1e-4f);
    // After 5 attack time constants (2.5 ms) the envelope is within 1 % of 0.5.
    Band c = settled(fs, 1, DetectMode::Peak, StereoMode::Linked);
    std::vector<float> y(120, 0.5f);
    run_mono(c, y);
    EXPECT_NEAR(c.detector_a.envelope, 0.5f, 0.5f * 0.01f);
    EXPECT_LT(c.detector_a.envelope, 0.5f);

    // Silence: 20 dB down per Decay time (0.115 s).
    const float before = b.detector_a.envelope;
    std::vector<float> quiet(static_cast<size_t>(0.115f * fs), 0.0f);
    run_mono(b, quiet);
    EXPECT_NEAR(b.detector_a.envelope / before, 0.1f, 0.002f);
    // Far below 0.005 the drive stays at 200.
    Detector d = b.detector_a;
    d.envelope = 1e-6f;
    EXPECT_EQ(d.peak_drive(0.0f), 200.0f);
    d.envelope = NAN;
    EXPECT_EQ(d.peak_drive(0.0f), 200.0f);
}

// A constant 0.5 settles the envelope at 0.5: the quantiser sees a level of
// about 1, which the drive divides back to about 0.5.
TEST(Band, PeakDrivesAConstantToFullScale) {
    Band b = settled(48000.0f, 1, DetectMode::Peak, StereoMode::Linked);
    std::vector<float> x(4800, 0.5f);
    run_mono(b, x);
    const float drive = b.detector_a.peak_drive(0.5f);
    EXPECT_NEAR(drive, 2.0f, 1e-3f);
    EXPECT_NEAR(x.back(), 0.5f, 1e-3f);
}

TEST(Band, RangeQuantisesAroundTheSignalsOwnCentre) {
    Band b = settled(48000.0f, 1, DetectMode::Range, StereoMode::Linked);
    std::vector<float> x(96000);  // 2 s: the bounds start at 0 and need a while
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f + 0.01f * std::sin(0.05f * i);
    std::vector<float> y = x;
    run_mono(b, y);
    // 4 bits over the signal's own range of 0.02: steps of about 0.0013. Without
    // the centre the drive of 100 would clip everything to 0.01.
    for (size_t i = 86400; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 0.0015f) << i;
    EXPECT_NEAR(b.detector_a.centre(), 0.5f, 0.002f);
}

TEST(Band, MonoModeCrushesTheMean) {
    for (uint8_t auto_gain : {uint8_t{0}, uint8_t{1}}) {
        Band b = settled(48000.0f, auto_gain, DetectMode::Peak, StereoMode::Mono);
        std::vector<float> l(32, 1.0f), r(32, -1.0f);
        b.process_stereo(l, r, 0);
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(l[i], 0.0f) << "auto gain " << int(auto_gain);
            EXPECT_EQ(r[i], 0.0f);
        }
    }
}

TEST(Band, LinkedLeavesDetectorBWhereSeparateLeftIt) {
    Band b = settled(48000.0f, 1, DetectMode::Range, StereoMode::Separate);
    std::vector<float> l(32), r(32);
    for (size_t i = 0; i < 32; ++i) {
        l[i] = 0.3f * std::sin(0.2f * i);
        r[i] = 0.7f * std::cos(0.3f * i);
    }
    auto l1 = l, r1 = r;
    b.process_stereo(l1, r1, 0);
    const Detector kept = b.detector_b;
    EXPECT_NE(kept.range_high, 0.0f);

    b.stereo_mode = StereoMode::Linked;
    auto l2 = l, r2 = r;
    b.update_block();
    b.process_stereo(l2, r2, 0);
    EXPECT_EQ(b.detector_b.range_high, kept.range_high);
    EXPECT_EQ(b.detector_b.range_low, kept.range_low);

    // Back in Separate, B goes on from there: the same as a band that never left.
    Band twin = settled(48000.0f, 1, DetectMode::Range, StereoMode::Separate);
    twin.detector_b = kept;
    twin.detector_a = b.detector_a;
    b.stereo_mode = StereoMode::Separate;
    auto l3 = l, r3 = r, l4 = l, r4 = r;
    b.update_block();
    b.process_stereo(l3, r3, 0);
    twin.update_block();
    twin.process_stereo(l4, r4, 0);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(r3[i], r4[i]);
}

TEST(Band, StereoProcessesTheShorterLength) {
    Band b = settled(48000.0f, 0, DetectMode::Range, StereoMode::Separate);
    b.gain.target = 3.0f;
    b.gain.snap();
    b.update_block();
    std::vector<float> l(32, 0.3f), r(20, 0.3f);
    b.process_stereo(l, r, 0);
    EXPECT_NE(l[19], 0.3f);
    for (size_t i = 20; i < 32; ++i) EXPECT_EQ(l[i], 0.3f);
}

TEST(Band, BlockUpdateMovesSettingsRampsAndRelease) {
    const float fs = 44100.0f;
    Band b(fs);
    b.gamma_exponent.target = 2.0f;  // clamps to gamma 10
    b.gamma_exponent.snap();
    b.bit_depth.target = 3.25f;
    b.bit_depth.snap();
    b.smoothing.target = 0.4f;
    b.smoothing.snap();
    b.crush_mode = CrushMode::Symmetric;
    b.decay_target = 0.001f;  // 1 ms
    b.update_block();
    EXPECT_EQ(b.settings.gamma, 10.0f);
    EXPECT_EQ(b.settings.inverse_gamma, 0.1f);
    EXPECT_EQ(b.settings.lower_count, 7.0f);
    EXPECT_EQ(b.settings.upper_count, 15.0f);
    EXPECT_EQ(b.settings.fraction, 0.25f);
    EXPECT_EQ(b.settings.hardness, 1.0f - 0.4f);
    EXPECT_EQ(b.settings.mode, CrushMode::Symmetric);
    EXPECT_EQ(b.detector_a.release, std::pow(0.1f, 1.0f / (fs * 0.001f)));
    EXPECT_NEAR(b.detector_a.release, std::pow(0.1, 1.0 / 44.1), 1e-6);
    EXPECT_EQ(b.detector_b.range_decay, b.detector_a.release);
    EXPECT_EQ(b.decay_applied, 0.001f);

    // Gain moves by the smoother; the ramp runs from the old value to the new.
    b.gain.target = 2.0f;
    b.update_block();
    EXPECT_EQ(b.gain_ramp.start, 1.0f);
    EXPECT_EQ(b.gain_ramp.start + b.gain_ramp.step * 32.0f, b.gain.current);
    EXPECT_GT(b.gain.current, 1.0f);
    EXPECT_LT(b.gain.current, 2.0f);
}

TEST(Band, SettingsFollowEveryChangeAtTheNextBlock) {
    Band b(48000.0f);
    b.update_block();
    const CrusherSettings before = b.settings;
    b.crush_mode = CrushMode::Symmetric;  // the mode alone
    EXPECT_EQ(b.settings.mode, before.mode);
    b.update_block();
    EXPECT_EQ(b.settings.mode, CrushMode::Symmetric);
    b.bit_depth.target = 6.0f;
    b.bit_depth.snap();
    b.update_block();
    EXPECT_EQ(b.settings.lower_count, 63.0f);
    b.gamma_exponent.target = -1.0f;
    b.gamma_exponent.snap();
    b.update_block();
    EXPECT_EQ(b.settings.gamma, std::pow(10.0f, -1.0f));
    b.smoothing.target = 1.0f;
    b.smoothing.snap();
    b.update_block();
    EXPECT_EQ(b.settings.hardness, 0.0f);
    b.bit_depth.target = NAN;
    b.bit_depth.snap();
    b.update_block();
    EXPECT_EQ(b.settings.lower_count, 0.0f);
}

TEST(Band, ResetRecomputesTheReleaseAtTheNextBlock) {
    const float fs = 48000.0f;
    Band b(fs);
    b.update_block();
    b.detector_a.release = 0.5f;  // stale
    b.detector_a.envelope = 0.7f;
    b.gain.target = 4.0f;
    b.reset();
    EXPECT_TRUE(std::isnan(b.decay_applied));
    EXPECT_EQ(b.detector_a.envelope, 0.0f);
    EXPECT_EQ(b.gain.current, 4.0f);
    b.update_block();
    EXPECT_EQ(b.detector_a.release, std::pow(0.1f, 1.0f / (fs * 0.115f)));
    EXPECT_EQ(b.decay_applied, 0.115f);
    EXPECT_EQ(b.gain_ramp.start, 4.0f);
    EXPECT_EQ(b.gain_ramp.step, 0.0f);
}

TEST(Band, MonoRoadIgnoresTheStereoMode) {
    std::vector<float> x(64);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.4f * std::sin(0.3f * i);
    std::vector<float> first;
    for (uint8_t mode : {StereoMode::Mono, StereoMode::Separate, StereoMode::Linked}) {
        Band b = settled(48000.0f, 1, DetectMode::Range, mode);
        auto y = x;
        run_mono(b, y);
        if (first.empty()) first = y;
        EXPECT_EQ(y, first);
    }
}

// A detector that overflowed comes back instead of holding the band at its
// weakest drive.
TEST(Band, AnInfiniteEnvelopeRecovers) {
    Band b = settled(48000.0f, 1, DetectMode::Peak, StereoMode::Linked);
    std::vector<float> x(32, INFINITY);
    b.process_mono(x, 0);
    std::vector<float> y(32, 0.5f);
    b.update_block();
    b.process_mono(y, 0);
    EXPECT_TRUE(std::isfinite(b.detector_a.envelope));
    EXPECT_GT(b.detector_a.envelope, 0.3f);  // attacking from 0 again
}

}  // namespace
