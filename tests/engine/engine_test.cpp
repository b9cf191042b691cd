#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "tests/engine/params.h"

namespace {

using params::band_param;

static_assert(std::is_trivially_copyable_v<Engine>, "the engine is plain inline state");
static_assert(std::is_trivially_destructible_v<Engine>, "the engine owns no heap memory");

constexpr float FS = 48000.0f;

std::vector<float> signal(size_t n, float f, float amp = 0.5f, size_t offset = 0) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + offset) / FS;
        s[i] = amp * std::sin(2.0f * 3.1415927f * f * t) + 0.2f * std::sin(2.0f * 3.1415927f * 3.3f * f * t);
    }
    return s;
}

void process(Engine& e, std::vector<std::vector<float>>& channels) {
    std::vector<std::span<float>> spans(channels.begin(), channels.end());
    e.process(spans);
}

void process(Engine& e, std::vector<float>& mono) {
    const std::span<float> one[1] = {mono};
    e.process(one);
}

std::unique_ptr<Engine> loaded(float fs = FS) {
    auto e = std::make_unique<Engine>(fs);
    params::load_defaults(*e);
    return e;
}

TEST(Engine, NewEngineHasItsStartingState) {
    const Engine e(FS);
    EXPECT_EQ(e.block_position(), CONTROL_BLOCK);
    EXPECT_FALSE(e.solo_active());
    EXPECT_EQ(e.solo_band(), UINT64_MAX);
    EXPECT_EQ(e.low_crossover().current, 200.0f);
    EXPECT_EQ(e.high_crossover().target, 2500.0f);
    EXPECT_EQ(e.global_mix().current, 1.0f);
    const float decay[3] = {0.3f, 0.115f, 0.04f};
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(e.band(b).auto_gain, 1);
        EXPECT_EQ(e.band(b).detect, DetectMode::Range);
        EXPECT_EQ(e.band(b).stereo_mode, StereoMode::Linked);
        EXPECT_EQ(e.band(b).decay_target, decay[b]);
        EXPECT_EQ(e.band_output(b).on.current, b == 0 ? 0.0f : 1.0f);
        EXPECT_EQ(e.band_output(b).level.target, 1.0f);
        EXPECT_EQ(e.band_output(b).solo.current, 1.0f);
        EXPECT_EQ(e.band_output(b).level_ramp.start, 0.0f);
    }
    const float c = 1.0f - std::exp(-1.0f / (FS * 0.03125f * (10.0f * 0.001f)));
    EXPECT_EQ(e.global_mix().coefficient, c);
    EXPECT_EQ(e.band(1).gain.coefficient, c);
    EXPECT_EQ(smoother_coefficient(10.0f), 1.0f - std::exp(-1.0f));  // very low rates
}

TEST(Engine, NothingToProcessChangesNothing) {
    auto e = loaded();
    std::vector<float> empty;
    process(*e, empty);
    EXPECT_EQ(e->block_position(), CONTROL_BLOCK);
    e->process({});
    EXPECT_EQ(e->block_position(), CONTROL_BLOCK);
    std::vector<std::vector<float>> uneven = {std::vector<float>(64, 0.5f), {}};
    process(*e, uneven);
    EXPECT_EQ(e->block_position(), CONTROL_BLOCK);
    EXPECT_EQ(uneven[0], std::vector<float>(64, 0.5f));
}

// Pieces end on block boundaries, and a block cut in two by the host is
// continued by the next call.
TEST(Engine, BlockPositionCarriesAcrossCalls) {
    auto e = loaded();
    auto a = signal(50, 440.0f);
    e->set_param(band_param(1, params::Level), 12.0f);
    process(*e, a);  // an update, 32 samples, an update, 18 samples
    EXPECT_EQ(e->block_position(), 18u);
    const float after_two = e->band_output(1).level.current;
    auto b = signal(14, 440.0f, 0.5f, 50);
    process(*e, b);  // finishes the block: no update
    EXPECT_EQ(e->block_position(), 32u);
    EXPECT_EQ(e->band_output(1).level.current, after_two);
    auto c = signal(1, 440.0f, 0.5f, 64);
    process(*e, c);
    EXPECT_EQ(e->block_position(), 1u);
    EXPECT_NE(e->band_output(1).level.current, after_two);

    // Two smoother steps after 50 samples, as in an engine that saw them in one call.
    auto f = loaded();
    f->set_param(band_param(1, params::Level), 12.0f);
    Smoother s = f->band_output(1).level;
    s.step();
    s.step();
    EXPECT_EQ(after_two, s.current);

    // The same audio however the host slices it.
    auto whole = loaded();
    whole->set_param(band_param(1, params::Level), 12.0f);
    auto joined = signal(65, 440.0f);
    process(*whole, joined);
    std::vector<float> sliced(a);
    sliced.insert(sliced.end(), b.begin(), b.end());
    sliced.insert(sliced.end(), c.begin(), c.end());
    EXPECT_EQ(sliced, joined);
}

TEST(Engine, OneChannelTakesTheMonoRoad) {
    std::vector<float> first;
    for (float stereo : {0.0f, 1.0f, 2.0f}) {
        auto e = loaded();
        e->set_param(params::Stereo, stereo);
        auto x = signal(300, 300.0f);
        process(*e, x);
        if (first.empty()) first = x;
        EXPECT_EQ(x, first) << "stereo " << stereo;
    }
    EXPECT_NE(first, signal(300, 300.0f));
}

TEST(Engine, ChannelsPastTheSecondAreLeftAlone) {
    auto e = loaded();
    auto two = loaded();
    std::vector<std::vector<float>> four = {signal(100, 200.0f), signal(100, 300.0f), signal(100, 400.0f),
                                            signal(100, 500.0f)};
    std::vector<std::vector<float>> pair = {four[0], four[1]};
    const auto untouched = four;
    process(*e, four);
    process(*two, pair);
    EXPECT_EQ(four[0], pair[0]);
    EXPECT_EQ(four[1], pair[1]);
    EXPECT_EQ(four[2], untouched[2]);
    EXPECT_EQ(four[3], untouched[3]);
}

TEST(Engine, TheShortestSliceSetsTheLength) {
    auto e = loaded();
    std::vector<std::vector<float>> ch = {signal(64, 200.0f), signal(40, 300.0f)};
    const auto before = ch;
    process(*e, ch);
    EXPECT_EQ(e->block_position(), 8u);
    for (size_t i = 40; i < 64; ++i) EXPECT_EQ(ch[0][i], before[0][i]);
    EXPECT_NE(ch[0][39], before[0][39]);
    EXPECT_NE(ch[1][39], before[1][39]);
}

TEST(Engine, StereoValueMapping) {
    struct Case {
        const char* name;
        float value;
        uint8_t mode;
    };
    const Case cases[] = {
        {"0 Mono", 0.0f, StereoMode::Mono},         {"1 Separate", 1.0f, StereoMode::Separate},
        {"2 Linked", 2.0f, StereoMode::Linked},     {"7 Linked", 7.0f, StereoMode::Linked},
        {"-1 Linked", -1.0f, StereoMode::Linked},   {"2.4 Linked", 2.4f, StereoMode::Linked},
        {"NaN Mono", NAN, StereoMode::Mono},        {"0.49 Mono", 0.49f, StereoMode::Mono},
        {"-0.4 Mono", -0.4f, StereoMode::Mono},     {"0.5 rounds to Separate", 0.5f, StereoMode::Separate},
        {"1.5 rounds to Linked", 1.5f, StereoMode::Linked},
        {"huge saturates to Linked", 1e20f, StereoMode::Linked},
        {"huge negative Linked", -1e20f, StereoMode::Linked},
    };
    for (const Case& c : cases) {
        Engine e(FS);
        e.set_param(params::Stereo, c.value);
        for (size_t b = 0; b < 3; ++b) EXPECT_EQ(e.band(b).stereo_mode, c.mode) << c.name;
    }
}

TEST(Engine, SoloValueMapping) {
    struct Case {
        const char* name;
        float value;
        bool active;
        uint64_t band;
    };
    const Case cases[] = {
        {"0 off", 0.0f, false, UINT64_MAX},      {"0.4 off", 0.4f, false, UINT64_MAX},
        {"0.5 Low", 0.5f, true, 0},              {"1.49 Low", 1.49f, true, 0},
        {"2 Mid", 2.0f, true, 1},                {"3 High", 3.0f, true, 2},
        {"3.5 off", 3.5f, false, 3},             {"NaN off", NAN, false, UINT64_MAX},
        {"-2 off", -2.0f, false, UINT64_MAX},    {"huge off", 1e30f, false, UINT64_MAX - 1},
    };
    for (const Case& c : cases) {
        Engine e(FS);
        e.set_param(params::Solo, c.value);
        EXPECT_EQ(e.solo_active(), c.active) << c.name;
        EXPECT_EQ(e.solo_band(), c.band) << c.name;
    }
}

TEST(Engine, BandSlotsReachTheirBand) {
    Engine e(FS);
    e.set_param(band_param(2, params::Gain), 20.0f);
    e.set_param(band_param(2, params::AutoGain), 0.4f);
    e.set_param(band_param(2, params::Gamma), -0.5f);
    e.set_param(band_param(2, params::BitDepth), 7.5f);
    e.set_param(band_param(2, params::Smoothing), 50.0f);
    e.set_param(band_param(2, params::CrushMode), 0.5f);
    e.set_param(band_param(2, params::Mix), 25.0f);
    e.set_param(band_param(2, params::Level), -6.0f);
    e.set_param(band_param(2, params::On), NAN);
    e.set_param(band_param(2, params::Detect), 0.49f);
    e.set_param(band_param(2, params::Decay), 1000.0f);
    e.set_param(params::LowXover, 300.0f);
    e.set_param(params::HighXover, 3000.0f);
    e.set_param(params::GlobalMix, 40.0f);
    const Band& b = e.band(2);
    EXPECT_EQ(b.gain.target, std::pow(10.0f, 20.0f / 20.0f));
    EXPECT_EQ(b.auto_gain, 0);
    EXPECT_EQ(b.gamma_exponent.target, -0.5f);
    EXPECT_EQ(b.bit_depth.target, 7.5f);
    EXPECT_EQ(b.smoothing.target, 50.0f * 0.01f);
    EXPECT_EQ(b.crush_mode, CrushMode::Symmetric);
    EXPECT_EQ(b.mix.target, 25.0f * 0.01f);
    EXPECT_EQ(e.band_output(2).level.target, std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_EQ(e.band_output(2).on.target, 0.0f);  // NaN compares false
    EXPECT_EQ(b.detect, DetectMode::Peak);
    EXPECT_EQ(b.decay_target, 1000.0f * 0.001f);
    EXPECT_EQ(e.low_crossover().target, 300.0f);
    EXPECT_EQ(e.high_crossover().target, 3000.0f);
    EXPECT_EQ(e.global_mix().target, 40.0f * 0.01f);
    EXPECT_EQ(e.band(1).gain.target, 1.0f);  // the other bands keep theirs
    // Nothing moves before the next block.
    EXPECT_EQ(b.gain.current, 1.0f);
    EXPECT_EQ(e.low_crossover().current, 200.0f);
}

TEST(Engine, IndicesPastTheTableAreIgnored) {
    auto a = loaded();
    auto b = loaded();
    for (uint32_t i : {38u, 39u, 1000u, UINT32_MAX}) b->set_param(i, 5.0f);
    std::vector<std::vector<float>> x = {signal(200, 250.0f), signal(200, 350.0f)};
    auto y = x;
    process(*a, x);
    process(*b, y);
    EXPECT_EQ(x, y);
}

TEST(Engine, ResetSnapsWithoutFades) {
    auto e = loaded();
    e->set_param(band_param(1, params::Level), 12.0f);
    e->reset();
    auto x = signal(32, 500.0f);
    process(*e, x);
    const float full = std::pow(10.0f, 12.0f / 20.0f);
    EXPECT_EQ(e->band_output(1).level.current, full);
    EXPECT_EQ(e->band_output(1).level_ramp.start, full);
    EXPECT_EQ(e->band_output(1).level_ramp.step, 0.0f);

    // Without a reset the level glides: a straight line inside each block, and
    // close to the target only after many blocks. (Within a few ulps it parks:
    // a step smaller than half an ulp no longer moves it.)
    auto g = loaded();
    g->set_param(band_param(1, params::Level), 12.0f);
    int blocks = 0;
    for (;;) {
        const float before = g->band_output(1).level.current;
        auto y = signal(32, 500.0f);
        process(*g, y);
        const Ramp& r = g->band_output(1).level_ramp;
        EXPECT_EQ(r.start, before);
        EXPECT_NEAR(r.at(32.0f), g->band_output(1).level.current, 1e-6f);
        if (g->band_output(1).level.current == before) break;
        ++blocks;
        ASSERT_LT(blocks, 10000);
    }
    EXPECT_GT(blocks, 100);
    EXPECT_LT(std::fabs(full - g->band_output(1).level.current), 4e-6f);
}

TEST(Engine, ResetClearsStatesAndStartsANewBlock) {
    auto e = loaded();
    e->set_param(params::Solo, 2.0f);
    std::vector<std::vector<float>> x = {signal(45, 300.0f), signal(45, 700.0f)};
    process(*e, x);
    e->set_param(params::LowXover, 400.0f);
    e->reset();
    EXPECT_EQ(e->block_position(), CONTROL_BLOCK);
    EXPECT_EQ(e->crossover(0).low_split.split.ic1, 0.0f);
    EXPECT_EQ(e->crossover(1).all_pass.ic2, 0.0f);
    EXPECT_EQ(e->low_crossover().current, 400.0f);
    EXPECT_EQ(e->band(0).detector_a.range_high, 0.0f);
    EXPECT_EQ(e->band_output(0).solo.current, 0.0f);
    EXPECT_EQ(e->band_output(1).solo.current, 1.0f);
    EXPECT_EQ(e->band_output(2).solo.target, 0.0f);
    // A reset engine sounds like a fresh one with the same values.
    auto f = loaded();
    f->set_param(params::Solo, 2.0f);
    f->set_param(params::LowXover, 400.0f);
    f->reset();
    std::vector<std::vector<float>> y = {signal(300, 300.0f), signal(300, 700.0f)};
    auto z = y;
    process(*e, y);
    process(*f, z);
    EXPECT_EQ(y, z);
}

// Solo Mid with the mid band switched off: the output is the crossover's mid
// band alone, once the other weights have faded out.
TEST(Engine, SoloLeavesOneBand) {
    auto e = loaded();
    e->set_param(band_param(1, params::On), 0.0f);
    e->set_param(params::Solo, 2.0f);
    e->reset();
    Crossover x(200.0f, 2500.0f, FS);
    auto in = signal(4000, 180.0f);
    auto out = in;
    process(*e, out);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], x.tick(in[i]).mid) << i;

    // Without the reset the low and high weights fade over the next blocks.
    auto g = loaded();
    g->set_param(params::Solo, 2.0f);
    auto y = signal(32, 180.0f);
    process(*g, y);
    EXPECT_GT(g->band_output(0).solo.current, 0.0f);
    EXPECT_LT(g->band_output(0).solo.current, 1.0f);
    EXPECT_EQ(g->band_output(0).solo.target, 0.0f);
    EXPECT_EQ(g->band_output(1).solo.current, 1.0f);
}

// A band that is switched off is heard uncrushed, still through its Level.
TEST(Engine, OffBandPassesItsOwnSignalAtItsLevel) {
    auto e = loaded();
    e->set_param(band_param(0, params::Level), -24.0f);
    e->set_param(band_param(0, params::BitDepth), 1.0f);
    e->set_param(params::Solo, 1.0f);
    e->reset();
    Crossover x(200.0f, 2500.0f, FS);
    auto in = signal(4000, 90.0f);
    auto out = in;
    process(*e, out);
    const float level = std::pow(10.0f, -24.0f / 20.0f);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(out[i], level * x.tick(in[i]).low, 1e-6f) << i;
    }
}

TEST(Engine, MixZeroIsTheCrossoversAllPass) {
    auto e = loaded();
    e->set_param(params::GlobalMix, 0.0f);
    e->reset();
    Crossover x(200.0f, 2500.0f, FS);
    auto in = signal(2000, 440.0f);
    auto out = in;
    process(*e, out);
    for (size_t i = 0; i < in.size(); ++i) {
        const Crossover::Bands b = x.tick(in[i]);
        ASSERT_NEAR(out[i], b.low + b.mid + b.high, 1e-6f) << i;
    }
}

// The crossovers follow their smoothed frequencies, redesigned only on change.
TEST(Engine, CrossoverFrequenciesGlide) {
    auto e = loaded();
    e->set_param(params::LowXover, 1000.0f);
    e->set_param(params::HighXover, 500.0f);
    auto x = signal(32, 440.0f);
    process(*e, x);
    const float low = e->low_crossover().current;
    EXPECT_GT(low, 200.0f);
    EXPECT_LT(low, 1000.0f);
    Crossover want(200.0f, 2500.0f, FS);
    want.set_frequencies(low, e->high_crossover().current);
    EXPECT_EQ(e->crossover(0).low_split.split.a1, want.low_split.split.a1);
    EXPECT_EQ(e->crossover(1).high_split.split.a1, want.high_split.split.a1);
}

// Bad values from outside recover once good ones come back.
TEST(Engine, NonFiniteInputsAndValuesDoNotStick) {
    auto e = loaded();
    std::vector<std::vector<float>> x = {signal(64, 300.0f), signal(64, 300.0f)};
    x[0][10] = NAN;
    x[1][20] = INFINITY;
    process(*e, x);
    std::vector<std::vector<float>> y = {signal(64, 300.0f, 0.5f, 64), signal(64, 300.0f, 0.5f, 64)};
    process(*e, y);
    for (const auto& c : y) {
        for (float v : c) EXPECT_TRUE(std::isfinite(v));
    }

    auto f = loaded();
    f->set_param(band_param(1, params::Level), NAN);
    f->set_param(params::GlobalMix, INFINITY);
    auto a = signal(64, 300.0f);
    process(*f, a);
    f->set_param(band_param(1, params::Level), 0.0f);
    f->set_param(params::GlobalMix, 100.0f);
    auto b = signal(64, 300.0f, 0.5f, 64);
    process(*f, b);
    for (float v : b) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(f->band_output(1).level.current, 1.0f);
    EXPECT_EQ(f->global_mix().current, 1.0f);
}

TEST(Engine, RunsAtAnySampleRate) {
    for (float fs : {1.0f, 8000.0f, 22050.0f, 192000.0f, 768000.0f}) {
        auto e = loaded(fs);
        std::vector<std::vector<float>> x = {signal(500, 100.0f), signal(500, 150.0f)};
        process(*e, x);
        for (const auto& c : x) {
            for (float v : c) ASSERT_TRUE(std::isfinite(v)) << fs;
        }
    }
}

}  // namespace
