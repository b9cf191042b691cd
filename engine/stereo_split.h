// Two channels' crossovers in the four lanes of a vector. The seven sections of
// a sample run as four stages of two sections (the first stage has one): lanes 0
// and 1 carry channels 0 and 1 of a stage's first section, lanes 2 and 3 those
// of its second.
//   stage 0: low split           (x)
//   stage 1: low-pass cascade    (lp1)    | high-pass cascade (hp1)
//   stage 2: high split          (upper)  | low-band all-pass (raw low)
//   stage 3: low-pass cascade    (lp2)    | high-pass cascade (hp2)
// The stages are pipelined over the samples: in one turn stage s works on
// sample i - s, so the four stages of a turn do not wait for each other. Every
// lane does what Crossover::tick does, so the results are the same bit for bit.
//
//   StereoSplit split{c0, c1};  split.run(x0, x1, outputs, n, done);  split.store(c0, c1);
// done(i) is called once all bands of sample i are written.
#pragma once

#include <cstddef>

#include "engine/crossover.h"
#include "engine/simd.h"

class StereoSplit {
public:
    struct Outputs {
        float* low0;
        float* mid0;
        float* high0;
        float* low1;
        float* mid1;
        float* high1;
    };

    StereoSplit(Crossover& c0, Crossover& c1) : spare0_(c0.low_split.split), spare1_(c1.low_split.split) {
        // Stage 0's lanes 2 and 3 run a copy of lanes 0 and 1 and are dropped.
        st_[0].load(&c0.low_split.split, &c1.low_split.split, &spare0_, &spare1_);
        st_[1].load(&c0.low_split.low_pass, &c1.low_split.low_pass, &c0.low_split.high_pass,
                    &c1.low_split.high_pass);
        st_[2].load(&c0.high_split.split, &c1.high_split.split, &c0.all_pass, &c1.all_pass);
        st_[3].load(&c0.high_split.low_pass, &c1.high_split.low_pass, &c0.high_split.high_pass,
                    &c1.high_split.high_pass);
        k2_ = 2.0f * st_[2].k;
    }

    void store(Crossover& c0, Crossover& c1) {
        st_[0].store(&c0.low_split.split, &c1.low_split.split, &spare0_, &spare1_);
        st_[1].store(&c0.low_split.low_pass, &c1.low_split.low_pass, &c0.low_split.high_pass,
                     &c1.low_split.high_pass);
        st_[2].store(&c0.high_split.split, &c1.high_split.split, &c0.all_pass, &c1.all_pass);
        st_[3].store(&c0.high_split.low_pass, &c1.high_split.low_pass, &c0.high_split.high_pass,
                     &c1.high_split.high_pass);
    }

    template <class Done>
    void run(const float* x0, const float* x1, const Outputs& out, size_t n, Done&& done) {
        if (n >= 4) {
            turn<1, 0, 0, 0>(x0, x1, 0, out);
            turn<1, 1, 0, 0>(x0, x1, 1, out);
            turn<1, 1, 1, 0>(x0, x1, 2, out);
            for (size_t i = 3; i < n; ++i) {
                turn<1, 1, 1, 1>(x0, x1, i, out);
                done(i - 3);
            }
            turn<0, 1, 1, 1>(x0, x1, n, out);
            done(n - 3);
            turn<0, 0, 1, 1>(x0, x1, n + 1, out);
            done(n - 2);
            turn<0, 0, 0, 1>(x0, x1, n + 2, out);
            done(n - 1);
        } else {
            for (size_t i = 0; i < n; ++i) {
                turn<1, 0, 0, 0>(x0, x1, i, out);
                turn<0, 1, 0, 0>(x0, x1, i + 1, out);
                turn<0, 0, 1, 0>(x0, x1, i + 2, out);
                turn<0, 0, 0, 1>(x0, x1, i + 3, out);
                done(i);
            }
        }
    }

private:
    using f4 = simd::f4;

    struct Lanes {
        f4 k, a1, a2, a3, ic1, ic2;

        void load(const SvfSection* a, const SvfSection* b, const SvfSection* c, const SvfSection* d) {
            const SvfSection* s[4] = {a, b, c, d};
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

    // Stage 3 runs first, so it takes in3 before stage 2 renews it.
    template <bool S0, bool S1, bool S2, bool S3>
    inline void turn(const float* x0, const float* x1, size_t i, const Outputs& out) {
        f4 bp;
        f4 lp;
        if constexpr (S3) {
            st_[3].tick(in3_, bp, lp);
            const f4 hp = in3_ - st_[3].k * bp - lp;
            out.mid0[i - 3] = lp[0];
            out.mid1[i - 3] = lp[1];
            out.high0[i - 3] = hp[2];
            out.high1[i - 3] = hp[3];
        }
        if constexpr (S2) {
            st_[2].tick(in2_, bp, lp);
            const f4 hp = in2_ - st_[2].k * bp - lp;
            const f4 ap = in2_ - k2_ * bp;  // lanes 2, 3: the low band
            out.low0[i - 2] = ap[2];
            out.low1[i - 2] = ap[3];
            in3_ = __builtin_shufflevector(lp, hp, 0, 1, 4, 5);  // lp2 | hp2
        }
        if constexpr (S1) {
            st_[1].tick(in1_, bp, lp);
            const f4 hp = in1_ - st_[1].k * bp - lp;
            in2_ = __builtin_shufflevector(hp, lp, 2, 3, 4, 5);  // upper | raw low
        }
        if constexpr (S0) {
            const f4 x = {x0[i], x1[i], x0[i], x1[i]};
            st_[0].tick(x, bp, lp);
            const f4 hp = x - st_[0].k * bp - lp;
            in1_ = __builtin_shufflevector(lp, hp, 0, 1, 4, 5);  // lp1 | hp1
        }
    }

    SvfSection spare0_;
    SvfSection spare1_;
    Lanes st_[4];
    f4 k2_;
    f4 in1_{};
    f4 in2_{};
    f4 in3_{};
};
