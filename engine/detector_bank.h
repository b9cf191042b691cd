// The detectors of one piece, walked side by side: up to eight Range trackers
// and eight Peak envelopes in the lanes of four-float vectors, one sample per
// step. Band's passes use it, and the Engine steps it inside its crossover loop
// so that the detectors' recurrences overlap with the filters'. Each lane
// steps as the Detector's plain rules in band.cpp (peak_drive, range_track; a
// tracker with two inputs decays its bounds once, then widens to each in turn).
//
//   bank.add_range(...), bank.add_peak(...);  bank.begin();
//   bank.step(i) for i = 0 .. n-1, each once sample i of every input is there;
//   bank.end(n);   // stores the states back into the Detectors
#pragma once

#include <cstddef>

#include "engine/detector.h"
#include "engine/simd.h"
#include "engine/smoother.h"

class DetectorBank {
public:
    static constexpr size_t MAX_JOBS = 8;

    DetectorBank() = default;
    DetectorBank(const DetectorBank&) = delete;  // jobs point into the bank
    DetectorBank& operator=(const DetectorBank&) = delete;

    // A Range tracker fed by a[i] and b[i] (b = a for one input), or with mean by
    // (a[i] + b[i]) / 2 alone; writes its bounds per sample into high and low.
    void add_range(Detector& d, const float* a, const float* b, bool mean, float* high, float* low);
    // A Peak envelope of a[i], or with mean of (a[i] + b[i]) / 2.
    void add_peak(Detector& d, const float* a, const float* b, bool mean, float* envelope);

    void begin();
    inline void step(size_t i);
    void end(size_t n);

private:
    struct Job {
        Detector* d;
        const float* a;
        const float* b;
        float* out0;
        float* out1;
    };

    static constexpr size_t LANES = 4;
    static constexpr size_t GROUPS = MAX_JOBS / LANES;

    template <bool Plain>
    inline void step_ranges(size_t i);
    inline void step_peaks(size_t i);
    void load_ranges();
    bool plain_held(size_t n) const;

    static simd::f4 gather(const Job* j, const float* Job::*input, size_t i) {
        return simd::f4{(j[0].*input)[i], (j[1].*input)[i], (j[2].*input)[i], (j[3].*input)[i]};
    }
    static void scatter(const Job* j, float* Job::*output, size_t i, simd::f4 v) {
        (j[0].*output)[i] = v[0];
        (j[1].*output)[i] = v[1];
        (j[2].*output)[i] = v[2];
        (j[3].*output)[i] = v[3];
    }

    Job range_[MAX_JOBS];
    Job peak_[MAX_JOBS];
    bool range_mean_flag_[MAX_JOBS];
    bool peak_mean_flag_[MAX_JOBS];
    size_t ranges_ = 0;
    size_t peaks_ = 0;
    size_t range_groups_ = 0;
    size_t peak_groups_ = 0;

    simd::i4 range_mean_[GROUPS];
    simd::i4 peak_mean_[GROUPS];
    simd::f4 high_[GROUPS];
    simd::f4 low_[GROUPS];
    simd::f4 decay_[GROUPS];
    simd::f4 env_[GROUPS];
    simd::f4 attack_[GROUPS];
    simd::f4 release_[GROUPS];

    Detector idle_;  // behind the spare lanes
    alignas(16) float sink_[2 * CONTROL_BLOCK];
};

// With Plain, the tracker bounds widen by a plain max and min: exact while no
// input or bound is NaN or near overflow, which end() checks afterwards.
template <bool Plain>
inline void DetectorBank::step_ranges(size_t i) {
    using simd::f4;
    for (size_t g = 0; g < range_groups_; ++g) {
        const Job* j = range_ + g * LANES;
        f4 a = gather(j, &Job::a, i);
        f4 b = gather(j, &Job::b, i);
        const f4 m = (a + b) * 0.5f;
        a = simd::select(range_mean_[g], m, a);
        b = simd::select(range_mean_[g], m, b);
        const f4 mid = (high_[g] + low_[g]) / 2.0f;
        const f4 h = (high_[g] - mid) * decay_[g] + mid;
        const f4 l = (low_[g] - mid) * decay_[g] + mid;
        if constexpr (Plain) {
            high_[g] = simd::greater_of(b, simd::greater_of(a, h));
            low_[g] = simd::less_of(b, simd::less_of(a, l));
        } else {
            // A bound moves out to the input, and a NaN bound is re-seeded by it.
            const auto widen_high = [](f4 v, f4 bound) { return simd::select((v > bound) | (bound != bound), v, bound); };
            const auto widen_low = [](f4 v, f4 bound) { return simd::select((v < bound) | (bound != bound), v, bound); };
            high_[g] = widen_high(b, widen_high(a, h));
            low_[g] = widen_low(b, widen_low(a, l));
        }
        scatter(j, &Job::out0, i, high_[g]);
        scatter(j, &Job::out1, i, low_[g]);
    }
}

inline void DetectorBank::step_peaks(size_t i) {
    using simd::f4;
    for (size_t g = 0; g < peak_groups_; ++g) {
        const Job* j = peak_ + g * LANES;
        const f4 a = gather(j, &Job::a, i);
        const f4 m = (a + gather(j, &Job::b, i)) * 0.5f;
        const f4 v = simd::abs(simd::select(peak_mean_[g], m, a));
        const f4 rise = (1.0f - attack_[g]) * v + attack_[g] * env_[g];
        env_[g] = simd::select(env_[g] < v, rise, release_[g] * env_[g]);
        scatter(j, &Job::out0, i, env_[g]);
    }
}

inline void DetectorBank::step(size_t i) {
    step_ranges<true>(i);
    step_peaks(i);
}
