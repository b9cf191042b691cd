#include "engine/quantiser.h"

#include <algorithm>
#include <cmath>

#include "engine/numeric.h"
#include "engine/simd.h"

// The quantiser runs over a whole piece four lanes at a time, in passes: the
// driven magnitude, the grid, the sign and drive restored. The two powers run
// as plain library calls in passes of their own, skipped when the exponent is
// exactly 1 (pow(l, 1) is l). Each lane computes exactly what the rules say for
// one sample, so the results equal a sample-by-sample crush bit for bit.

namespace {

using simd::f4;
using simd::i4;

constexpr size_t CHUNK = 64;  // samples per pass; a multiple of 4

enum class Shape { Identity, Soft, Hard, Step };

Shape shape_of(float h) {
    if (h == 0.0f) return Shape::Identity;
    if (h == 1.0f) return Shape::Step;
    if (h < 0.5f) return Shape::Soft;
    return Shape::Hard;  // also NaN
}

// The step shape at position t in [0, 1) with hardness h: t itself at h = 0, a
// smoothstep at h = 0.5, plain rounding (halves up) at h = 1.
template <Shape S>
inline f4 shape(f4 t, f4 h) {
    const f4 zero = simd::splat(0.0f);
    const f4 one = simd::splat(1.0f);
    if constexpr (S == Shape::Identity) {
        return t;
    } else if constexpr (S == Shape::Step) {
        // The Hard blend reduces exactly to the step at h = 1.
        return simd::select(t >= 0.5f, one, zero);
    } else {
        const f4 u = (3.0f - 2.0f * t) * (t * t);
        f4 r;
        if constexpr (S == Shape::Soft) {
            r = t + (u - t) * (2.0f * h);
        } else {
            const f4 step = simd::select(t >= 0.5f, one, zero);
            r = u + (step - u) * (2.0f * h - 1.0f);
        }
        return simd::select(t == 0.0f, t, r);
    }
}

template <Shape S>
inline f4 grid(f4 v, f4 n, f4 h) {
    const f4 vn = v * n;
    const f4 whole = simd::floor(vn);
    return (whole + shape<S>(vn - whole, h)) / n;
}

// The sign of x, with -1 also for 0 and NaN (whose results are replaced by 0).
inline f4 sign_of(f4 x) { return simd::select(x > 0.0f, simd::splat(1.0f), simd::splat(-1.0f)); }

// Pass 1: d = max(drive, 1e-6) and the clipped driven magnitude l.
void driven(const float* x, const float* drive, float* d, float* l, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        const f4 di = simd::max(simd::load(drive + i), simd::splat(1e-6f));
        simd::store(d + i, di);
        simd::store(l + i, simd::min(simd::abs(simd::load(x + i)) * di, simd::splat(1.0f)));
    }
}

// Pass 2: the quantised level, before the inverse gamma; in place over l.
template <bool Symmetric, bool Fraction, Shape S>
void quantise(const CrusherSettings& cs, const float* x, float* l, size_t n) {
    const f4 lower = simd::splat(cs.lower_count);
    const f4 upper = simd::splat(cs.upper_count);
    const f4 f = simd::splat(cs.fraction);
    const f4 h = simd::splat(cs.hardness);
    for (size_t i = 0; i < n; i += 4) {
        const f4 li = simd::load(l + i);
        f4 m;
        if constexpr (Symmetric) {
            m = grid<S>(li, lower, h);
            if constexpr (Fraction) m = m + f * (grid<S>(li, upper, h) - m);
        } else {
            const f4 s = sign_of(simd::load(x + i));
            const f4 o = (s * li + 1.0f) * 0.5f;
            m = grid<S>(o, lower, h);
            if constexpr (Fraction) m = m + f * (grid<S>(o, upper, h) - m);
            // The signed grid has no level at zero: small signals fade towards
            // the unquantised value so that silence stays silent.
            const f4 b = li / 0.05f;
            m = simd::select(li < 0.05f, m * b + (1.0f - b) * o, m);
            m = (2.0f * m - 1.0f) * s;
        }
        simd::store(l + i, simd::select(m > 0.0f, m, simd::splat(0.0f)));  // NaN gives 0 too
    }
}

// Pass 3: back through the drive with the sign; 0 and NaN inputs give 0.
void restore(const float* x, const float* m, const float* d, float* y, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        const f4 xi = simd::load(x + i);
        const f4 r = simd::load(m + i) * sign_of(xi) / simd::load(d + i);
        simd::store(y + i, simd::select((xi > 0.0f) | (xi < 0.0f), r, simd::splat(0.0f)));
    }
}

void power(float* v, float e, size_t n) {
    for (size_t i = 0; i < n; ++i) v[i] = std::pow(v[i], e);
}

template <bool Symmetric, bool Fraction>
void quantise_shaped(const CrusherSettings& cs, const float* x, float* l, size_t n) {
    switch (shape_of(cs.hardness)) {
        case Shape::Identity: quantise<Symmetric, Fraction, Shape::Identity>(cs, x, l, n); break;
        case Shape::Soft: quantise<Symmetric, Fraction, Shape::Soft>(cs, x, l, n); break;
        case Shape::Hard: quantise<Symmetric, Fraction, Shape::Hard>(cs, x, l, n); break;
        case Shape::Step: quantise<Symmetric, Fraction, Shape::Step>(cs, x, l, n); break;
    }
}

void quantise_any(const CrusherSettings& cs, const float* x, float* l, size_t n) {
    const bool fraction = cs.fraction != 0.0f;  // a NaN fraction blends too
    if (cs.mode == CrushMode::Symmetric) {
        if (fraction) quantise_shaped<true, true>(cs, x, l, n);
        else quantise_shaped<true, false>(cs, x, l, n);
    } else {
        if (fraction) quantise_shaped<false, true>(cs, x, l, n);
        else quantise_shaped<false, false>(cs, x, l, n);
    }
}

// 2^exponent - 1 in integers; the exponent is a whole number 1..16 after the
// bit-depth clamp, or NaN, which counts as 0 and gives no levels.
float level_count(float exponent) {
    const uint32_t e = std::min<uint32_t>(numeric::to_u32(exponent), 31);
    return static_cast<float>((uint32_t{1} << e) - 1);
}

}  // namespace

CrusherSettings CrusherSettings::make(float gamma, float bits, float smoothing, uint8_t mode) {
    CrusherSettings s;
    s.gamma = numeric::clamp(gamma, 0.1f, 10.0f);
    s.inverse_gamma = 1.0f / s.gamma;
    const float b = numeric::clamp(bits, 1.0f, 16.0f);
    const float whole = std::floor(b);
    s.lower_count = level_count(whole);
    s.upper_count = level_count(std::ceil(b));
    s.fraction = b - whole;
    s.hardness = 1.0f - numeric::clamp(smoothing, 0.0f, 1.0f);
    s.mode = mode;
    return s;
}

void CrusherSettings::crush_block(const float* x, const float* drive, float* y, size_t n) const {
    alignas(16) float xs[CHUNK];
    alignas(16) float ds[CHUNK];
    alignas(16) float l[CHUNK];
    for (size_t at = 0; at < n; at += CHUNK) {
        const size_t k = std::min(CHUNK, n - at);
        const size_t lanes = (k + 3) & ~size_t{3};
        std::copy_n(x + at, k, xs);
        std::copy_n(drive + at, k, ds);
        std::fill(xs + k, xs + lanes, 0.0f);  // spare lanes crush silence
        std::fill(ds + k, ds + lanes, 1.0f);
        driven(xs, ds, ds, l, lanes);
        if (gamma != 1.0f) power(l, gamma, k);
        quantise_any(*this, xs, l, lanes);
        if (inverse_gamma != 1.0f) power(l, inverse_gamma, k);
        restore(xs, l, ds, l, lanes);
        std::copy_n(l, k, y + at);
    }
}

float CrusherSettings::crush(float x, float drive) const {
    float y;
    crush_block(&x, &drive, &y, 1);
    return y;
}
