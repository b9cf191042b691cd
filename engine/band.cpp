#include "engine/band.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "engine/band_pass.h"
#include "engine/numeric.h"
#include "engine/simd.h"

// A piece runs in passes. The detectors walk the samples one by one, side by
// side in the lanes of a vector (DetectorBank), and keep per sample only what
// their recurrence gives. Everything that depends on a sample alone (drives,
// centres, the quantiser, the Mix) then runs four samples at a time. Every lane
// computes what the rules say for its own detector or sample, so none of this
// changes a result.

namespace {

using simd::f4;

float release_for(float seconds, float sample_rate) {
    return std::pow(0.1f, 1.0f / numeric::max(sample_rate * seconds, 1.0f));
}

// A tracker bound moves out to v, and is re-seeded by v once it is NaN.
inline float widen_high(float v, float bound) { return ((v > bound) | (bound != bound)) ? v : bound; }
inline float widen_low(float v, float bound) { return ((v < bound) | (bound != bound)) ? v : bound; }

// An envelope that overflowed would hold the band at its weakest drive forever.
void recover(Detector& d) {
    if (!std::isfinite(d.envelope)) d.envelope = 0.0f;
}

// 1 / max(level, 0.005), a NaN level giving 0.005.
inline f4 drive_of(f4 level) { return 1.0f / simd::greater_of(level, simd::splat(0.005f)); }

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
        settings = CrusherSettings::make(std::pow(10.0f, gamma_exponent.current), bit_depth.current,
                                         smoothing.current, crush_mode);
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

BandPass::BandPass(std::span<Band> bands, const float* const* in_left, const float* const* in_right, size_t n,
                   uint64_t pos, bool padded)
    : bands_(bands), in_left_(in_left), in_right_(in_right), n_(n), lanes_((n + 3) & ~size_t{3}), pos_(pos),
      padded_(padded) {
    for (size_t k = 0; k < bands_.size(); ++k) plan(k);
    bank_.begin();
}

// Which detectors walk on which inputs, and where their results go.
void BandPass::plan(size_t k) {
    Band& band = bands_[k];
    Work& w = work_[k];
    recover(band.detector_a);
    recover(band.detector_b);
    w.kind = band.auto_gain == 0 ? Fixed : (band.detect == DetectMode::Peak ? Peak : Range);
    const bool stereo = in_right_ != nullptr;
    const float* l = in_left_[k];
    const float* r = stereo ? in_right_[k] : l;
    std::fill(w.a_out + n_, w.a_out + lanes_, 0.0f);  // spare lanes
    std::fill(w.a_out + N + n_, w.a_out + N + lanes_, 0.0f);
    std::fill(w.b_out + n_, w.b_out + lanes_, 0.0f);
    std::fill(w.b_out + N + n_, w.b_out + N + lanes_, 0.0f);

    const auto add = [&](Detector& d, const float* a, const float* b, bool mean, float* out) {
        if (w.kind == Range) bank_.add_range(d, a, b, mean, out, out + N);
        if (w.kind == Peak) bank_.add_peak(d, a, b, mean, out);
    };
    // The wet part is the crush of the channels' mean in Mono mode; the mono
    // road has only the one channel whatever the mode.
    w.mono_wet = !stereo || band.stereo_mode == StereoMode::Mono;
    if (!stereo) {
        add(band.detector_a, l, l, false, w.a_out);
    } else if (band.stereo_mode == StereoMode::Mono) {
        add(band.detector_a, l, r, true, w.a_out);
    } else if (w.kind == Fixed) {
        // Without auto gain Linked crushes like Separate; no detector walks.
    } else if (band.stereo_mode == StereoMode::Separate) {
        add(band.detector_a, l, l, false, w.a_out);
        add(band.detector_b, r, r, false, w.b_out);
    } else if (w.kind == Peak) {
        add(band.detector_a, l, r, true, w.a_out);  // Linked: the envelope of the mean
    } else {
        add(band.detector_a, l, r, false, w.a_out);  // Linked: one tracker fed by both
    }
}

void BandPass::walk() {
    for (size_t i = 0; i < n_; ++i) bank_.step(i);
}

void BandPass::load(Stream& s, const float* samples) const {
    if (padded_) {
        s.x = samples;
        return;
    }
    std::copy_n(samples, n_, s.own_x);
    std::fill(s.own_x + n_, s.own_x + lanes_, 0.0f);
    s.x = s.own_x;
}

// The quantiser's inputs and drives from the detector results.
void BandPass::drives(const Band& band, Kind kind, const float* from, Stream& s) const {
    s.in = kind == Range ? s.own_in : s.x;
    s.drive = s.own_drive;
    s.centre = s.own_centre;
    switch (kind) {
        case Fixed: {
            const f4 start = simd::splat(band.gain_ramp.start);
            const f4 step = simd::splat(band.gain_ramp.step);
            for (size_t i = 0; i < lanes_; i += 4) {
                simd::store(s.own_drive + i, start + step * simd::load(SAMPLE_TIMES + pos_ + i));
            }
            break;
        }
        case Peak:
            for (size_t i = 0; i < lanes_; i += 4) {
                simd::store(s.own_drive + i, drive_of(simd::load(from + i)));
            }
            break;
        case Range:
            for (size_t i = 0; i < lanes_; i += 4) {
                const f4 h = simd::load(from + i);
                const f4 l = simd::load(from + N + i);
                const f4 c = (h + l) / 2.0f;
                simd::store(s.own_centre + i, c);
                simd::store(s.own_in + i, simd::load(s.x + i) - c);
                simd::store(s.own_drive + i, drive_of((h - l) / 2.0f));
            }
            break;
    }
}

// The drives (and centres) of another stream that has the same ones: the same
// detector results, or the same gain ramp.
void BandPass::drives_like(Kind kind, const Stream& like, Stream& s) const {
    s.in = s.x;
    s.drive = like.drive;
    s.centre = like.centre;
    if (kind == Range) {
        for (size_t i = 0; i < lanes_; i += 4) {
            simd::store(s.own_in + i, simd::load(s.x + i) - simd::load(s.centre + i));
        }
        s.in = s.own_in;
    }
}

void BandPass::crush(Band& band, Kind kind, Stream& s) const {
    band.settings.crush_padded(s.in, s.drive, s.wet, n_, &band.inverse_gamma_cache);
    if (kind == Range) {
        for (size_t i = 0; i < lanes_; i += 4) {
            simd::store(s.wet + i, simd::load(s.wet + i) + simd::load(s.centre + i));
        }
    }
}

// dry (1 - m) + wet m, written over the first n samples of out.
void BandPass::mix_into(const Band& band, const float* dry, const float* wet, float* out) const {
    const f4 start = simd::splat(band.mix_ramp.start);
    const f4 step = simd::splat(band.mix_ramp.step);
    simd::write_lanes(out, n_, [&](size_t i) {
        const f4 m = start + step * simd::load(SAMPLE_TIMES + pos_ + i);
        return simd::load(dry + i) * (1.0f - m) + simd::load(wet + i) * m;
    });
}

void BandPass::finish(float* const* out_left, float* const* out_right, const bool* wet_unused) {
    bank_.end(n_);
    const bool stereo = in_right_ != nullptr;
    for (size_t k = 0; k < bands_.size(); ++k) {
        if (wet_unused != nullptr && wet_unused[k]) continue;
        Band& band = bands_[k];
        Work& w = work_[k];
        load(w.a, in_left_[k]);
        if (stereo) load(w.b, in_right_[k]);
        if (w.mono_wet) {
            Stream* s = &w.a;
            if (stereo) {
                s = &w.m;
                for (size_t i = 0; i < lanes_; i += 4) {
                    simd::store(w.m.own_x + i, (simd::load(w.a.x + i) + simd::load(w.b.x + i)) * 0.5f);
                }
                w.m.x = w.m.own_x;
            }
            drives(band, w.kind, w.a_out, *s);
            crush(band, w.kind, *s);
            mix_into(band, w.a.x, s->wet, out_left[k]);
            if (stereo) mix_into(band, w.b.x, s->wet, out_right[k]);
            continue;
        }
        drives(band, w.kind, w.a_out, w.a);
        if (band.stereo_mode == StereoMode::Separate && w.kind != Fixed) {
            drives(band, w.kind, w.b_out, w.b);
        } else {
            drives_like(w.kind, w.a, w.b);  // one detector, or one gain ramp, for both
        }
        crush(band, w.kind, w.a);
        crush(band, w.kind, w.b);
        mix_into(band, w.a.x, w.a.wet, out_left[k]);
        mix_into(band, w.b.x, w.b.wet, out_right[k]);
    }
}

namespace {

void run_passes(std::span<Band> bands, const float* const* in_left, const float* const* in_right,
                float* const* out_left, float* const* out_right, size_t n, uint64_t pos) {
    n = std::min<size_t>(n, CONTROL_BLOCK);
    for (size_t at = 0; at < bands.size(); at += BandPass::MAX_BANDS) {
        const size_t k = std::min(BandPass::MAX_BANDS, bands.size() - at);
        const bool stereo = in_right != nullptr;
        BandPass pass(bands.subspan(at, k), in_left + at, stereo ? in_right + at : nullptr, n, pos);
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
