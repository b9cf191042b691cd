#include "engine/crossover.h"

#include <initializer_list>

#include "engine/numeric.h"
#include "engine/simd.h"

void SvfSection::design(float f, float fs) {
    const float g = std::tan(3.1415927f * f / fs);
    k = 1.4142135f;
    a1 = 1.0f / ((g + k) * g + 1.0f);
    a2 = g * a1;
    a3 = g * a2;
}

void LrSplit::design(float f) {
    split.design(f, sample_rate);
    low_pass.design(f, sample_rate);
    high_pass.design(f, sample_rate);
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
    all_pass.design(f.high, sample_rate);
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

// Two channels in four lanes, the seven sections of a sample in four stages of
// two sections each (the first stage has one): lanes 0 and 1 carry channels 0
// and 1 of the first section of a stage, lanes 2 and 3 those of the second.
//   stage 0: low split           (x)
//   stage 1: low-pass cascade    (lp1)      | high-pass cascade (hp1)
//   stage 2: high split          (upper)    | low-band all-pass (raw low)
//   stage 3: low-pass cascade    (lp2)      | high-pass cascade (hp2)
namespace {

using simd::f4;

struct Lanes {
    f4 k, a1, a2, a3, ic1, ic2;

    void load(SvfSection* a, SvfSection* b, SvfSection* c, SvfSection* d) {
        SvfSection* s[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) {
            k[i] = s[i]->k;
            a1[i] = s[i]->a1;
            a2[i] = s[i]->a2;
            a3[i] = s[i]->a3;
            ic1[i] = s[i]->ic1;
            ic2[i] = s[i]->ic2;
        }
    }
    void store(SvfSection* a, SvfSection* b, SvfSection* c, SvfSection* d) const {
        SvfSection* s[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) {
            s[i]->ic1 = ic1[i];
            s[i]->ic2 = ic2[i];
        }
    }
    // SvfSection::tick in every lane.
    void tick(f4 x, f4& bp, f4& lp) {
        const f4 e = x - ic2;
        bp = a1 * ic1 + a2 * e;
        lp = ic2 + a2 * ic1 + a3 * e;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
    }
};

struct Outputs {
    float* low0;
    float* mid0;
    float* high0;
    float* low1;
    float* mid1;
    float* high1;
};

// One turn of the pipeline: stage s works on sample i - s, so the four stages of
// a turn do not wait for each other. Each stage hands its result to the next
// through in1..in3; stage 3 runs first, so it takes in3 before stage 2 renews it.
template <bool S0, bool S1, bool S2, bool S3>
inline void turn(Lanes (&st)[4], f4 k2, f4& in1, f4& in2, f4& in3, const float* x0, const float* x1, size_t i,
                 const Outputs& out) {
    f4 bp;
    f4 lp;
    if constexpr (S3) {
        st[3].tick(in3, bp, lp);
        const f4 hp = in3 - st[3].k * bp - lp;
        out.mid0[i - 3] = lp[0];
        out.mid1[i - 3] = lp[1];
        out.high0[i - 3] = hp[2];
        out.high1[i - 3] = hp[3];
    }
    if constexpr (S2) {
        st[2].tick(in2, bp, lp);
        const f4 hp = in2 - st[2].k * bp - lp;
        const f4 ap = in2 - k2 * bp;  // lanes 2, 3: the low band
        out.low0[i - 2] = ap[2];
        out.low1[i - 2] = ap[3];
        in3 = __builtin_shufflevector(lp, hp, 0, 1, 4, 5);  // lp2 | hp2
    }
    if constexpr (S1) {
        st[1].tick(in1, bp, lp);
        const f4 hp = in1 - st[1].k * bp - lp;
        in2 = __builtin_shufflevector(hp, lp, 2, 3, 4, 5);  // upper | raw low
    }
    if constexpr (S0) {
        const f4 x = {x0[i], x1[i], x0[i], x1[i]};
        st[0].tick(x, bp, lp);
        const f4 hp = x - st[0].k * bp - lp;
        in1 = __builtin_shufflevector(lp, hp, 0, 1, 4, 5);  // lp1 | hp1
    }
}

}  // namespace

void Crossover::tick_stereo(Crossover& c0, Crossover& c1, const float* x0, const float* x1, float* low0,
                            float* mid0, float* high0, float* low1, float* mid1, float* high1, size_t n) {
    // Stage 0's lanes 2 and 3 run a copy of lanes 0 and 1 and are dropped.
    SvfSection spare0 = c0.low_split.split;
    SvfSection spare1 = c1.low_split.split;
    Lanes st[4];
    st[0].load(&c0.low_split.split, &c1.low_split.split, &spare0, &spare1);
    st[1].load(&c0.low_split.low_pass, &c1.low_split.low_pass, &c0.low_split.high_pass, &c1.low_split.high_pass);
    st[2].load(&c0.high_split.split, &c1.high_split.split, &c0.all_pass, &c1.all_pass);
    st[3].load(&c0.high_split.low_pass, &c1.high_split.low_pass, &c0.high_split.high_pass,
               &c1.high_split.high_pass);
    const f4 k2 = 2.0f * st[2].k;
    const Outputs out{low0, mid0, high0, low1, mid1, high1};
    f4 in1{};
    f4 in2{};
    f4 in3{};
    if (n >= 4) {
        turn<1, 0, 0, 0>(st, k2, in1, in2, in3, x0, x1, 0, out);
        turn<1, 1, 0, 0>(st, k2, in1, in2, in3, x0, x1, 1, out);
        turn<1, 1, 1, 0>(st, k2, in1, in2, in3, x0, x1, 2, out);
        for (size_t i = 3; i < n; ++i) turn<1, 1, 1, 1>(st, k2, in1, in2, in3, x0, x1, i, out);
        turn<0, 1, 1, 1>(st, k2, in1, in2, in3, x0, x1, n, out);
        turn<0, 0, 1, 1>(st, k2, in1, in2, in3, x0, x1, n + 1, out);
        turn<0, 0, 0, 1>(st, k2, in1, in2, in3, x0, x1, n + 2, out);
    } else {
        for (size_t i = 0; i < n; ++i) {
            turn<1, 0, 0, 0>(st, k2, in1, in2, in3, x0, x1, i, out);
            turn<0, 1, 0, 0>(st, k2, in1, in2, in3, x0, x1, i + 1, out);
            turn<0, 0, 1, 0>(st, k2, in1, in2, in3, x0, x1, i + 2, out);
            turn<0, 0, 0, 1>(st, k2, in1, in2, in3, x0, x1, i + 3, out);
        }
    }
    st[0].store(&c0.low_split.split, &c1.low_split.split, &spare0, &spare1);
    st[1].store(&c0.low_split.low_pass, &c1.low_split.low_pass, &c0.low_split.high_pass, &c1.low_split.high_pass);
    st[2].store(&c0.high_split.split, &c1.high_split.split, &c0.all_pass, &c1.all_pass);
    st[3].store(&c0.high_split.low_pass, &c1.high_split.low_pass, &c0.high_split.high_pass,
                &c1.high_split.high_pass);
}
