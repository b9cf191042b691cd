#include "engine/detector_bank.h"

using simd::f4;

namespace {

// The input of the spare lanes.
alignas(16) constexpr float SILENCE[CONTROL_BLOCK] = {};

}  // namespace

void DetectorBank::add_range(Detector& d, const float* a, const float* b, bool mean, float* high, float* low) {
    range_mean_flag_[ranges_] = mean;
    range_[ranges_++] = Job{&d, a, b, high, low};
}

void DetectorBank::add_peak(Detector& d, const float* a, const float* b, bool mean, float* envelope) {
    peak_mean_flag_[peaks_] = mean;
    peak_[peaks_++] = Job{&d, a, b, envelope, sink_};
}

void DetectorBank::load_ranges() {
    for (size_t g = 0; g < range_groups_; ++g) {
        for (size_t k = 0; k < LANES; ++k) {
            const Job& j = range_[g * LANES + k];
            high_[g][k] = j.d->range_high;
            low_[g][k] = j.d->range_low;
            decay_[g][k] = j.d->range_decay;
            range_mean_[g][k] = range_mean_flag_[g * LANES + k] ? -1 : 0;
        }
    }
}

void DetectorBank::begin() {
    const Job idle{&idle_, SILENCE, SILENCE, sink_, sink_ + CONTROL_BLOCK};
    range_groups_ = (ranges_ + LANES - 1) / LANES;
    peak_groups_ = (peaks_ + LANES - 1) / LANES;
    for (size_t k = ranges_; k < range_groups_ * LANES; ++k) {
        range_[k] = idle;
        range_mean_flag_[k] = false;
    }
    for (size_t k = peaks_; k < peak_groups_ * LANES; ++k) {
        peak_[k] = idle;
        peak_mean_flag_[k] = false;
    }
    load_ranges();
    for (size_t g = 0; g < peak_groups_; ++g) {
        for (size_t k = 0; k < LANES; ++k) {
            const Job& j = peak_[g * LANES + k];
            env_[g][k] = j.d->envelope;
            attack_[g][k] = j.d->attack;
            release_[g][k] = j.d->release;
            peak_mean_[g][k] = peak_mean_flag_[g * LANES + k] ? -1 : 0;
        }
    }
}

// The plain widening is exact when every input and starting bound lies below
// 1e37 in magnitude: nothing overflows, no bound turns NaN (a bound only moves
// between its old value, the middle and an input), and max and min then agree
// with the widening rule for every pair of numbers.
bool DetectorBank::plain_held(size_t n) const {
    const f4 limit = simd::splat(1e37f);
    simd::i4 inside = ~simd::i4{};
    const auto check = [&](f4 v) { inside &= simd::abs(v) < limit; };  // NaN fails
    for (size_t k = 0; k < ranges_; ++k) {
        const Job& j = range_[k];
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

void DetectorBank::end(size_t n) {
    if (ranges_ > 0) {
        if (!plain_held(n)) {
            load_ranges();
            for (size_t i = 0; i < n; ++i) step_ranges<false>(i);
        }
        for (size_t k = 0; k < ranges_; ++k) {
            range_[k].d->range_high = high_[k / LANES][k % LANES];
            range_[k].d->range_low = low_[k / LANES][k % LANES];
        }
    }
    for (size_t k = 0; k < peaks_; ++k) peak_[k].d->envelope = env_[k / LANES][k % LANES];
}
