#include "engine/band.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "engine/band_pass.h"
#include "engine/numeric.h"
#include "engine/power.h"

namespace {

float release_for(float seconds, float sample_rate) {
    return std::pow(0.1f, 1.0f / numeric::max(sample_rate * seconds, 1.0f));
}

// A tracker bound moves out to v, and is re-seeded by v once it is NaN.
inline float widen_high(float v, float bound) { return ((v > bound) | (bound != bound)) ? v : bound; }
inline float widen_low(float v, float bound) { return ((v < bound) | (bound != bound)) ? v : bound; }

}  // namespace

float Detector::peak_drive(float v) {
    const float a = std::fabs(v);
    if (envelope < a) {
        envelope = (1.0f - attack) * a + attack * envelope;
    } else {
        envelope = release * envelope;
    }
    return 1.0f / numeric::max(envelope, 0.005f);
}

void Detector::range_decay_bounds(float& high, float& low) const {
    const float mid = (range_high + range_low) / 2.0f;
    high = (range_high - mid) * range_decay + mid;
    low = (range_low - mid) * range_decay + mid;
}

void Detector::range_track(float v) {
    float high;
    float low;
    range_decay_bounds(high, low);
    range_high = widen_high(v, high);
    range_low = widen_low(v, low);
}

float Detector::range_drive() const { return 1.0f / numeric::max((range_high - range_low) / 2.0f, 0.005f); }

Band::Band(float fs) : sample_rate(fs) {
    const float attack = std::exp(-1.0f / numeric::max(0.0005f * fs, 1.17549435e-38f));
    const float release = release_for(0.115f, fs);
    for (Detector* d : {&detector_a, &detector_b}) {
        d->attack = attack;
        d->release = release;
        d->range_decay = release;
    }
    const float c = smoother_coefficient(fs);
    gain = Smoother{1.0f, 1.0f, c};
    gamma_exponent = Smoother{0.0f, 0.0f, c};
    bit_depth = Smoother{4.0f, 4.0f, c};
    smoothing = Smoother{0.0f, 0.0f, c};
    mix = Smoother{1.0f, 1.0f, c};
}

void Band::update_block() {
    gamma_exponent.step();
    bit_depth.step();
    smoothing.step();
    // make() is a pure function of these, so equal bits give equal settings.
    const uint32_t from[3] = {std::bit_cast<uint32_t>(gamma_exponent.current),
                              std::bit_cast<uint32_t>(bit_depth.current), std::bit_cast<uint32_t>(smoothing.current)};
    if (!settings_made || from[0] != settings_from[0] || from[1] != settings_from[1] ||
        from[2] != settings_from[2] || crush_mode != settings_mode) {
        if (!settings_made || from[0] != settings_from[0]) gamma_power = power::decimal(gamma_exponent.current);
        settings = CrusherSettings::make(gamma_power, bit_depth.current, smoothing.current, crush_mode);
        std::copy_n(from, 3, settings_from);
        settings_mode = crush_mode;
        settings_made = true;
    }
    gain_ramp = Ramp::across(gain);
    mix_ramp = Ramp::across(mix);
    if (decay_target != decay_applied) {
        const float r = release_for(decay_target, sample_rate);
        for (Detector* d : {&detector_a, &detector_b}) {
            d->release = r;
            d->range_decay = r;
        }
        decay_applied = decay_target;
    }
}

void Band::reset() {
    for (Smoother* s : {&gain, &gamma_exponent, &bit_depth, &smoothing, &mix}) s->snap();
    for (Detector* d : {&detector_a, &detector_b}) {
        d->envelope = 0.0f;
        d->range_high = 0.0f;
        d->range_low = 0.0f;
    }
    decay_applied = NAN;
}

namespace {

void run_passes(std::span<Band> bands, const float* const* in_left, const float* const* in_right,
                float* const* out_left, float* const* out_right, size_t n, uint64_t pos) {
    n = std::min<size_t>(n, CONTROL_BLOCK);
    using Pass = BandPass<simd::f4>;
    for (size_t at = 0; at < bands.size(); at += Pass::MAX_BANDS) {
        const size_t k = std::min(Pass::MAX_BANDS, bands.size() - at);
        const bool stereo = in_right != nullptr;
        Pass pass(bands.subspan(at, k), in_left + at, stereo ? in_right + at : nullptr, n, pos);
        pass.walk();
        pass.finish(out_left + at, stereo ? out_right + at : nullptr);
    }
}

}  // namespace

void Band::process_mono(std::span<Band> bands, const float* const* in, float* const* out, size_t n,
                        uint64_t pos) {
    run_passes(bands, in, nullptr, out, nullptr, n, pos);
}

void Band::process_stereo(std::span<Band> bands, const float* const* in_left, const float* const* in_right,
                          float* const* out_left, float* const* out_right, size_t n, uint64_t pos) {
    run_passes(bands, in_left, in_right, out_left, out_right, n, pos);
}

void Band::process_mono(std::span<float> x, uint64_t pos) {
    float* const channel[1] = {x.data()};
    process_mono(std::span<Band>(this, 1), channel, channel, x.size(), pos);
}

void Band::process_stereo(std::span<float> left, std::span<float> right, uint64_t pos) {
    float* const l[1] = {left.data()};
    float* const r[1] = {right.data()};
    process_stereo(std::span<Band>(this, 1), l, r, l, r, std::min(left.size(), right.size()), pos);
}
