#include "engine/quantiser.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>

#include "engine/numeric.h"
#include "engine/power.h"
#include "engine/simd.h"

// crush() at the end of this file states the crush of one sample, step by
// step. The lane passes here do it four (SSE2) or eight (AVX2) samples at a
// time, each lane taking crush()'s steps in its order, so the results equal
// it bit for bit. Where they differ in form: crush()'s branches on a sample
// are masks and selects; its branches on the settings are taken once per
// piece (templates on the mode, the fraction and the shape); the two powers
// run in passes of their own over the piece, and one whose exponent is
// exactly 1 is skipped (pow(l, 1) is l). Without powers (Gamma 0) a piece
// goes through in one pass.

namespace {

constexpr size_t CHUNK = CrusherSettings::PADDED_MAX;  // a multiple of 8

enum class Shape { Identity, Soft, Hard, Step };

Shape shape_of(float h) {
    if (h == 0.0f) return Shape::Identity;
    if (h == 1.0f) return Shape::Step;
    if (h < 0.5f) return Shape::Soft;
    return Shape::Hard;  // also NaN
}

// floor(v) for the grid's v = level x count, which is never negative (a level
// lies in [0, 1], a count is a whole number 0..65535) but may be NaN: then the
// trunc of a non-negative number, and NaN stays NaN through the added v - v.
template <class F>
SIMD_INLINE F floor_grid(F v) {
#if SIMD_AVX2_BUILTINS
    // With AVX2 one rounding instruction gives floor(v), which is the same
    // for every v >= 0 and NaN.
    if constexpr (simd::lanes<F> == 8) return simd::floor(v);
#endif
    const F bounded = simd::less_of(v, simd::splat<F>(8388608.0f));  // NaN gives the bound
    const F whole = __builtin_convertvector(__builtin_convertvector(bounded, simd::Mask<F>), F);
    return whole + (v - v);
}

// mask ? 1 : 0, lane-wise.
template <class F>
SIMD_INLINE F mask_one(simd::Mask<F> mask) {
    return simd::from_bits<F>(mask & simd::bits(simd::splat<F>(1.0f)));
}

// shape_at(t, h) lane-wise, for h of shape S.
template <Shape S, class F>
SIMD_INLINE F shape(F t, F h) {
    if constexpr (S == Shape::Identity) {
        return t;
    } else if constexpr (S == Shape::Step) {
        // The Hard blend reduces exactly to the step at h = 1.
        return mask_one<F>(t >= 0.5f);
    } else {
        const F u = (3.0f - 2.0f * t) * (t * t);
        F r;
        if constexpr (S == Shape::Soft) {
            r = t + (u - t) * (2.0f * h);
        } else {
            r = u + (mask_one<F>(t >= 0.5f) - u) * (2.0f * h - 1.0f);
        }
        return simd::select<F>(t == 0.0f, t, r);
    }
}

// grid_at(v, n, h) lane-wise.
template <Shape S, class F>
SIMD_INLINE F grid(F v, F n, F h) {
    const F vn = v * n;
    const F whole = floor_grid(vn);
    return (whole + shape<S>(vn - whole, h)) / n;
}

// The sign of x as +-1; for 0 and NaN it does not matter (their result is 0).
template <class F>
SIMD_INLINE F sign_of(F x) {
    return simd::copysign(simd::splat<F>(1.0f), x);
}

template <class F>
struct Consts {
    F lower;
    F upper;
    F fraction;
    F hardness;

    explicit Consts(const CrusherSettings& cs)
        : lower(simd::splat<F>(cs.lower_count)), upper(simd::splat<F>(cs.upper_count)),
          fraction(simd::splat<F>(cs.fraction)), hardness(simd::splat<F>(cs.hardness)) {}
};

// max(drive, 1e-6), and min(|x| d, 1): the clipped driven magnitude.
template <class F>
SIMD_INLINE F drive_floor(F drive) {
    return simd::greater_of(drive, simd::splat<F>(1e-6f));
}
template <class F>
SIMD_INLINE F clipped(F x, F d) {
    return simd::less_of(simd::abs(x) * d, simd::splat<F>(1.0f));
}

// The quantised level from l (after the gamma curve), before the inverse gamma.
template <bool Symmetric, bool Fraction, Shape S, class F>
SIMD_INLINE F level(const Consts<F>& k, F x, F l) {
    F m;
    if constexpr (Symmetric) {
        m = grid<S>(l, k.lower, k.hardness);
        if constexpr (Fraction) m = m + k.fraction * (grid<S>(l, k.upper, k.hardness) - m);
    } else {
        const F s = sign_of(x);
        const F o = (s * l + 1.0f) * 0.5f;
        m = grid<S>(o, k.lower, k.hardness);
        if constexpr (Fraction) m = m + k.fraction * (grid<S>(o, k.upper, k.hardness) - m);
        // The fade near zero, as in crush().
        const F b = l / 0.05f;
        m = simd::select<F>(l < 0.05f, m * b + (1.0f - b) * o, m);
        m = (2.0f * m - 1.0f) * s;
    }
    return simd::greater_of(m, simd::splat<F>(0.0f));  // max(m, 0), NaN gives 0
}

// Back through the drive with the sign; 0 and NaN inputs give 0.
template <class F>
SIMD_INLINE F restore(F x, F m, F d) {
    const F r = m * sign_of(x) / d;
    return simd::from_bits<F>((simd::splat<F>(0.0f) < simd::abs(x)) & simd::bits(r));
}

// Gamma 0: the whole crush in one pass.
template <bool Symmetric, bool Fraction, Shape S, class F>
void crush_linear(const CrusherSettings& cs, const float* x, const float* drive, float* y, size_t n) {
    const Consts<F> k(cs);
    for (size_t i = 0; i < n; i += simd::lanes<F>) {
        const F xi = simd::load<F>(x + i);
        const F d = drive_floor(simd::load<F>(drive + i));
        const F m = level<Symmetric, Fraction, S>(k, xi, clipped(xi, d));
        simd::store(y + i, restore(xi, m, d));
    }
}

inline size_t slot(uint32_t bits) { return (bits * 0x9E3779B1u) >> 22; }
static_assert(PowCache::SIZE == size_t{1} << 10, "slot() takes the top 10 bits");

// Any Gamma: passes around the two powers.
template <bool Symmetric, bool Fraction, Shape S, class F>
void crush_curved(const CrusherSettings& cs, const float* x, const float* drive, float* y, size_t n,
                  PowCache* cache) {
    constexpr size_t W = simd::lanes<F>;
    const Consts<F> k(cs);
    alignas(32) float d[CHUNK];
    alignas(32) float l[CHUNK];
    const size_t lanes = simd::round_up<F>(n);
    for (size_t i = 0; i < lanes; i += W) {
        const F di = drive_floor(simd::load<F>(drive + i));
        simd::store(d + i, di);
        simd::store(l + i, clipped(simd::load<F>(x + i), di));
    }
    if (cs.gamma != 1.0f) power::pow_lanes_of_levels<F>(l, cs.gamma, n);
    for (size_t i = 0; i < lanes; i += W) {
        simd::store(l + i, level<Symmetric, Fraction, S>(k, simd::load<F>(x + i), simd::load<F>(l + i)));
    }
    if (cs.inverse_gamma != 1.0f) {
        // Only full hardness quantises to a small set of levels worth caching.
        if (S == Shape::Step && cache != nullptr) {
            if constexpr (W == 8) {
                cache->apply_avx2(l, cs.inverse_gamma, n);
            } else {
                cache->apply(l, cs.inverse_gamma, n);
            }
        } else {
            power::pow_lanes_of_levels<F>(l, cs.inverse_gamma, n);
        }
    }
    for (size_t i = 0; i < lanes; i += W) {
        simd::store(y + i, restore(simd::load<F>(x + i), simd::load<F>(l + i), simd::load<F>(d + i)));
    }
}

template <bool Symmetric, bool Fraction, Shape S, class F>
void crush_shaped(const CrusherSettings& cs, const float* x, const float* drive, float* y, size_t n,
                  PowCache* cache) {
    if (cs.gamma == 1.0f && cs.inverse_gamma == 1.0f) {
        crush_linear<Symmetric, Fraction, S, F>(cs, x, drive, y, simd::round_up<F>(n));
    } else {
        crush_curved<Symmetric, Fraction, S, F>(cs, x, drive, y, n, cache);
    }
}

template <bool Symmetric, bool Fraction, class F>
void crush_mode(const CrusherSettings& cs, const float* x, const float* drive, float* y, size_t n,
                PowCache* cache) {
    switch (shape_of(cs.hardness)) {
        case Shape::Identity: crush_shaped<Symmetric, Fraction, Shape::Identity, F>(cs, x, drive, y, n, cache); break;
        case Shape::Soft: crush_shaped<Symmetric, Fraction, Shape::Soft, F>(cs, x, drive, y, n, cache); break;
        case Shape::Hard: crush_shaped<Symmetric, Fraction, Shape::Hard, F>(cs, x, drive, y, n, cache); break;
        case Shape::Step: crush_shaped<Symmetric, Fraction, Shape::Step, F>(cs, x, drive, y, n, cache); break;
    }
}

template <class F>
void crush_lanes(const CrusherSettings& cs, const float* x, const float* drive, float* y, size_t n,
                 PowCache* cache) {
    const bool fraction = cs.fraction != 0.0f;  // a NaN fraction blends too
    if (cs.mode == CrushMode::Symmetric) {
        if (fraction) crush_mode<true, true, F>(cs, x, drive, y, n, cache);
        else crush_mode<true, false, F>(cs, x, drive, y, n, cache);
    } else {
        if (fraction) crush_mode<false, true, F>(cs, x, drive, y, n, cache);
        else crush_mode<false, false, F>(cs, x, drive, y, n, cache);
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

void PowCache::clear(float e) {
    exponent = e;
    std::fill(std::begin(key), std::end(key), EMPTY);
}

// Inline, so that GCC may inline it into both: in a position-independent
// build it would call an exported function.
inline float PowCache::pow(float x, float e) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const size_t k = slot(bits);
    if (key[k] != bits) {
        key[k] = bits;
        value[k] = power::pow(x, e);
    }
    return value[k];
}

void PowCache::apply(float* v, float e, size_t n) {
    if (std::bit_cast<uint32_t>(e) != std::bit_cast<uint32_t>(exponent)) clear(e);
    // Four at a time: a group with a miss goes through the vector power whole
    // (cheaper than sorting out the misses, which come in no pattern).
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t bits[4];
        size_t k[4];
        bool hit = true;
        for (size_t j = 0; j < 4; ++j) {
            bits[j] = std::bit_cast<uint32_t>(v[i + j]);
            k[j] = slot(bits[j]);
            hit &= key[k[j]] == bits[j];
        }
        if (hit) {
            for (size_t j = 0; j < 4; ++j) v[i + j] = value[k[j]];
            continue;
        }
        simd::store(v + i, power::pow(simd::load(v + i), e));
        for (size_t j = 0; j < 4; ++j) {
            key[k[j]] = bits[j];
            value[k[j]] = v[i + j];
        }
    }
    for (; i < n; ++i) v[i] = pow(v[i], e);
}

void PowCache::apply_avx2(float* v, float e, size_t n) {
    if (std::bit_cast<uint32_t>(e) != std::bit_cast<uint32_t>(exponent)) clear(e);
    // slot() and the hit test of apply() lane-wise; a group with a miss goes
    // through the vector power whole and its entries are stored lane by lane,
    // in lane order as apply() stores them.
    const __m256i golden = _mm256_set1_epi32(static_cast<int>(0x9E3779B1u));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        const __m256i k = _mm256_srli_epi32(_mm256_mullo_epi32(bits, golden), 22);
        const __m256i keys = _mm256_i32gather_epi32(reinterpret_cast<const int*>(key), k, 4);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(keys, bits))) == 0xFF) {
            _mm256_storeu_ps(v + i, _mm256_i32gather_ps(value, k, 4));
            continue;
        }
        alignas(32) uint32_t b[8];
        alignas(32) uint32_t slots[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), bits);
        _mm256_store_si256(reinterpret_cast<__m256i*>(slots), k);
        power::pow_lanes<simd::f8>(v + i, e, 8);
        for (size_t j = 0; j < 8; ++j) {
            key[slots[j]] = b[j];
            value[slots[j]] = v[i + j];
        }
    }
    for (; i < n; ++i) v[i] = pow(v[i], e);
}

ENGINE_SSE2 void CrusherSettings::crush_padded(const float* x, const float* drive, float* y, size_t n,
                                           PowCache* cache) const {
    crush_lanes<simd::f4>(*this, x, drive, y, n, cache);
}

ENGINE_AVX2 void CrusherSettings::crush_padded_avx2(const float* x, const float* drive, float* y, size_t n,
                                                PowCache* cache) const {
    crush_lanes<simd::f8>(*this, x, drive, y, n, cache);
}

void CrusherSettings::crush_block(const float* x, const float* drive, float* y, size_t n, Isa isa) const {
    alignas(32) float xs[CHUNK];
    alignas(32) float ds[CHUNK];
    for (size_t at = 0; at < n; at += CHUNK) {
        const size_t k = std::min(CHUNK, n - at);
        const size_t lanes = simd::round_up<simd::f8>(k);
        std::copy_n(x + at, k, xs);
        std::copy_n(drive + at, k, ds);
        std::fill(xs + k, xs + lanes, 0.0f);  // spare lanes crush silence
        std::fill(ds + k, ds + lanes, 1.0f);
        if (isa == Isa::Avx2) {
            crush_padded_avx2(xs, ds, xs, k);
        } else {
            crush_padded(xs, ds, xs, k);
        }
        std::copy_n(xs, k, y + at);
    }
}

namespace {

// The step shape at position t in [0, 1) with hardness h: t itself at h = 0, a
// smoothstep at h = 0.5, plain rounding (halves up) at h = 1.
float shape_at(float t, float h) {
    if (t == 0.0f || h == 0.0f) return t;
    const float u = (3.0f - 2.0f * t) * (t * t);
    if (h < 0.5f) return t + (u - t) * (2.0f * h);
    const float step = t >= 0.5f ? 1.0f : 0.0f;
    return u + (step - u) * (2.0f * h - 1.0f);  // also for a NaN h
}

// v in [0, 1] on a grid of n steps, shaped between them.
float grid_at(float v, float n, float h) {
    const float vn = v * n;
    const float whole = std::floor(vn);
    return (whole + shape_at(vn - whole, h)) / n;
}

}  // namespace

// One sample, step by step as the rules have it: the plain statement of what
// the lane passes above do (the engine crushes whole pieces with them). Kept
// last: placed before them, it changes how GCC builds the SSE2 passes, and
// the defaults run about a tenth slower.
float CrusherSettings::crush(float x, float drive) const {
    if (!(std::fabs(x) > 0.0f)) return 0.0f;  // 0 and NaN
    const float sign = x > 0.0f ? 1.0f : -1.0f;
    const float d = numeric::max(drive, 1e-6f);
    const float l = power::pow(numeric::min(std::fabs(x) * d, 1.0f), gamma);
    float m;
    if (mode == CrushMode::Symmetric) {
        m = grid_at(l, lower_count, hardness);
        if (fraction != 0.0f) m = m + fraction * (grid_at(l, upper_count, hardness) - m);
    } else {
        // The signed level on a grid over [-1, 1], mapped to [0, 1].
        const float o = (sign * l + 1.0f) * 0.5f;
        m = grid_at(o, lower_count, hardness);
        if (fraction != 0.0f) m = m + fraction * (grid_at(o, upper_count, hardness) - m);
        // The signed grid has no level at zero: small signals fade towards the
        // unquantised value so that silence stays silent.
        if (l < 0.05f) {
            const float b = l / 0.05f;
            m = m * b + (1.0f - b) * o;
        }
        m = (2.0f * m - 1.0f) * sign;
    }
    if (!(m > 0.0f)) m = 0.0f;  // negatives, -0 and NaN give +0
    return power::pow(m, inverse_gamma) * sign / d;
}
