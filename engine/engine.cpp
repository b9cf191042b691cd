#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/band_pass.h"
#include "engine/power.h"
#include "engine/simd.h"
#include "engine/stereo_split.h"
#include "engine/wide_split.h"

namespace {

constexpr uint32_t BAND_SLOTS = 11;
constexpr uint32_t BAND_PARAMS = 3 * BAND_SLOTS;

enum Slot : uint32_t {
    Gain, AutoGain, Gamma, BitDepth, Smoothing, CrushModeSlot, Mix, Level, On, Detect, Decay
};
enum Global : uint32_t { LowXover = 33, HighXover, Stereo, GlobalMix, Solo };

constexpr float DECAY_DEFAULTS[3] = {0.3f, 0.115f, 0.04f};

inline float db_to_gain(float db) { return power::decimal(db / 20.0f); }

inline uint8_t stereo_mode_of(float x) {
    const int32_t r = numeric::round_to_i32(x);
    if (r == 0) return StereoMode::Mono;
    if (r == 1) return StereoMode::Separate;
    return StereoMode::Linked;
}

}  // namespace

// The two roots of the hot path: everything a piece runs is inlined into each,
// once with four lanes (SSE2) and once with eight (AVX2).
struct PieceRoad {
    ENGINE_SSE2 static void sse2(Engine& e, float* const* out, size_t channels, size_t offset, size_t n) {
        e.run_piece<simd::f4>(out, channels, offset, n);
    }
    ENGINE_AVX2 static void avx2(Engine& e, float* const* out, size_t channels, size_t offset, size_t n) {
        e.run_piece<simd::f8>(out, channels, offset, n);
    }
};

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
        if (isa_ == Isa::Avx2) {
            PieceRoad::avx2(*this, out, used, done, n);
        } else {
            PieceRoad::sse2(*this, out, used, done, n);
        }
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
        // Both channels run at one sample rate: one design serves both.
        crossovers_[0].set_frequencies(low_xover_.current, high_xover_.current);
        crossovers_[1].design_like(crossovers_[0]);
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

bool Engine::use_isa(Isa isa) {
    if (!isa_available(isa)) return false;
    isa_ = isa;
    return true;
}

template <class F>
void Engine::run_piece(float* const* out, size_t channels, size_t offset, size_t n) {
    const uint64_t pos = block_position_;
    const bool stereo = channels == 2;
    for (size_t c = 0; c < channels; ++c) {
        // A NaN or infinite input would otherwise stay in the filters for good.
        if (!crossovers_[c].finite()) crossovers_[c].clear();
    }
    const float* const dry0[3] = {work_[DryLow0].data(), work_[DryMid0].data(), work_[DryHigh0].data()};
    const float* const dry1[3] = {work_[DryLow1].data(), work_[DryMid1].data(), work_[DryHigh1].data()};
    bool wet_unused[3];
    for (size_t b = 0; b < 3; ++b) wet_unused[b] = wet_may_be_unused(b, stereo);

    // The bands' detectors walk inside the crossover loop, one sample behind it.
    BandPass<F> pass(bands_, dry0, stereo ? dry1 : nullptr, n, pos, true);
    DetectorBank& detectors = pass.detectors();
    const float* in0 = out[0] + offset;
    bool wide = false;  // the AVX2 road's split, with the magnitudes of its rows
    WideSplitAvx2::Magnitudes magnitudes;
    if constexpr (simd::lanes<F> == 8) wide = stereo && WideSplitAvx2::fits(bands_.data(), n);
    if (wide) {
        WideSplitAvx2::Plan plan;
        for (size_t b = 0; b < 3; ++b) {
            plan.dry[b][0] = work_[DryLow0 + 2 * b].data();
            plan.dry[b][1] = work_[DryLow1 + 2 * b].data();
            plan.detector_a[b] = pass.detector_a_rows(b);
            plan.detector_b[b] = pass.detector_b_rows(b);
            plan.kind[b] = pass.kind(b);
        }
        plan.stereo_mode = bands_[0].stereo_mode;
        if (WideSplitAvx2::run(crossovers_[0], crossovers_[1], bands_.data(), in0, out[1] + offset, n, plan,
                               magnitudes)) {
            pass.detectors_walked();
        } else {
            pass.walk();  // the exact walk on the rows
        }
    } else if (stereo) {
        StereoSplit split(crossovers_[0], crossovers_[1]);
        const StereoSplit::Outputs rows{work_[DryLow0].data(), work_[DryMid0].data(), work_[DryHigh0].data(),
                                        work_[DryLow1].data(), work_[DryMid1].data(), work_[DryHigh1].data()};
        split.run(in0, out[1] + offset, rows, n, [&](size_t i) { detectors.step(i); });
        split.store(crossovers_[0], crossovers_[1]);
    } else {
        Crossover& x = crossovers_[0];
        for (size_t i = 0; i < n; ++i) {
            const Crossover::Bands s = x.tick(in0[i]);
            work_[DryLow0][i] = s.low;
            work_[DryMid0][i] = s.mid;
            work_[DryHigh0][i] = s.high;
            detectors.step(i);
        }
    }

    float* wet0[3] = {work_[Wet + DryLow0].data(), work_[Wet + DryMid0].data(), work_[Wet + DryHigh0].data()};
    float* wet1[3] = {work_[Wet + DryLow1].data(), work_[Wet + DryMid1].data(), work_[Wet + DryHigh1].data()};
    for (size_t b = 0; b < 3; ++b) {
        if (!wet_unused[b]) continue;
        if (wide) {
            // Every |dry sample| in (0, 1e30), from the bits of the magnitudes.
            constexpr uint32_t LIMIT = 0x7149F2CAu;  // 1e30f
            for (size_t c = 0; c < 2; ++c) {
                wet_unused[b] = wet_unused[b] && magnitudes.smallest[b][c] > 0 && magnitudes.largest[b][c] < LIMIT;
            }
        } else {
            wet_unused[b] = dry_rows_plain(b, channels, n);
        }
    }
    pass.finish(wet0, stereo ? wet1 : nullptr, wet_unused);
    for (size_t c = 0; c < channels; ++c) recombine<F>(c, out[c] + offset, n, pos, wet_unused);
}

// A band whose On ramp stays exactly 0 for the whole block is heard as
// band = dry + (wet - dry) x 0, which is dry itself, bit for bit, whenever dry
// is a non-zero number and wet - dry is finite. Then its crush can be skipped
// (its detectors still walk). The conditions here and in dry_rows_plain keep
// wet finite: no NaN exponent, a moderate Mix, Range bounds far from overflow
// at the start and inputs below 1e30 (so every centre and product stays finite).
bool Engine::wet_may_be_unused(size_t b, bool stereo) const {
    const Ramp& on = outputs_[b].on_ramp;
    if (!(on.start == 0.0f && on.step == 0.0f)) return false;
    const Band& band = bands_[b];
    if (std::isnan(band.settings.inverse_gamma)) return false;
    if (!(std::fabs(band.mix_ramp.start) <= 1e6f && std::fabs(band.mix_ramp.step) <= 1e6f)) return false;
    const auto small = [](float v) { return std::fabs(v) < 1e30f; };
    for (const Detector* d : {&band.detector_a, &band.detector_b}) {
        if (d == &band.detector_b && !stereo) break;
        if (!small(d->range_high) || !small(d->range_low)) return false;
    }
    return true;
}

bool Engine::dry_rows_plain(size_t b, size_t channels, size_t n) const {
    using simd::f4;  // once per piece: the SSE2 form serves both roads
    const f4 limit = simd::splat(1e30f);
    const f4 zero = simd::splat(0.0f);
    simd::i4 ok = ~simd::i4{};
    for (size_t c = 0; c < channels; ++c) {
        const float* row = work_[DryLow0 + 2 * b + c].data();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const f4 a = simd::abs(simd::load(row + i));
            ok &= (a < limit) & (zero < a);
        }
        for (; i < n; ++i) {
            const float a = std::fabs(row[i]);
            if (!(a < 1e30f && 0.0f < a)) return false;
        }
    }
    return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
}

template <class F>
void Engine::recombine(size_t c, float* out, size_t n, uint64_t pos, const bool* wet_unused) {
    struct Lane {
        const float* dry;
        const float* wet;
        F level_start, level_step, on_start, on_step, solo_start, solo_step;
    };
    Lane lane[3];
    for (size_t b = 0; b < 3; ++b) {
        const BandOutput& o = outputs_[b];
        // An unused wet row reads as the dry one: dry + (dry - dry) x on is dry.
        const size_t wet_row = wet_unused[b] ? DryLow0 + 2 * b + c : Wet + DryLow0 + 2 * b + c;
        lane[b] = Lane{work_[DryLow0 + 2 * b + c].data(),     work_[wet_row].data(),
                       simd::splat<F>(o.level_ramp.start),   simd::splat<F>(o.level_ramp.step),
                       simd::splat<F>(o.on_ramp.start),      simd::splat<F>(o.on_ramp.step),
                       simd::splat<F>(o.solo_ramp.start),    simd::splat<F>(o.solo_ramp.step)};
    }
    // The band's On, its solo and solo x level (solo x level x band multiplies
    // solo x level first), at a vector of sample times.
    struct Gains {
        F on, solo, solo_level;
    };
    const auto combine = [&](size_t i, const Gains* g, F mix) SIMD_LAMBDA {
        F wet_terms[3];
        F dry_terms[3];
        for (size_t b = 0; b < 3; ++b) {
            const F dry = simd::load<F>(lane[b].dry + i);
            const F band = dry + (simd::load<F>(lane[b].wet + i) - dry) * g[b].on;
            wet_terms[b] = g[b].solo_level * band;
            dry_terms[b] = g[b].solo * dry;
        }
        const F w = wet_terms[0] + wet_terms[1] + wet_terms[2];
        const F d = dry_terms[0] + dry_terms[1] + dry_terms[2];
        return d + (w - d) * mix;
    };
    if (steady_outputs()) {
        // No ramp moves: a ramp's value start + step t is start + step for every
        // t (step is +0 or -0), so the gains are taken once.
        Gains g[3];
        for (size_t b = 0; b < 3; ++b) {
            const BandOutput& o = outputs_[b];
            const float solo = o.solo_ramp.at(1.0f);
            g[b] = Gains{simd::splat<F>(o.on_ramp.at(1.0f)), simd::splat<F>(solo),
                         simd::splat<F>(solo * o.level_ramp.at(1.0f))};
        }
        const F mix = simd::splat<F>(mix_ramp_.at(1.0f));
        simd::write_lanes(out, n, [&](size_t i) SIMD_LAMBDA { return combine(i, g, mix); });
    } else {
        const F mix_start = simd::splat<F>(mix_ramp_.start);
        const F mix_step = simd::splat<F>(mix_ramp_.step);
        simd::write_lanes(out, n, [&](size_t i) SIMD_LAMBDA {  // rows are CONTROL_BLOCK long: whole vectors fit
            const F t = simd::load<F>(SAMPLE_TIMES + pos + i);
            Gains g[3];
            for (size_t b = 0; b < 3; ++b) {
                const Lane& l = lane[b];
                const F solo = l.solo_start + l.solo_step * t;
                g[b] = Gains{l.on_start + l.on_step * t, solo, solo * (l.level_start + l.level_step * t)};
            }
            return combine(i, g, mix_start + mix_step * t);
        });
    }
}

// Whether no Level, On, solo or global-mix ramp moves in this block.
bool Engine::steady_outputs() const {
    bool moving = mix_ramp_.step != 0.0f;
    for (const BandOutput& o : outputs_) {
        moving |= (o.level_ramp.step != 0.0f) | (o.on_ramp.step != 0.0f) | (o.solo_ramp.step != 0.0f);
    }
    return !moving;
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
    crossovers_[0].set_frequencies(low_xover_.target, high_xover_.target);
    crossovers_[1].design_like(crossovers_[0]);
    for (Crossover& x : crossovers_) x.clear();
    for (Band& b : bands_) b.reset();
    block_position_ = CONTROL_BLOCK;
}
