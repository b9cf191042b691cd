// The benchmark's test signal and parameter sets, shared by engine_bench
// (Google Benchmark, native) and engine_timing (plain timing, also under Wine).
#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine.h"

namespace loads {

constexpr double kPi = 3.14159265358979323846;
constexpr float kRate = 48000.0f;
constexpr size_t kFrames = 512;
constexpr size_t kChannels = 2;

// The processing road runs the engine with flush-to-zero and denormals-are-zero.
struct FlushDenormals {
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

// A music-like test signal: a few partials plus a little noise, different per channel.
inline std::vector<float> make_signal(size_t frames, uint32_t seed, float f0) {
    std::vector<float> s(frames);
    uint32_t state = seed;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        const double t = static_cast<double>(i) / kRate;
        s[i] = static_cast<float>(0.4 * std::sin(2 * kPi * f0 * t) + 0.2 * std::sin(2 * kPi * 3.7 * f0 * t) +
                                  0.1 * std::sin(2 * kPi * 31.0 * f0 * t)) +
               0.05f * noise;
    }
    return s;
}

// Defaults of the parameter table, in index order.
inline std::array<float, PARAM_COUNT> default_values() {
    std::array<float, PARAM_COUNT> v{};
    const float decay[3] = {300.0f, 115.0f, 40.0f};
    for (int b = 0; b < 3; ++b) {
        float* p = &v[11 * b];
        p[0] = 0.0f;    // Gain dB (0..20)
        p[1] = 1.0f;    // Auto Gain
        p[2] = 0.0f;    // Gamma
        p[3] = 4.0f;    // Bit Depth
        p[4] = 0.0f;    // Smoothing %
        p[5] = 0.0f;    // Crush Mode
        p[6] = 100.0f;  // Mix %
        p[7] = 0.0f;    // Level dB
        p[8] = b == 0 ? 0.0f : 1.0f;  // On
        p[9] = 1.0f;    // Detect: Range
        p[10] = decay[b];
    }
    v[33] = 200.0f;
    v[34] = 2500.0f;
    v[35] = 2.0f;
    v[36] = 100.0f;
    v[37] = 0.0f;
    return v;
}

// All three bands on, Gamma away from 0, fractional bit depths, Range detectors;
// everything else at its default.
inline std::array<float, PARAM_COUNT> heavy_values() {
    auto v = default_values();
    const float gamma[3] = {0.3f, -0.4f, 0.55f};
    const float bits[3] = {3.5f, 5.25f, 7.75f};
    for (int b = 0; b < 3; ++b) {
        float* p = &v[11 * b];
        p[2] = gamma[b];
        p[3] = bits[b];
        p[8] = 1.0f;  // On
        p[9] = 1.0f;  // Range
    }
    return v;
}

enum class Load { Defaults, Heavy, Moving };

// Every parameter moves, every block: sweeps through its range.
inline void move_all(Engine& engine, uint64_t block) {
    const float ph = static_cast<float>(block % 97) / 96.0f;
    for (uint32_t b = 0; b < 3; ++b) {
        const uint32_t o = 11 * b;
        engine.set_param(o + 0, -12.0f + 24.0f * ph);
        engine.set_param(o + 1, static_cast<float>((block / 7 + b) % 2));
        engine.set_param(o + 2, -1.0f + 2.0f * ph);
        engine.set_param(o + 3, 1.0f + 15.0f * ph);
        engine.set_param(o + 4, 100.0f * ph);
        engine.set_param(o + 5, static_cast<float>((block / 5 + b) % 2));
        engine.set_param(o + 6, 100.0f * (1.0f - ph));
        engine.set_param(o + 7, -24.0f + 30.0f * ph);
        engine.set_param(o + 8, (block / 11 + b) % 3 != 0);
        engine.set_param(o + 9, static_cast<float>((block / 3 + b) % 2));
        engine.set_param(o + 10, 1.0f + 4999.0f * ph);
    }
    engine.set_param(33, 40.0f + 960.0f * ph);
    engine.set_param(34, 500.0f + 11500.0f * (1.0f - ph));
    engine.set_param(35, static_cast<float>(block % 3));
    engine.set_param(36, 100.0f * ph);
    engine.set_param(37, static_cast<float>((block / 13) % 4));
}

// One engine, its parameters and 64 host blocks of input, fed round and round.
struct Rig {
    Load load;
    Engine engine{kRate};
    std::vector<float> in_l = make_signal(kFrames * 64, 1, 110.0f);
    std::vector<float> in_r = make_signal(kFrames * 64, 2, 137.0f);
    std::vector<float> l = std::vector<float>(kFrames);
    std::vector<float> r = std::vector<float>(kFrames);
    size_t at = 0;
    uint64_t block = 0;

    explicit Rig(Load which) : load(which) {
        const auto base = load == Load::Defaults ? default_values() : heavy_values();
        for (uint32_t i = 0; i < PARAM_COUNT; ++i) engine.set_param(i, base[i]);
        engine.reset();
    }

    // One host block of kFrames stereo frames.
    void process() {
        std::copy_n(in_l.begin() + static_cast<std::ptrdiff_t>(at), kFrames, l.begin());
        std::copy_n(in_r.begin() + static_cast<std::ptrdiff_t>(at), kFrames, r.begin());
        at = (at + kFrames) % in_l.size();
        if (load == Load::Moving) move_all(engine, block++);
        const std::span<float> spans[kChannels] = {l, r};
        engine.process(std::span<const std::span<float>>(spans, kChannels));
    }
};

}  // namespace loads
