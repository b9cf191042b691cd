// One band's crusher for one or two channels: a fixed drive (Gain) or an
// automatic one from a Peak envelope or a Range tracker, the quantiser, and the
// band's dry/wet Mix. The Engine writes targets and mode bytes directly, calls
// update_block at every control-block boundary and process_* on each piece of
// at most 32 samples.
//
//   Band b{fs};  b.gain.target = ...;  b.update_block();  b.process_stereo(l, r, pos);
#pragma once

#include <cstdint>
#include <span>

#include "engine/detector.h"
#include "engine/quantiser.h"
#include "engine/smoother.h"


struct StereoMode {
    static constexpr uint8_t Mono = 0;
    static constexpr uint8_t Separate = 1;
    static constexpr uint8_t Linked = 2;
};

struct DetectMode {
    static constexpr uint8_t Peak = 0;
    static constexpr uint8_t Range = 1;
};

struct Band {
    Detector detector_a;  // left channel; the shared one in Mono, Linked and on the mono road
    Detector detector_b;  // right channel, Separate mode only
    Ramp gain_ramp{1.0f, 0.0f};
    Ramp mix_ramp{1.0f, 0.0f};
    float sample_rate = 0.0f;
    Smoother gain;            // linear drive
    Smoother gamma_exponent;  // gamma = 10^exponent
    Smoother bit_depth;
    Smoother smoothing;       // 0..1
    Smoother mix;             // 0..1
    float decay_target = 0.115f;   // seconds
    float decay_applied = 0.115f;  // NaN forces the next block to recompute
    CrusherSettings settings;
    PowCache inverse_gamma_cache;  // the settings' inverse gamma curve, at full hardness
    // What settings were last made from (exponent, bit depth, smoothing as bits;
    // the mode), so a block whose values did not move reuses them.
    uint32_t settings_from[3] = {0, 0, 0};
    uint8_t settings_mode = 0;
    bool settings_made = false;
    // 10^exponent for the exponent last raised (its bits), so a block that only
    // moves the bit depth or the smoothing does not take it again.
    float gamma_power = 1.0f;
    uint8_t stereo_mode = StereoMode::Linked;
    uint8_t auto_gain = 0;
    uint8_t crush_mode = CrushMode::Asymmetric;
    uint8_t detect = DetectMode::Range;

    // [main-thread]
    explicit Band(float sample_rate);

    // [audio-thread] no allocation, no lock. Steps the smoothers and rebuilds the
    // settings, ramps and release coefficients.
    void update_block();

    // [audio-thread] no allocation, no lock.
    void reset();

    // [audio-thread] no allocation, no lock. In place; pos is the block position
    // before the first sample, and pos + samples must not pass CONTROL_BLOCK.
    void process_mono(std::span<float> x, uint64_t pos);
    // Processes the first min(left, right) pairs.
    void process_stereo(std::span<float> left, std::span<float> right, uint64_t pos);

    // [audio-thread] no allocation, no lock. One piece of n samples (at most
    // CONTROL_BLOCK - pos) through several bands at once, band b from in[b] into
    // out[b] (in place when they are the same). The result equals each band's
    // process_mono or process_stereo on its own.
    static void process_mono(std::span<Band> bands, const float* const* in, float* const* out, size_t n,
                             uint64_t pos);
    static void process_stereo(std::span<Band> bands, const float* const* in_left, const float* const* in_right,
                               float* const* out_left, float* const* out_right, size_t n, uint64_t pos);
};
