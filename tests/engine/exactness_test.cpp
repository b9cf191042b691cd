// The engine against a plain sample-by-sample reference written straight from
// the rules: every output bit must agree, whatever the parameters, the host's
// slicing of the audio, the channel count or the vector road (SSE2, AVX2).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/params.h"
#include "tests/engine/reference_engine.h"

namespace {

bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

struct Harness {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<reference::Engine> ref;
    std::mt19937 rng;

    Harness(float fs, uint32_t seed, Isa isa)
        : engine(std::make_unique<Engine>(fs)), ref(std::make_unique<reference::Engine>(fs)), rng(seed) {
        EXPECT_TRUE(engine->use_isa(isa));
    }

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    void set(uint32_t i, float v) {
        engine->set_param(i, v);
        ref->set_param(i, v);
    }

    // A value in the parameter's range; whole numbers for stepped ones, and a
    // few fixed points (ends, whole bit depths) that select special cases.
    float pick(uint32_t i) {
        const params::Range r = params::range(i);
        if (r.stepped) return std::round(uniform(r.min, r.max));
        if (chance(0.15)) return chance(0.5) ? r.min : r.max;
        if (i < 33 && i % 11 == params::BitDepth && chance(0.4)) return std::round(uniform(1, 16));
        if (i < 33 && i % 11 == params::Gamma && chance(0.3)) return 0.0f;
        if (i < 33 && i % 11 == params::Smoothing && chance(0.4)) return chance(0.5) ? 0.0f : 100.0f;
        return uniform(r.min, r.max);
    }

    // With wild, now and then a value no audio has: huge, infinite, NaN,
    // subnormal (the engine's guards and slow paths against the plain rules).
    bool wild = false;

    float sample(float t) {
        if (wild && chance(0.004)) {
            const float odd[] = {1e38f, -3e38f, INFINITY, -INFINITY, NAN, 1e-40f, -0.0f, 1e30f};
            return odd[rng() % 8];
        }
        if (chance(0.02)) return 0.0f;
        if (chance(0.01)) return chance(0.5) ? 1.0f : -1.0f;
        return 0.6f * std::sin(t) + uniform(-0.3f, 0.3f) + (chance(0.3) ? 0.25f : 0.0f);
    }
};

// The roads this processor runs.
std::vector<Isa> roads() {
    std::vector<Isa> r{Isa::Sse2};
    if (isa_available(Isa::Avx2)) r.push_back(Isa::Avx2);
    return r;
}

const char* name(Isa isa) { return isa == Isa::Avx2 ? "AVX2" : "SSE2"; }

void run_case(float fs, size_t channels, uint32_t seed, int calls, Isa isa, bool wild = false) {
    Harness h(fs, seed, isa);
    h.wild = wild;
    params::load_defaults(*h.engine);
    params::load_defaults(*h.ref);
    float phase = 0.0f;
    size_t frame = 0;
    for (int call = 0; call < calls; ++call) {
        const int changes = h.chance(0.3) ? 38 : static_cast<int>(h.rng() % 4);
        for (int c = 0; c < changes; ++c) {
            const uint32_t i = changes == 38 ? static_cast<uint32_t>(c) : h.rng() % 39;  // 38: ignored
            h.set(i, i < PARAM_COUNT ? h.pick(i) : 1.0f);
        }
        if (h.chance(0.01)) {
            h.engine->reset();
            h.ref->reset();
        }
        const size_t len = h.chance(0.1) ? 0 : 1 + h.rng() % 97;
        std::vector<std::vector<float>> a(channels, std::vector<float>(len));
        for (size_t c = 0; c < channels; ++c) {
            for (size_t i = 0; i < len; ++i) a[c][i] = h.sample(phase + 0.37f * c + 0.05f * i);
        }
        phase += 0.05f * len;
        auto b = a;
        std::vector<std::span<float>> sa(a.begin(), a.end());
        std::vector<std::span<float>> sb(b.begin(), b.end());
        h.engine->process(sa);
        h.ref->process(sb);
        for (size_t c = 0; c < channels; ++c) {
            for (size_t i = 0; i < len; ++i) {
                ASSERT_TRUE(same_bits(a[c][i], b[c][i]))
                    << name(isa) << " fs " << fs << " channels " << channels << " seed " << seed << " channel " << c
                    << " frame " << frame + i << ": " << a[c][i] << " vs reference " << b[c][i];
            }
        }
        frame += len;
    }
}

TEST(EngineExactness, StereoMatchesTheReferenceBitForBit) {
    for (Isa isa : roads()) {
        for (uint32_t seed = 1; seed <= 6; ++seed) run_case(48000.0f, 2, seed, 400, isa);
        run_case(44100.0f, 2, 11, 400, isa);
        run_case(96000.0f, 2, 12, 400, isa);
    }
}

TEST(EngineExactness, MonoMatchesTheReferenceBitForBit) {
    for (Isa isa : roads()) {
        for (uint32_t seed = 21; seed <= 23; ++seed) run_case(48000.0f, 1, seed, 400, isa);
        run_case(22050.0f, 1, 24, 300, isa);
    }
}

TEST(EngineExactness, WildSamplesMatchTheReferenceBitForBit) {
    for (Isa isa : roads()) {
        for (uint32_t seed = 41; seed <= 43; ++seed) run_case(48000.0f, 2, seed, 300, isa, true);
        run_case(48000.0f, 1, 44, 300, isa, true);
    }
}

TEST(EngineExactness, ExtraChannelsMatchTheReferenceBitForBit) {
    for (Isa isa : roads()) run_case(48000.0f, 3, 31, 200, isa);
}

// The road is the processor's best unless a test picks one it runs.
TEST(EngineExactness, TheRoadIsTheBestTheProcessorRuns) {
    Engine e(48000.0f);
    EXPECT_EQ(e.isa(), best_isa());
    EXPECT_TRUE(e.use_isa(Isa::Sse2));
    EXPECT_EQ(e.isa(), Isa::Sse2);
    EXPECT_EQ(e.use_isa(Isa::Avx2), isa_available(Isa::Avx2));
    EXPECT_EQ(e.isa(), isa_available(Isa::Avx2) ? Isa::Avx2 : Isa::Sse2);
}

// The quantiser alone, over the corners of its settings and inputs, against
// the reference crush.
TEST(EngineExactness, CrushMatchesTheReferenceBitForBit) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    const float gammas[] = {0.1f, 0.3f, 1.0f, 1.0000001f, 2.5f, 10.0f, 100.0f, NAN};
    const float bits[] = {0.5f, 1.0f, 1.5f, 3.25f, 4.0f, 7.999f, 12.0f, 16.0f, 17.0f, NAN};
    const float smooth[] = {-1.0f, 0.0f, 0.2f, 0.25f, 0.5f, 0.75f, 1e-7f, 0.9999f, 1.0f, NAN};
    const float specials[] = {0.0f, -0.0f, NAN, INFINITY, -INFINITY, 1e-30f, -1e-30f, 1.0f, -1.0f, 0.05f, 0.5f};
    const float drives[] = {1.0f, 0.0f, -1.0f, NAN, INFINITY, 200.0f, 1e-7f, 3.7f};
    for (float g : gammas) {
        for (float b : bits) {
            for (float s : smooth) {
                for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{7}}) {
                    const CrusherSettings cs = CrusherSettings::make(g, b, s, mode);
                    const reference::Crush rc = reference::Crush::make(g, b, s, mode);
                    std::vector<float> x;
                    std::vector<float> d;
                    for (float sp : specials) {
                        for (float dr : drives) {
                            x.push_back(sp);
                            d.push_back(dr);
                        }
                    }
                    for (int k = 0; k < 200; ++k) {
                        x.push_back(u(rng) * (k % 3 == 0 ? 0.04f : 1.0f));
                        d.push_back(drives[k % 8]);
                    }
                    for (Isa isa : roads()) {
                        std::vector<float> y(x.size());
                        cs.crush_block(x.data(), d.data(), y.data(), x.size(), isa);
                        for (size_t i = 0; i < x.size(); ++i) {
                            const float want = rc.crush(x[i], d[i]);
                            ASSERT_TRUE(same_bits(y[i], want))
                                << name(isa) << " gamma " << g << " bits " << b << " smoothing " << s << " mode "
                                << int(mode) << " x " << x[i] << " drive " << d[i] << ": " << y[i] << " vs " << want;
                            ASSERT_TRUE(same_bits(cs.crush(x[i], d[i]), want));
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
