#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t BAND_SLOTS = 11;
constexpr uint32_t BAND_PARAMS = 3 * BAND_SLOTS;

enum Slot : uint32_t {
    Gain, AutoGain, Gamma, BitDepth, Smoothing, CrushModeSlot, Mix, Level, On, Detect, Decay
};
enum Global : uint32_t { LowXover = 33, HighXover, Stereo, GlobalMix, Solo };

constexpr float DECAY_DEFAULTS[3] = {0.3f, 0.115f, 0.04f};

inline float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

inline uint8_t stereo_mode_of(float x) {
    const int32_t r = numeric::round_to_i32(x);
    if (r == 0) return StereoMode::Mono;
    if (r == 1) return StereoMode::Separate;
    return StereoMode::Linked;
}

}  // namespace

Engine::Engine(float fs)
    : bands_{Band(fs), Band(fs), Band(fs)},
      crossovers_{Crossover(200.0f, 2500.0f, fs), Crossover(200.0f, 2500.0f, fs)} {
    const float c = smoother_coefficient(fs);
    for (size_t b = 0; b < 3; ++b) {
        Band& band = bands_[b];
        band.gain.target = 1.0f;
        band.bit_depth.target = 4.0f;
        band.mix.target = 1.0f;
        band.auto_gain = 1;
        band.crush_mode = CrushMode::Asymmetric;
        band.detect = DetectMode::Range;
        band.stereo_mode = StereoMode::Linked;
        band.decay_target = DECAY_DEFAULTS[b];

        const float on = b == 0 ? 0.0f : 1.0f;
        outputs_[b].level = Smoother{1.0f, 1.0f, c};
        outputs_[b].on = Smoother{on, on, c};
        outputs_[b].solo = Smoother{1.0f, 1.0f, c};
    }
    low_xover_ = Smoother{200.0f, 200.0f, c};
    high_xover_ = Smoother{2500.0f, 2500.0f, c};
    mix_ = Smoother{1.0f, 1.0f, c};
}

void Engine::set_param(uint32_t index, float x) {
    if (index < BAND_PARAMS) {
        Band& b = bands_[index / BAND_SLOTS];
        BandOutput& o = outputs_[index / BAND_SLOTS];
        switch (index % BAND_SLOTS) {
            case Gain: b.gain.target = db_to_gain(x); break;
            case AutoGain: b.auto_gain = x >= 0.5f; break;
            case Gamma: b.gamma_exponent.target = x; break;
            case BitDepth: b.bit_depth.target = x; break;
            case Smoothing: b.smoothing.target = x * 0.01f; break;
            case CrushModeSlot: b.crush_mode = x >= 0.5f ? CrushMode::Symmetric : CrushMode::Asymmetric; break;
            case Mix: b.mix.target = x * 0.01f; break;
            case Level: o.level.target = db_to_gain(x); break;
            case On: o.on.target = x >= 0.5f ? 1.0f : 0.0f; break;
            case Detect: b.detect = x >= 0.5f ? DetectMode::Range : DetectMode::Peak; break;
            case Decay: b.decay_target = x * 0.001f; break;
        }
        return;
    }
    switch (index) {
        case LowXover: low_xover_.target = x; break;
        case HighXover: high_xover_.target = x; break;
        case Stereo: {
            const uint8_t mode = stereo_mode_of(x);
            for (Band& b : bands_) b.stereo_mode = mode;
            break;
        }
        case GlobalMix: mix_.target = x * 0.01f; break;
        case Solo: {
            const float r = std::round(x);
            solo_active_ = 1.0f <= r && r <= 3.0f;
            solo_band_ = numeric::to_u64(r) - 1;  // wraps below Low
            break;
        }
        default: break;  // not a parameter
    }
}

void Engine::process(std::span<const std::span<float>> channels) {
    if (channels.empty()) return;
    size_t length = channels[0].size();
    for (const std::span<float>& c : channels) length = std::min(length, c.size());
    if (length == 0) return;

    const size_t used = channels.size() == 1 ? 1 : 2;
    float* const out[2] = {channels[0].data(), used == 2 ? channels[1].data() : nullptr};
    size_t done = 0;
    while (done < length) {
        if (block_position_ == CONTROL_BLOCK) block_update();
        const size_t n = std::min<size_t>(length - done, CONTROL_BLOCK - block_position_);
        run_piece(out, used, done, n);
        block_position_ += n;
        done += n;
    }
}

void Engine::block_update() {
    const float old_low = low_xover_.current;
    const float old_high = high_xover_.current;
    low_xover_.step();
    high_xover_.step();
    if (low_xover_.current != old_low || high_xover_.current != old_high) {
        for (Crossover& x : crossovers_) x.set_frequencies(low_xover_.current, high_xover_.current);
    }
    for (Band& b : bands_) b.update_block();
    for (size_t b = 0; b < 3; ++b) {
        BandOutput& o = outputs_[b];
        o.level_ramp = Ramp::across(o.level);
        o.on_ramp = Ramp::across(o.on);
        o.solo.target = (!solo_active_ || solo_band_ == b) ? 1.0f : 0.0f;
        o.solo_ramp = Ramp::across(o.solo);
    }
    mix_ramp_ = Ramp::across(mix_);
    block_position_ = 0;
}

void Engine::run_piece(float* const* out, size_t channels, size_t offset, size_t n) {
    const uint64_t pos = block_position_;
    for (size_t c = 0; c < channels; ++c) split(c, out[c] + offset, n);
    float* const wet0[3] = {work_[Wet + DryLow0].data(), work_[Wet + DryMid0].data(), work_[Wet + DryHigh0].data()};
    float* const wet1[3] = {work_[Wet + DryLow1].data(), work_[Wet + DryMid1].data(), work_[Wet + DryHigh1].data()};
    if (channels == 1) {
        Band::process_mono(bands_, wet0, n, pos);
    } else {
        Band::process_stereo(bands_, wet0, wet1, n, pos);
    }
    for (size_t c = 0; c < channels; ++c) recombine(c, out[c] + offset, n, pos);
}

void Engine::split(size_t c, const float* in, size_t n) {
    Crossover& x = crossovers_[c];
    // A NaN or infinite input would otherwise stay in the filters for good.
    if (!x.finite()) x.clear();
    float* low = work_[DryLow0 + c].data();
    float* mid = work_[DryMid0 + c].data();
    float* high = work_[DryHigh0 + c].data();
    for (size_t i = 0; i < n; ++i) {
        const Crossover::Bands s = x.tick(in[i]);
        low[i] = s.low;
        mid[i] = s.mid;
        high[i] = s.high;
    }
    std::copy_n(low, n, work_[Wet + DryLow0 + c].data());
    std::copy_n(mid, n, work_[Wet + DryMid0 + c].data());
    std::copy_n(high, n, work_[Wet + DryHigh0 + c].data());
}

void Engine::recombine(size_t c, float* out, size_t n, uint64_t pos) {
    const float* dry[3] = {work_[DryLow0 + c].data(), work_[DryMid0 + c].data(),
                           work_[DryHigh0 + c].data()};
    const float* wet[3] = {work_[Wet + DryLow0 + c].data(), work_[Wet + DryMid0 + c].data(),
                           work_[Wet + DryHigh0 + c].data()};
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(pos + i + 1);
        float wet_terms[3];
        float dry_terms[3];
        for (size_t b = 0; b < 3; ++b) {
            const BandOutput& o = outputs_[b];
            const float solo = o.solo_ramp.at(t);
            const float band = dry[b][i] + (wet[b][i] - dry[b][i]) * o.on_ramp.at(t);
            wet_terms[b] = solo * o.level_ramp.at(t) * band;
            dry_terms[b] = solo * dry[b][i];
        }
        const float w = wet_terms[0] + wet_terms[1] + wet_terms[2];
        const float d = dry_terms[0] + dry_terms[1] + dry_terms[2];
        out[i] = d + (w - d) * mix_ramp_.at(t);
    }
}

void Engine::reset() {
    for (size_t b = 0; b < 3; ++b) {
        BandOutput& o = outputs_[b];
        const float w = (!solo_active_ || solo_band_ == b) ? 1.0f : 0.0f;
        o.solo.current = o.solo.target = w;
        o.level.snap();
        o.on.snap();
    }
    low_xover_.snap();
    high_xover_.snap();
    mix_.snap();
    for (Crossover& x : crossovers_) {
        x.set_frequencies(low_xover_.target, high_xover_.target);
        x.clear();
    }
    for (Band& b : bands_) b.reset();
    block_position_ = CONTROL_BLOCK;
}
