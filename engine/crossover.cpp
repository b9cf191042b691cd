#include "engine/crossover.h"

#include <initializer_list>

#include "engine/numeric.h"
#include "engine/stereo_split.h"

void SvfSection::design(float f, float fs) {
    const float g = std::tan(3.1415927f * f / fs);
    k = 1.4142135f;
    a1 = 1.0f / ((g + k) * g + 1.0f);
    a2 = g * a1;
    a3 = g * a2;
}

// The three sections share one design: the tangent is taken once.
void LrSplit::design(float f) {
    split.design(f, sample_rate);
    low_pass.design_like(split);
    high_pass.design_like(split);
}

CrossoverFrequencies Crossover::effective(float low, float high, float sample_rate) {
    const float fmax = 0.49f * sample_rate;
    const float twice_low = 2.0f * low;
    const float wanted_high = (high != high || twice_low > high) ? twice_low : high;
    return CrossoverFrequencies{numeric::clamp(low, 1.0f, fmax),
                                numeric::clamp(wanted_high, 1.0f, fmax)};
}

Crossover::Crossover(float low, float high, float fs) : sample_rate(fs) {
    low_split.sample_rate = fs;
    high_split.sample_rate = fs;
    set_frequencies(low, high);
}

void Crossover::set_frequencies(float low, float high) {
    const CrossoverFrequencies f = effective(low, high, sample_rate);
    low_split.design(f.low);
    high_split.design(f.high);
    all_pass.design_like(high_split.split);
}

void Crossover::design_like(const Crossover& x) {
    low_split.design_like(x.low_split);
    high_split.design_like(x.high_split);
    all_pass.design_like(x.all_pass);
}

void Crossover::clear() {
    for (SvfSection* s : {&low_split.split, &low_split.low_pass, &low_split.high_pass,
                          &high_split.split, &high_split.low_pass, &high_split.high_pass,
                          &all_pass}) {
        s->clear();
    }
}

bool Crossover::finite() const {
    float sum = 0.0f;
    for (const SvfSection* s : {&low_split.split, &low_split.low_pass, &low_split.high_pass,
                                &high_split.split, &high_split.low_pass, &high_split.high_pass,
                                &all_pass}) {
        sum += s->ic1 * 0.0f + s->ic2 * 0.0f;  // NaN for any NaN or infinite state
    }
    return sum == 0.0f;
}

void Crossover::tick_stereo(Crossover& c0, Crossover& c1, const float* x0, const float* x1, float* low0,
                            float* mid0, float* high0, float* low1, float* mid1, float* high1, size_t n) {
    StereoSplit split(c0, c1);
    split.run(x0, x1, StereoSplit::Outputs{low0, mid0, high0, low1, mid1, high1}, n, [](size_t) {});
    split.store(c0, c1);
}
