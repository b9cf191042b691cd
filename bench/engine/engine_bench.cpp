// Engine throughput at 48 kHz stereo in 512-frame host blocks. Prints, per case,
// ns per sample per channel (ns_per_sample_ch) and the realtime factor (audio
// seconds per CPU second, x_realtime). Goals on one core: defaults >= 1000x,
// all bands crushing with powers and fractional grids >= 300x.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace {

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
std::vector<float> make_signal(size_t frames, uint32_t seed, float f0) {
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
std::array<float, PARAM_COUNT> default_values() {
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
std::array<float, PARAM_COUNT> heavy_values() {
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

void run(benchmark::State& state, Load load) {
    FlushDenormals ftz;
    auto engine = std::make_unique<Engine>(kRate);
    const auto base = load == Load::Defaults ? default_values() : heavy_values();
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) engine->set_param(i, base[i]);
    engine->reset();

    const size_t total = kFrames * 64;
    const std::vector<float> in_l = make_signal(total, 1, 110.0f);
    const std::vector<float> in_r = make_signal(total, 2, 137.0f);
    std::vector<float> l(kFrames), r(kFrames);
    const std::span<float> spans[kChannels] = {l, r};

    size_t at = 0;
    uint64_t block = 0;
    for (auto _ : state) {
        std::copy_n(in_l.begin() + at, kFrames, l.begin());
        std::copy_n(in_r.begin() + at, kFrames, r.begin());
        at = (at + kFrames) % total;
        if (load == Load::Moving) {
            // Every parameter moves, every block: sweeps through its range.
            const float ph = static_cast<float>(block % 97) / 96.0f;
            for (int b = 0; b < 3; ++b) {
                const uint32_t o = 11 * b;
                engine->set_param(o + 0, -12.0f + 24.0f * ph);
                engine->set_param(o + 1, (block / 7 + b) % 2);
                engine->set_param(o + 2, -1.0f + 2.0f * ph);
                engine->set_param(o + 3, 1.0f + 15.0f * ph);
                engine->set_param(o + 4, 100.0f * ph);
                engine->set_param(o + 5, (block / 5 + b) % 2);
                engine->set_param(o + 6, 100.0f * (1.0f - ph));
                engine->set_param(o + 7, -24.0f + 30.0f * ph);
                engine->set_param(o + 8, (block / 11 + b) % 3 != 0);
                engine->set_param(o + 9, (block / 3 + b) % 2);
                engine->set_param(o + 10, 1.0f + 4999.0f * ph);
            }
            engine->set_param(33, 40.0f + 960.0f * ph);
            engine->set_param(34, 500.0f + 11500.0f * (1.0f - ph));
            engine->set_param(35, static_cast<float>(block % 3));
            engine->set_param(36, 100.0f * ph);
            engine->set_param(37, static_cast<float>((block / 13) % 4));
            ++block;
        }
        engine->process(std::span<const std::span<float>>(spans, kChannels));
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter(frames * kChannels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

// One dependent integer add per iteration: about one core clock cycle, to read the
// figures above in cycles on a machine whose speed varies with its load.
void reference_cycle(benchmark::State& state) {
    long x = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) asm volatile("add $1, %0" : "+r"(x));
    }
    state.counters["ns_per_cycle"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(reference_cycle);
BENCHMARK_CAPTURE(run, a_defaults, Load::Defaults);
BENCHMARK_CAPTURE(run, b_three_bands_gamma_fractional_range, Load::Heavy);
BENCHMARK_CAPTURE(run, c_every_parameter_every_block, Load::Moving);

BENCHMARK_MAIN();
