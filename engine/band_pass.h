// The Engine's road through up to three bands for one piece, split so that the
// detectors can walk inside the Engine's crossover loop:
//
//   BandPass<simd::f4> pass{bands, in_left, in_right, n, pos};   // plans; reads no input yet
//   pass.detectors().step(i) for i < n, once sample i of every input is there
//     (or pass.walk() once all of them are);
//   pass.finish(out_left, out_right, wet_unused);
//
// in_right and out_right are null on the mono road. The result equals each
// band's process_mono or process_stereo on its own. F is the vector of the
// per-sample passes: simd::f4, or simd::f8 inside the AVX2 road (isa.h).
//
// A piece runs in passes. The detectors walk the samples one by one, side by
// side in the lanes of a vector (DetectorBank), and keep per sample only what
// their recurrence gives. Everything that depends on a sample alone (drives,
// centres, the quantiser, the Mix) then runs a vector of samples at a time.
// Every lane computes what the rules say for its own detector or sample, so
// none of this changes a result.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/band.h"
#include "engine/detector_bank.h"
#include "engine/simd.h"
#include "engine/smoother.h"

template <class F>
class BandPass {
public:
    static constexpr size_t MAX_BANDS = 3;

    // [audio-thread] at most MAX_BANDS bands, n <= CONTROL_BLOCK - pos. With
    // padded, the inputs may be read up to n rounded up to the vector (the
    // Engine's rows are CONTROL_BLOCK long), which saves copying them.
    BandPass(std::span<Band> bands, const float* const* in_left, const float* const* in_right, size_t n,
             uint64_t pos, bool padded = false)
        : bands_(bands), in_left_(in_left), in_right_(in_right), n_(n), lanes_(simd::round_up<F>(n)), pos_(pos),
          padded_(padded) {
        for (size_t k = 0; k < bands_.size(); ++k) plan(k);
        bank_.begin();
    }
    BandPass(const BandPass&) = delete;
    BandPass& operator=(const BandPass&) = delete;

    DetectorBank& detectors() { return bank_; }
    void walk() {
        for (size_t i = 0; i < n_; ++i) bank_.step(i);
    }

    // For a caller that walks the detectors itself (the AVX2 road's wide
    // split): band k's kind of detector, where its detectors' results go, and
    // the note that they are there (finish() then leaves the bank alone).
    using Kind = DetectorKind;
    using enum DetectorKind;
    Kind kind(size_t k) const { return work_[k].kind; }
    float* detector_a_rows(size_t k) { return work_[k].a_out; }
    float* detector_b_rows(size_t k) { return work_[k].b_out; }
    void detectors_walked() { walked_ = true; }

    // Crushes and mixes every band into its outputs; a band whose wet_unused
    // flag is set gets nothing written (its detectors have walked all the same).
    void finish(float* const* out_left, float* const* out_right, const bool* wet_unused = nullptr);

private:
    static constexpr size_t N = CONTROL_BLOCK;
    static constexpr size_t W = simd::lanes<F>;

    // One stream of a band: a channel (or the channels' mean) on its way
    // through the quantiser. Lanes past the piece hold silence.
    struct Stream {
        const float* x;               // the input, or own_x
        const float* in;              // what the quantiser sees: x, or own_in
        const float* drive;           // own_drive, or another stream's
        const float* centre;          // own_centre, or another stream's
        alignas(32) float own_x[N];
        alignas(32) float own_in[N];  // Range: x - centre
        alignas(32) float own_drive[N];
        alignas(32) float own_centre[N];  // Range: added back after the crush
        alignas(32) float wet[N];
    };

    struct Work {
        Kind kind = Fixed;
        bool mono_wet = false;           // one wet stream for both channels
        alignas(32) float a_out[2 * N];  // detector A per sample: envelope, or high then low
        alignas(32) float b_out[2 * N];  // detector B (Separate only)
        Stream a;                        // left channel, or the only one
        Stream b;                        // right channel
        Stream m;                        // Mono mode: the channels' mean
    };

    void plan(size_t k);
    void drives(const Band& band, Kind kind, const float* from, Stream& s) const;
    void drives_like(Kind kind, const Stream& like, Stream& s) const;
    void crush(Band& band, Kind kind, Stream& s) const;
    void mix_into(const Band& band, const float* dry, const float* wet, float* out) const;
    void load(Stream& s, const float* samples) const;

    // 1 / max(level, 0.005), a NaN level giving 0.005.
    SIMD_INLINE static F drive_of(F level) { return 1.0f / simd::greater_of(level, simd::splat<F>(0.005f)); }

    // A Ramp at the sample times of vectors at i: start + step t.
    struct RampLanes {
        F start;
        F step;
        SIMD_INLINE F at(const BandPass& p, size_t i) const { return start + step * simd::load<F>(SAMPLE_TIMES + p.pos_ + i); }
    };
    SIMD_INLINE static RampLanes lanes_of(const Ramp& r) { return RampLanes{simd::splat<F>(r.start), simd::splat<F>(r.step)}; }

    std::span<Band> bands_;
    const float* const* in_left_;
    const float* const* in_right_;
    size_t n_;
    size_t lanes_;
    uint64_t pos_;
    bool padded_;
    bool walked_ = false;
    Work work_[MAX_BANDS];
    DetectorBank bank_;
};

// Which detectors walk on which inputs, and where their results go.
template <class F>
void BandPass<F>::plan(size_t k) {
    Band& band = bands_[k];
    Work& w = work_[k];
    // An envelope that overflowed would hold the band at its weakest drive forever.
    for (Detector* d : {&band.detector_a, &band.detector_b}) {
        if (!std::isfinite(d->envelope)) d->envelope = 0.0f;
    }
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

template <class F>
void BandPass<F>::load(Stream& s, const float* samples) const {
    if (padded_) {
        s.x = samples;
        return;
    }
    std::copy_n(samples, n_, s.own_x);
    std::fill(s.own_x + n_, s.own_x + lanes_, 0.0f);
    s.x = s.own_x;
}

// The quantiser's inputs and drives from the detector results, lane-wise as
// the Detector's peak_drive, centre and range_drive give them for one sample.
template <class F>
void BandPass<F>::drives(const Band& band, Kind kind, const float* from, Stream& s) const {
    s.in = kind == Range ? s.own_in : s.x;
    s.drive = s.own_drive;
    s.centre = s.own_centre;
    switch (kind) {
        case Fixed: {
            const RampLanes gain = lanes_of(band.gain_ramp);
            for (size_t i = 0; i < lanes_; i += W) simd::store(s.own_drive + i, gain.at(*this, i));
            break;
        }
        case Peak:
            for (size_t i = 0; i < lanes_; i += W) simd::store(s.own_drive + i, drive_of(simd::load<F>(from + i)));
            break;
        case Range:
            for (size_t i = 0; i < lanes_; i += W) {
                const F h = simd::load<F>(from + i);
                const F l = simd::load<F>(from + N + i);
                const F c = (h + l) / 2.0f;
                simd::store(s.own_centre + i, c);
                simd::store(s.own_in + i, simd::load<F>(s.x + i) - c);
                simd::store(s.own_drive + i, drive_of((h - l) / 2.0f));
            }
            break;
    }
}

// The drives (and centres) of another stream that has the same ones: the same
// detector results, or the same gain ramp.
template <class F>
void BandPass<F>::drives_like(Kind kind, const Stream& like, Stream& s) const {
    s.in = s.x;
    s.drive = like.drive;
    s.centre = like.centre;
    if (kind == Range) {
        for (size_t i = 0; i < lanes_; i += W) {
            simd::store(s.own_in + i, simd::load<F>(s.x + i) - simd::load<F>(s.centre + i));
        }
        s.in = s.own_in;
    }
}

template <class F>
void BandPass<F>::crush(Band& band, Kind kind, Stream& s) const {
    if constexpr (W == 8) {
        band.settings.crush_padded_avx2(s.in, s.drive, s.wet, n_, &band.inverse_gamma_cache);
    } else {
        band.settings.crush_padded(s.in, s.drive, s.wet, n_, &band.inverse_gamma_cache);
    }
    if (kind == Range) {
        for (size_t i = 0; i < lanes_; i += W) {
            simd::store(s.wet + i, simd::load<F>(s.wet + i) + simd::load<F>(s.centre + i));
        }
    }
}

// dry (1 - m) + wet m, written over the first n samples of out.
template <class F>
void BandPass<F>::mix_into(const Band& band, const float* dry, const float* wet, float* out) const {
    const RampLanes mix = lanes_of(band.mix_ramp);
    simd::write_lanes(out, n_, [&](size_t i) SIMD_LAMBDA {
        const F m = mix.at(*this, i);
        return simd::load<F>(dry + i) * (1.0f - m) + simd::load<F>(wet + i) * m;
    });
}

template <class F>
void BandPass<F>::finish(float* const* out_left, float* const* out_right, const bool* wet_unused) {
    if (!walked_) bank_.end(n_);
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
                for (size_t i = 0; i < lanes_; i += W) {
                    simd::store(w.m.own_x + i, (simd::load<F>(w.a.x + i) + simd::load<F>(w.b.x + i)) * 0.5f);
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
