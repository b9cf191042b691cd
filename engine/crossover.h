// The three-way split of one channel: two fourth-order Linkwitz-Riley splits
// (low and high frequency) built from trapezoidal state-variable sections, and a
// second-order all-pass at the high frequency on the low band, so that
// low + mid + high is the input through a fourth-order all-pass.
//
//   Crossover x{200, 2500, fs};  x.tick(sample) per sample;  x.set_frequencies(...)
//   when the frequencies move (the states are kept, so glides do not click).
#pragma once

#include <cmath>
#include <cstddef>

struct SvfSection {
    float k = 1.4142135f;  // damping, always sqrt(2)
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1 = 0.0f;      // integrator states
    float ic2 = 0.0f;

    struct Out {
        float bp;  // band-pass
        float lp;  // low-pass
    };

    // Coefficients for frequency f at sample rate fs; the states stay.
    void design(float f, float fs);
    // The same coefficients as another section's design (one tangent per frequency).
    void design_like(const SvfSection& s) {
        k = s.k;
        a1 = s.a1;
        a2 = s.a2;
        a3 = s.a3;
    }
    Out tick(float x);
    float high_pass(float x, Out o) const { return x - k * o.bp - o.lp; }
    void clear() { ic1 = ic2 = 0.0f; }
};

struct LrSplit {
    SvfSection split;      // first section: its low-pass and high-pass feed the two below
    SvfSection low_pass;   // second section of the low-pass cascade
    SvfSection high_pass;  // second section of the high-pass cascade
    float sample_rate = 0.0f;

    void design(float f);
    // The coefficients of another split's design; the states stay.
    void design_like(const LrSplit& s) {
        split.design_like(s.split);
        low_pass.design_like(s.low_pass);
        high_pass.design_like(s.high_pass);
    }
};

struct CrossoverFrequencies {
    float low;
    float high;
};

struct Crossover {
    LrSplit low_split;
    LrSplit high_split;
    SvfSection all_pass;  // at the high frequency, on the low band
    float sample_rate = 0.0f;

    struct Bands {
        float low;
        float mid;
        float high;
    };

    // [main-thread] designs all seven sections with zero states.
    Crossover(float low, float high, float sample_rate);

    // [audio-thread] no allocation, no lock. New coefficients, same states.
    void set_frequencies(float low, float high);
    // The coefficients of another crossover at the same sample rate, as
    // set_frequencies with its frequencies would give them; the states stay.
    void design_like(const Crossover& x);

    // [audio-thread] no allocation, no lock.
    Bands tick(float x);

    // [audio-thread] no allocation, no lock. n samples of two channels through
    // their own crossovers, as tick() on each would give them, bit for bit.
    static void tick_stereo(Crossover& c0, Crossover& c1, const float* x0, const float* x1, float* low0,
                            float* mid0, float* high0, float* low1, float* mid1, float* high1, size_t n);

    // Every integrator state of the seven sections := 0.
    void clear();
    // Whether every integrator state is a finite number.
    bool finite() const;

    // The frequencies the sections are designed at: low in [1, 0.49 fs]; high at
    // least twice the raw low (NaN high gives twice the low), likewise clamped.
    // Below fs = 1/0.49 Hz the upper bound wins, so a design never passes Nyquist.
    static CrossoverFrequencies effective(float low, float high, float sample_rate);
};

inline SvfSection::Out SvfSection::tick(float x) {
    const float e = x - ic2;
    const float bp = a1 * ic1 + a2 * e;
    const float lp = ic2 + a2 * ic1 + a3 * e;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
    return Out{bp, lp};
}

inline Crossover::Bands Crossover::tick(float x) {
    const SvfSection::Out s1 = low_split.split.tick(x);
    const float hp1 = low_split.split.high_pass(x, s1);
    const float raw_low = low_split.low_pass.tick(s1.lp).lp;
    const SvfSection::Out s3 = low_split.high_pass.tick(hp1);
    const float upper = low_split.high_pass.high_pass(hp1, s3);
    const SvfSection::Out s4 = high_split.split.tick(upper);
    const float hp2 = high_split.split.high_pass(upper, s4);
    const float mid = high_split.low_pass.tick(s4.lp).lp;
    const SvfSection::Out s6 = high_split.high_pass.tick(hp2);
    const float high = high_split.high_pass.high_pass(hp2, s6);
    const SvfSection::Out s7 = all_pass.tick(raw_low);
    const float low = raw_low - 2.0f * all_pass.k * s7.bp;
    return Bands{low, mid, high};
}
