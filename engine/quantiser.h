// The crusher itself: CrusherSettings holds what a band's Gamma, Bit Depth,
// Smoothing and Crush Mode make of the quantiser, and crush() turns a sample
// into its crushed value. The band display builds its own settings and calls
// crush() on the main thread; the engine rebuilds a band's settings per block
// and crushes whole pieces in lanes (crush_padded, or its AVX2 form), which
// give crush()'s bits.
//
//   auto s = CrusherSettings::make(std::pow(10.0f, gamma), bits, smoothing, mode);
//   float y = s.crush(x, drive);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/isa.h"

// Values of CrusherSettings::mode; any value other than Symmetric is Asymmetric.
struct CrushMode {
    static constexpr uint8_t Asymmetric = 0;
    static constexpr uint8_t Symmetric = 1;
};

// Remembered results of power::pow(m, exponent) for one exponent, keyed by the
// bits of m. At full hardness the quantised levels are a small set of values,
// so a band keeps one of these for its inverse gamma curve; a hit returns
// exactly what the power would. Plain data, no allocation.
struct PowCache {
    static constexpr size_t SIZE = 1024;  // a power of two
    static constexpr uint32_t EMPTY = 0xFFFFFFFFu;  // a NaN: never a key

    float exponent = 0.0f;
    uint32_t key[SIZE];
    float value[SIZE];

    PowCache() { clear(0.0f); }
    void clear(float e);
    // v[i] := power::pow(v[i], e) for i < n, for finite v[i] >= 0.
    void apply(float* v, float e, size_t n);
    // apply() eight at a time, the slots read by gathers (the processor must
    // run AVX2). The same results, and the same entries left behind.
    ENGINE_AVX2 void apply_avx2(float* v, float e, size_t n);

private:
    // power::pow(x, e) through the cache, e its exponent: what apply() does
    // for each sample, in groups, and for the samples after the last group.
    float pow(float x, float e);
};

struct CrusherSettings {
    float gamma = 1.0f;           // 0.1 .. 10
    float inverse_gamma = 1.0f;   // 1 / gamma
    float lower_count = 15.0f;    // 2^floor(bits) - 1 levels
    float upper_count = 15.0f;    // 2^ceil(bits) - 1 levels
    float fraction = 0.0f;        // bits - floor(bits): blend towards the upper grid
    float hardness = 1.0f;        // 1 - smoothing: 1 rounds, 0 leaves the signal alone
    uint8_t mode = CrushMode::Asymmetric;

    // gamma linear (10 to the Gamma parameter), bits 1..16 (clamped; fractions
    // blend two grids), smoothing 0..1 (clamped). A NaN bit depth gives no
    // levels at all, which crushes everything to silence.
    static CrusherSettings make(float gamma, float bits, float smoothing, uint8_t mode);

    // [any thread] pure, no allocation. The sign of x is kept; 0 and NaN give 0;
    // the drive scales into the grid and is divided out again. One sample at a
    // time, step by step: the plain statement of the block forms below.
    float crush(float x, float drive) const;

    // [audio-thread] no allocation, no lock. y[i] = crush(x[i], drive[i]) for
    // i < n, bit for bit, on either road (the processor must run it); y may
    // alias x.
    void crush_block(const float* x, const float* drive, float* y, size_t n, Isa isa = Isa::Sse2) const;

    // [audio-thread] crush_block for n <= PADDED_MAX samples in arrays that are
    // readable (x, drive) and writable (y) up to n rounded up to 4 (to 8 on the
    // AVX2 road); what lands in y past n is unspecified. Saves the copies
    // crush_block makes. With a cache, the inverse gamma curve at full
    // hardness goes through it.
    static constexpr size_t PADDED_MAX = 64;
    ENGINE_SSE2 void crush_padded(const float* x, const float* drive, float* y, size_t n,
                                  PowCache* cache = nullptr) const;
    ENGINE_AVX2 void crush_padded_avx2(const float* x, const float* drive, float* y, size_t n,
                                       PowCache* cache = nullptr) const;
};
