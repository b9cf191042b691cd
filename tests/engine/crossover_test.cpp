#include "engine/crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Crossover, FrequencyRules) {
    struct Case {
        const char* name;
        float low;
        float high;
        float fs;
        float want_low;
        float want_high;
    };
    const Case cases[] = {
        {"high below twice low", 1000.0f, 500.0f, 48000.0f, 1000.0f, 2000.0f},
        {"high above twice low", 400.0f, 800.0f, 48000.0f, 400.0f, 800.0f},
        {"both at 0.49 fs", 30000.0f, 2500.0f, 48000.0f, 23520.0f, 23520.0f},
        {"NaN high is twice low", 300.0f, NAN, 48000.0f, 300.0f, 600.0f},
        {"at least 1 Hz", 0.1f, 0.5f, 48000.0f, 1.0f, 1.0f},
        {"twice the raw low", 0.4f, 0.5f, 48000.0f, 1.0f, 1.0f},
        {"defaults", 200.0f, 2500.0f, 44100.0f, 200.0f, 2500.0f},
    };
    for (const Case& c : cases) {
        const CrossoverFrequencies f = Crossover::effective(c.low, c.high, c.fs);
        EXPECT_EQ(f.low, c.want_low) << c.name;
        EXPECT_EQ(f.high, c.want_high) << c.name;
    }
    // A NaN low passes through the clamps (the plug-in never sends one).
    EXPECT_TRUE(std::isnan(Crossover::effective(NAN, 2500.0f, 48000.0f).low));
}

TEST(Crossover, SectionsAreDesignedAtTheEffectiveFrequencies) {
    const Crossover x(1000.0f, 500.0f, 48000.0f);
    const auto expect_design = [](const SvfSection& s, float f, float fs) {
        const float g = std::tan(3.1415927f * f / fs);
        const float a1 = 1.0f / ((g + 1.4142135f) * g + 1.0f);
        EXPECT_EQ(s.k, 1.4142135f);
        EXPECT_EQ(s.a1, a1);
        EXPECT_EQ(s.a2, g * a1);
        EXPECT_EQ(s.a3, g * (g * a1));
        EXPECT_EQ(s.ic1, 0.0f);
        EXPECT_EQ(s.ic2, 0.0f);
    };
    for (const SvfSection* s : {&x.low_split.split, &x.low_split.low_pass, &x.low_split.high_pass}) {
        expect_design(*s, 1000.0f, 48000.0f);
    }
    for (const SvfSection* s : {&x.high_split.split, &x.high_split.low_pass, &x.high_split.high_pass, &x.all_pass}) {
        expect_design(*s, 2000.0f, 48000.0f);
    }
    EXPECT_EQ(x.sample_rate, 48000.0f);
    EXPECT_EQ(x.low_split.sample_rate, 48000.0f);
    EXPECT_EQ(x.high_split.sample_rate, 48000.0f);
}

// Below fs = 1/0.49 Hz the upper bound wins: the design stays below Nyquist
// instead of failing.
TEST(Crossover, TinySampleRatesStillDesignBelowNyquist) {
    const CrossoverFrequencies f = Crossover::effective(200.0f, 2500.0f, 1.0f);
    EXPECT_EQ(f.low, 0.49f);
    EXPECT_EQ(f.high, 0.49f);
    Crossover x(200.0f, 2500.0f, 1.0f);
    for (int i = 0; i < 100; ++i) {
        const Crossover::Bands b = x.tick(i % 2 ? 1.0f : -1.0f);
        ASSERT_TRUE(std::isfinite(b.low) && std::isfinite(b.mid) && std::isfinite(b.high));
    }
}

TEST(Crossover, NewFrequenciesKeepTheStatesSoTheOutputDoesNotJump) {
    const float fs = 48000.0f;
    Crossover glide(200.0f, 2500.0f, fs);
    float previous = 0.0f;
    float worst_step = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        const float x = std::sin(2.0f * 3.1415927f * 440.0f * i / fs);
        if (i == 2000) {
            const SvfSection before = glide.low_split.split;
            glide.set_frequencies(205.0f, 2560.0f);
            EXPECT_EQ(glide.low_split.split.ic1, before.ic1);
            EXPECT_EQ(glide.low_split.split.ic2, before.ic2);
            EXPECT_NE(glide.low_split.split.a1, before.a1);
        }
        const Crossover::Bands a = glide.tick(x);
        const float sum = a.low + a.mid + a.high;
        if (i > 100) worst_step = std::fmax(worst_step, std::fabs(sum - previous));
        previous = sum;
    }
    // A 440 Hz sine moves by at most 2 pi 440 / fs ~ 0.058 per sample.
    EXPECT_LT(worst_step, 0.07f);
}

// low + mid + high is the input through a fourth-order all-pass: flat within
// 0.01 dB over the audio range, whatever the crossover frequencies.
TEST(Crossover, SumOfTheBandsIsAnAllPass) {
    struct Setting {
        float low;
        float high;
    };
    const Setting settings[] = {{200.0f, 2500.0f}, {40.0f, 500.0f}, {1000.0f, 12000.0f}, {120.0f, 200.0f}};
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        for (const Setting& st : settings) {
            Crossover x(st.low, st.high, fs);
            std::vector<double> h(1 << 16);
            for (size_t i = 0; i < h.size(); ++i) {
                const Crossover::Bands b = x.tick(i == 0 ? 1.0f : 0.0f);
                h[i] = static_cast<double>(b.low) + b.mid + b.high;
            }
            for (double f = 20.0; f <= 20000.0; f *= 1.1) {
                std::complex<double> sum = 0.0;
                const std::complex<double> turn = std::polar(1.0, -2.0 * kPi * f / fs);
                std::complex<double> phase = 1.0;
                for (size_t i = 0; i < h.size(); ++i) {
                    sum += h[i] * phase;
                    phase *= turn;
                }
                const double db = 20.0 * std::log10(std::abs(sum));
                ASSERT_NEAR(db, 0.0, 0.01) << "fs " << fs << " crossover " << st.low << "/" << st.high << " at " << f
                                           << " Hz";
            }
        }
    }
}

TEST(Crossover, StereoKernelEqualsTickOnEachChannel) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 32u}) {
        Crossover a0(180.0f, 2200.0f, 44100.0f);
        Crossover a1(180.0f, 2200.0f, 44100.0f);
        a1.set_frequencies(190.0f, 2300.0f);  // the two channels need not agree
        Crossover b0 = a0;
        Crossover b1 = a1;
        for (int round = 0; round < 5; ++round) {
            std::vector<float> x0(n), x1(n);
            for (size_t i = 0; i < n; ++i) {
                x0[i] = u(rng);
                x1[i] = u(rng);
            }
            std::vector<float> lo0(n), mi0(n), hi0(n), lo1(n), mi1(n), hi1(n);
            Crossover::tick_stereo(a0, a1, x0.data(), x1.data(), lo0.data(), mi0.data(), hi0.data(), lo1.data(),
                                   mi1.data(), hi1.data(), n);
            for (size_t i = 0; i < n; ++i) {
                const Crossover::Bands w0 = b0.tick(x0[i]);
                const Crossover::Bands w1 = b1.tick(x1[i]);
                ASSERT_EQ(lo0[i], w0.low);
                ASSERT_EQ(mi0[i], w0.mid);
                ASSERT_EQ(hi0[i], w0.high);
                ASSERT_EQ(lo1[i], w1.low);
                ASSERT_EQ(mi1[i], w1.mid);
                ASSERT_EQ(hi1[i], w1.high);
            }
        }
        EXPECT_EQ(a0.all_pass.ic1, b0.all_pass.ic1);
        EXPECT_EQ(a1.high_split.high_pass.ic2, b1.high_split.high_pass.ic2);
    }
}

TEST(Crossover, ClearAndFinite) {
    Crossover x(200.0f, 2500.0f, 48000.0f);
    x.tick(1.0f);
    EXPECT_TRUE(x.finite());
    EXPECT_NE(x.low_split.split.ic1, 0.0f);
    x.tick(NAN);
    EXPECT_FALSE(x.finite());
    x.clear();
    EXPECT_TRUE(x.finite());
    EXPECT_EQ(x.low_split.split.ic1, 0.0f);
    EXPECT_EQ(x.all_pass.ic2, 0.0f);
}

}  // namespace
