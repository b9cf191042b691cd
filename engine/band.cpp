#include "engine/band.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/numeric.h"
#include "engine/simd.h"

// A piece runs in passes. The detectors walk the samples one by one, four
// detectors side by side in the lanes of one vector, and keep per sample only
// what their recurrence gives (an envelope, or a range's bounds). Everything
// that depends on a sample alone (drives, centres, the quantiser, the Mix) then
// runs four samples at a time. Every lane computes what the rules say for its
// own detector or sample, so none of this changes a result.

namespace {

using simd::f4;
using simd::i4;

constexpr size_t N = CONTROL_BLOCK;
constexpr size_t LANES = 4;
constexpr size_t MAX_BANDS = 3;  // bands per pass; more are taken in turns

float release_for(float seconds, float sample_rate) {
    return std::pow(0.1f, 1.0f / numeric::max(sample_rate * seconds, 1.0f));
}

// A tracker bound moves out to v, and is re-seeded by v once it is NaN.
inline float widen_high(float v, float bound) { return ((v > bound) | (bound != bound)) ? v : bound; }
inline float widen_low(float v, float bound) { return ((v < bound) | (bound != bound)) ? v : bound; }
inline f4 widen_high(f4 v, f4 bound) { return simd::select((v > bound) | (bound != bound), v, bound); }
inline f4 widen_low(f4 v, f4 bound) { return simd::select((v < bound) | (bound != bound), v, bound); }

// An envelope that overflowed would hold the band at its weakest drive forever.
void recover(Detector& d) {
    if (!std::isfinite(d.envelope)) d.envelope = 0.0f;
}

inline size_t lanes_for(size_t n) { return (n + 3) & ~size_t{3}; }

enum Kind : uint8_t { Fixed, Peak, Range };

Kind kind_of(const Band& b) {
    if (b.auto_gain == 0) return Fixed;
    return b.detect == DetectMode::Peak ? Peak : Range;
}

// One stream of a piece: a channel (or the channels' mean) on its way through
// the detector and the quantiser. Lanes past the piece hold silence.
struct Stream {
    alignas(16) float x[N];          // the band signal
    alignas(16) float state[2 * N];  // per sample: the envelope, or range high then low
    alignas(16) float in[N];         // what the quantiser sees
    alignas(16) float drive[N];
    alignas(16) float centre[N];     // Range: added back after the crush
    alignas(16) float wet[N];

    void load(const float* samples, size_t n) {
        std::copy_n(samples, n, x);
        std::fill(x + n, x + lanes_for(n), 0.0f);
    }
    void clear_state(size_t n) {
        std::fill(state + n, state + lanes_for(n), 0.0f);
        std::fill(state + N + n, state + N + lanes_for(n), 0.0f);
    }
};

struct Piece {
    size_t n;
    size_t lanes;
    alignas(16) float t[N];  // sample positions 1..32 inside the block

    Piece(size_t samples, uint64_t pos) : n(samples), lanes(lanes_for(samples)) {
        for (size_t i = 0; i < lanes; ++i) t[i] = static_cast<float>(pos + i + 1);
    }
};

// One detector's walk over a piece: inputs a and b (b = a for one input; a
// second widening by the same value changes nothing), results per sample.
struct Job {
    Detector* d;
    const float* a;
    const float* b;
    float* out0;  // envelope, or range high
    float* out1;  // range low
};

// The detectors of one kind for a pass, padded with idle lanes.
struct Jobs {
    static constexpr size_t CAPACITY = 2 * MAX_BANDS;
    Job job[CAPACITY + LANES];
    size_t count = 0;
    Detector idle_detector;
    alignas(16) float silence[N] = {};
    alignas(16) float sink[2 * N];

    void add(Detector& d, const float* a, const float* b, float* out0, float* out1) {
        job[count++] = Job{&d, a, b, out0, out1};
    }
    void pad() {
        for (size_t k = count; k % LANES != 0; ++k) job[k] = Job{&idle_detector, silence, silence, sink, sink + N};
    }
};

inline f4 gather(const Job* j, const float* Job::*input, size_t i) {
    return f4{(j[0].*input)[i], (j[1].*input)[i], (j[2].*input)[i], (j[3].*input)[i]};
}

inline void scatter(const Job* j, float* Job::*output, size_t i, f4 v) {
    (j[0].*output)[i] = v[0];
    (j[1].*output)[i] = v[1];
    (j[2].*output)[i] = v[2];
    (j[3].*output)[i] = v[3];
}

// G groups of four Range trackers, walked together. With Bounded, every input
// and every bound is known to stay far from overflow and never NaN, and the
// widening is a plain max and min.
template <size_t G, bool Bounded>
void run_range(const Job* jobs, size_t n) {
    f4 high[G];
    f4 low[G];
    f4 decay[G];
    for (size_t g = 0; g < G; ++g) {
        for (size_t k = 0; k < LANES; ++k) {
            const Detector& d = *jobs[g * LANES + k].d;
            high[g][k] = d.range_high;
            low[g][k] = d.range_low;
            decay[g][k] = d.range_decay;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t g = 0; g < G; ++g) {
            const Job* j = jobs + g * LANES;
            const f4 a = gather(j, &Job::a, i);
            const f4 b = gather(j, &Job::b, i);
            const f4 mid = (high[g] + low[g]) / 2.0f;
            const f4 h = (high[g] - mid) * decay[g] + mid;
            const f4 l = (low[g] - mid) * decay[g] + mid;
            if constexpr (Bounded) {
                high[g] = simd::greater_of(b, simd::greater_of(a, h));
                low[g] = simd::less_of(b, simd::less_of(a, l));
            } else {
                high[g] = widen_high(b, widen_high(a, h));
                low[g] = widen_low(b, widen_low(a, l));
            }
            scatter(j, &Job::out0, i, high[g]);
            scatter(j, &Job::out1, i, low[g]);
        }
    }
    for (size_t g = 0; g < G; ++g) {
        for (size_t k = 0; k < LANES; ++k) {
            Detector& d = *jobs[g * LANES + k].d;
            d.range_high = high[g][k];
            d.range_low = low[g][k];
        }
    }
}

// Whether the Range trackers of a pass stay in the plain case: all inputs and
// bounds below 1e37 in magnitude (so nothing overflows and no bound turns NaN;
// a bound only ever moves between its old value, the middle and the input).
bool bounded(const Jobs& jobs, size_t n) {
    const f4 limit = simd::splat(1e37f);
    simd::i4 inside = ~simd::i4{};
    const auto check = [&](f4 v) { inside &= simd::abs(v) < limit; };  // NaN fails
    for (size_t k = 0; k < jobs.count; ++k) {
        const Job& j = jobs.job[k];
        check(f4{j.d->range_high, j.d->range_low, 0.0f, 0.0f});
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            check(simd::load(j.a + i));
            check(simd::load(j.b + i));
        }
        for (; i < n; ++i) check(f4{j.a[i], j.b[i], 0.0f, 0.0f});
    }
    return (inside[0] & inside[1] & inside[2] & inside[3]) != 0;
}

// G groups of four Peak envelopes, walked together.
template <size_t G>
void run_peak(const Job* jobs, size_t n) {
    f4 env[G];
    f4 attack[G];
    f4 release[G];
    for (size_t g = 0; g < G; ++g) {
        for (size_t k = 0; k < LANES; ++k) {
            const Detector& d = *jobs[g * LANES + k].d;
            env[g][k] = d.envelope;
            attack[g][k] = d.attack;
            release[g][k] = d.release;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t g = 0; g < G; ++g) {
            const Job* j = jobs + g * LANES;
            const f4 a = simd::abs(gather(j, &Job::a, i));
            const f4 rise = (1.0f - attack[g]) * a + attack[g] * env[g];
            env[g] = simd::select(env[g] < a, rise, release[g] * env[g]);
            scatter(j, &Job::out0, i, env[g]);
        }
    }
    for (size_t g = 0; g < G; ++g) {
        for (size_t k = 0; k < LANES; ++k) jobs[g * LANES + k].d->envelope = env[g][k];
    }
}

void run_ranges(Jobs& jobs, size_t n) {
    if (jobs.count == 0) return;
    const bool plain = bounded(jobs, n);
    jobs.pad();
    if (jobs.count <= LANES) {
        if (plain) run_range<1, true>(jobs.job, n);
        else run_range<1, false>(jobs.job, n);
    } else {
        if (plain) run_range<2, true>(jobs.job, n);
        else run_range<2, false>(jobs.job, n);
    }
}

void run_peaks(Jobs& jobs, size_t n) {
    jobs.pad();
    if (jobs.count == 0) return;
    if (jobs.count <= LANES) run_peak<1>(jobs.job, n);
    else run_peak<2>(jobs.job, n);
}

// 1 / max(level, 0.005), a NaN level giving 0.005.
inline f4 drive_of(f4 level) { return 1.0f / simd::greater_of(level, simd::splat(0.005f)); }

// Sample-wise: the quantiser's inputs and drives from the detector results.
void drives_fixed(const Band& b, const Piece& p, Stream& s) {
    const f4 start = simd::splat(b.gain_ramp.start);
    const f4 step = simd::splat(b.gain_ramp.step);
    for (size_t i = 0; i < p.lanes; i += 4) {
        simd::store(s.drive + i, start + step * simd::load(p.t + i));
        simd::store(s.in + i, simd::load(s.x + i));
    }
}

void drives_peak(const Piece& p, const float* env, Stream& s) {
    for (size_t i = 0; i < p.lanes; i += 4) {
        simd::store(s.drive + i, drive_of(simd::load(env + i)));
        simd::store(s.in + i, simd::load(s.x + i));
    }
}

void drives_range(const Piece& p, const float* high, const float* low, Stream& s) {
    for (size_t i = 0; i < p.lanes; i += 4) {
        const f4 h = simd::load(high + i);
        const f4 l = simd::load(low + i);
        const f4 c = (h + l) / 2.0f;
        simd::store(s.centre + i, c);
        simd::store(s.in + i, simd::load(s.x + i) - c);
        simd::store(s.drive + i, drive_of((h - l) / 2.0f));
    }
}

void drives(const Band& b, Kind kind, const Piece& p, const Stream& from, Stream& s) {
    switch (kind) {
        case Fixed: drives_fixed(b, p, s); break;
        case Peak: drives_peak(p, from.state, s); break;
        case Range: drives_range(p, from.state, from.state + N, s); break;
    }
}

void crush_stream(const Band& b, Kind kind, const Piece& p, Stream& s) {
    b.settings.crush_padded(s.in, s.drive, s.wet, p.n);
    if (kind == Range) {
        for (size_t i = 0; i < p.lanes; i += 4) {
            simd::store(s.wet + i, simd::load(s.wet + i) + simd::load(s.centre + i));
        }
    }
}

// dry (1 - m) + wet m, written over the first n samples of out.
void mix_into(const Band& b, const Piece& p, const float* dry, const float* wet, float* out) {
    alignas(16) float y[N];
    const f4 start = simd::splat(b.mix_ramp.start);
    const f4 step = simd::splat(b.mix_ramp.step);
    for (size_t i = 0; i < p.lanes; i += 4) {
        const f4 m = start + step * simd::load(p.t + i);
        simd::store(y + i, simd::load(dry + i) * (1.0f - m) + simd::load(wet + i) * m);
    }
    std::copy_n(y, p.n, out);
}

// How one band's piece is laid out: which streams the quantiser crushes and
// where their detector results come from.
struct BandPiece {
    Kind kind = Fixed;
    bool mono_wet = false;  // one wet stream for both channels (Mono mode, mono road)
    Stream a;               // left channel, or the only one
    Stream b;               // right channel
    Stream m;               // Mono mode: the mean; Linked Peak: the shared envelope
};

// Detector jobs for one band; returns where the drives of a (and b) come from.
void plan(Band& band, BandPiece& w, bool stereo, const Piece& p, Jobs& ranges, Jobs& peaks) {
    Jobs& jobs = w.kind == Range ? ranges : peaks;
    const size_t n = p.n;
    if (!stereo) {
        w.mono_wet = true;
        if (w.kind != Fixed) {
            w.a.clear_state(n);
            jobs.add(band.detector_a, w.a.x, w.a.x, w.a.state, w.a.state + N);
        }
        return;
    }
    if (band.stereo_mode == StereoMode::Mono) {
        w.mono_wet = true;
        for (size_t i = 0; i < p.lanes; i += 4) {
            simd::store(w.m.x + i, (simd::load(w.a.x + i) + simd::load(w.b.x + i)) * 0.5f);
        }
        if (w.kind != Fixed) {
            w.m.clear_state(n);
            jobs.add(band.detector_a, w.m.x, w.m.x, w.m.state, w.m.state + N);
        }
        return;
    }
    if (w.kind == Fixed) return;
    if (band.stereo_mode == StereoMode::Separate) {
        w.a.clear_state(n);
        w.b.clear_state(n);
        jobs.add(band.detector_a, w.a.x, w.a.x, w.a.state, w.a.state + N);
        jobs.add(band.detector_b, w.b.x, w.b.x, w.b.state, w.b.state + N);
    } else if (w.kind == Peak) {
        for (size_t i = 0; i < p.lanes; i += 4) {
            simd::store(w.m.x + i, (simd::load(w.a.x + i) + simd::load(w.b.x + i)) * 0.5f);
        }
        w.m.clear_state(n);
        jobs.add(band.detector_a, w.m.x, w.m.x, w.m.state, w.m.state + N);
    } else {
        w.a.clear_state(n);
        jobs.add(band.detector_a, w.a.x, w.b.x, w.a.state, w.a.state + N);
    }
}

// Where the detector results for stream a (or b) of a stereo band lie.
const Stream& results_for(const Band& band, const BandPiece& w, const Stream& own) {
    if (band.stereo_mode == StereoMode::Separate) return own;
    return w.kind == Peak ? w.m : w.a;  // Linked: one detector for both
}

void run_pass(std::span<Band> bands, const float* const* in_left, const float* const* in_right,
              float* const* left, float* const* right, size_t n, uint64_t pos) {
    const bool stereo = in_right != nullptr;
    const Piece p(n, pos);
    BandPiece work[MAX_BANDS];
    Jobs ranges;
    Jobs peaks;
    for (size_t k = 0; k < bands.size(); ++k) {
        Band& band = bands[k];
        BandPiece& w = work[k];
        recover(band.detector_a);
        recover(band.detector_b);
        w.kind = kind_of(band);
        w.a.load(in_left[k], n);
        if (stereo) w.b.load(in_right[k], n);
        plan(band, w, stereo, p, ranges, peaks);
    }
    run_ranges(ranges, n);
    run_peaks(peaks, n);
    for (size_t k = 0; k < bands.size(); ++k) {
        const Band& band = bands[k];
        BandPiece& w = work[k];
        if (w.mono_wet) {
            Stream& s = stereo ? w.m : w.a;
            drives(band, w.kind, p, s, s);
            crush_stream(band, w.kind, p, s);
            mix_into(band, p, w.a.x, s.wet, left[k]);
            if (stereo) mix_into(band, p, w.b.x, s.wet, right[k]);
            continue;
        }
        drives(band, w.kind, p, results_for(band, w, w.a), w.a);
        drives(band, w.kind, p, results_for(band, w, w.b), w.b);
        crush_stream(band, w.kind, p, w.a);
        crush_stream(band, w.kind, p, w.b);
        mix_into(band, p, w.a.x, w.a.wet, left[k]);
        mix_into(band, p, w.b.x, w.b.wet, right[k]);
    }
}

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
    settings = CrusherSettings::make(std::pow(10.0f, gamma_exponent.current), bit_depth.current,
                                     smoothing.current, crush_mode);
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

void Band::process_mono(std::span<Band> bands, const float* const* in, float* const* out, size_t n,
                        uint64_t pos) {
    n = std::min(n, N);
    for (size_t at = 0; at < bands.size(); at += MAX_BANDS) {
        const size_t k = std::min(MAX_BANDS, bands.size() - at);
        run_pass(bands.subspan(at, k), in + at, nullptr, out + at, nullptr, n, pos);
    }
}

void Band::process_stereo(std::span<Band> bands, const float* const* in_left, const float* const* in_right,
                          float* const* out_left, float* const* out_right, size_t n, uint64_t pos) {
    n = std::min(n, N);
    for (size_t at = 0; at < bands.size(); at += MAX_BANDS) {
        const size_t k = std::min(MAX_BANDS, bands.size() - at);
        run_pass(bands.subspan(at, k), in_left + at, in_right + at, out_left + at, out_right + at, n, pos);
    }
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
