// x^y in single precision for the quantiser's gamma curves, the same bits on
// every platform and in every form: plain double arithmetic (no library call,
// nothing an FMA could contract on x86-64 without FMA). Before the one rounding
// to float the relative error is about 1e-15, so the result is the correctly
// rounded float but for rare near-halfway cases, where it is the neighbour: the
// error stays below one unit in the last place.
//
//   float v = power::pow(x, y);   simd::f4 v = power::pow(xs, y);   power::pow_lanes(p, y, n);
//   power::pow_lanes_of_levels<simd::f8>(p, y, n)    // inside the AVX2 road (isa.h)
//
// Meant for x >= 0 and 0.001 <= y <= 64 (the quantiser's exponents are 0.1 ..
// 10). pow(0, y) = 0, pow(1, y) = 1 (also for a NaN y), pow(inf, y) = inf; a
// NaN x or y gives NaN, and so does a negative x. Subnormal x are powers like
// any other, unless the thread reads denormals as zero (then they count as 0).
//
// How: x = 2^k m with m in [sqrt(1/2), sqrt(2)); log2(m) from the odd series in
// s = (m - 1) / (m + 1); then y k (exact) and y log2(m) are split into 64ths
// and a remainder, and 2^(j/64) from a table times a short polynomial gives
// the power. Pure functions, safe on any thread.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/isa.h"
#include "engine/simd.h"

namespace power {

namespace detail {

// 2^(j / 64), each rounded to the nearest double.
alignas(64) inline constexpr double EXP2_64THS[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

// log2(m) = s P(s^2), a near-minimax fit for |s| <= 3 - 2 sqrt(2) (relative
// error about 1.4e-17).
inline constexpr double LOG2_P[8] = {
    0x1.71547652b82fep+1, 0x1.ec709dc3a047dp-1, 0x1.2776c50ee39dcp-1, 0x1.a61762d693934p-2,
    0x1.484afb7a67652p-2, 0x1.0ca160627dbfcp-2, 0x1.c46e1440404d7p-3, 0x1.b592d3c48c41cp-3,
};

// 2^(g/64) = 1 + g Q(g) for |g| <= 1/2 (relative error about 2.4e-18), that
// is 2^f for |f| <= 1/128 with the powers of 64 folded into the coefficients.
inline constexpr double EXP2_Q[5] = {
    0x1.62e42fefa39efp-7, 0x1.ebfbdff82ac52p-15, 0x1.c6b08d70496c1p-23, 0x1.3b2ad0385b409p-31,
    0x1.5d8812769ed72p-40,
};

// Adding and subtracting it rounds a double below 2^51 to a whole number (in
// the default rounding mode); the sum's low bits hold that number.
inline constexpr double ROUNDER = 0x1.8p52;

// 2^200 in 64ths: 64 y k beyond it gives a result far outside the float range
// (0 or infinity) however the rest falls, for every y up to 64.
inline constexpr double Y_K_LIMIT = 12800.0;

// The exponent that stands in for log2(0): low enough to give 0 for any y.
inline constexpr int32_t ZERO_EXPONENT = -(1 << 24);

// Two double lanes: half an f4 (one SSE2 register); four: half an f8.
using d2 = double __attribute__((vector_size(16)));
using u2 = uint64_t __attribute__((vector_size(16)));
using d4 = double __attribute__((vector_size(32)));
using u4 = uint64_t __attribute__((vector_size(32)));
using u32x4 = uint32_t __attribute__((vector_size(16)));
using u32x8 = uint32_t __attribute__((vector_size(32)));
using f2 = float __attribute__((vector_size(8)));

// The double vector that holds half of a float vector, and its bits.
template <class F>
struct Half;
template <>
struct Half<simd::f4> {
    using D = d2;
    using U = u32x4;
};
template <>
struct Half<simd::f8> {
    using D = d4;
    using U = u32x8;
};

// Lanes 0, 1 and lanes 2, 3 widened to doubles, and two pairs narrowed back
// (cvtps2pd, cvtdq2pd, cvtpd2ps; GCC's generic conversions of half vectors go
// lane by lane).
#if defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
SIMD_INLINE d2 low_half(simd::f4 v) { return __builtin_ia32_cvtps2pd(v); }
SIMD_INLINE d2 low_half(simd::i4 v) { return __builtin_ia32_cvtdq2pd(v); }
SIMD_INLINE d2 high_half(simd::f4 v) { return __builtin_ia32_cvtps2pd(__builtin_shufflevector(v, v, 2, 3, 2, 3)); }
SIMD_INLINE d2 high_half(simd::i4 v) { return __builtin_ia32_cvtdq2pd(__builtin_shufflevector(v, v, 2, 3, 2, 3)); }
SIMD_INLINE simd::f4 narrow(d2 lo, d2 hi) {
    return __builtin_shufflevector(__builtin_ia32_cvtpd2ps(lo), __builtin_ia32_cvtpd2ps(hi), 0, 1, 4, 5);
}
#else
SIMD_INLINE d2 low_half(simd::f4 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), d2); }
SIMD_INLINE d2 low_half(simd::i4 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), d2); }
SIMD_INLINE d2 high_half(simd::f4 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), d2); }
SIMD_INLINE d2 high_half(simd::i4 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), d2); }
SIMD_INLINE simd::f4 narrow(d2 lo, d2 hi) {
    return __builtin_shufflevector(__builtin_convertvector(lo, f2), __builtin_convertvector(hi, f2), 0, 1, 2, 3);
}
#endif
// Eight lanes: four and four (vcvtps2pd, vcvtdq2pd, vcvtpd2ps on the AVX2 road; see simd.h).
#if SIMD_AVX2_BUILTINS
SIMD_AVX2_HELPER d4 low_half(simd::f8 v) { return __builtin_ia32_cvtps2pd256(__builtin_shufflevector(v, v, 0, 1, 2, 3)); }
SIMD_AVX2_HELPER d4 low_half(simd::i8 v) { return __builtin_ia32_cvtdq2pd256(__builtin_shufflevector(v, v, 0, 1, 2, 3)); }
SIMD_AVX2_HELPER d4 high_half(simd::f8 v) { return __builtin_ia32_cvtps2pd256(__builtin_shufflevector(v, v, 4, 5, 6, 7)); }
SIMD_AVX2_HELPER d4 high_half(simd::i8 v) { return __builtin_ia32_cvtdq2pd256(__builtin_shufflevector(v, v, 4, 5, 6, 7)); }
SIMD_AVX2_HELPER simd::f8 narrow(d4 lo, d4 hi) {
    return __builtin_shufflevector(__builtin_ia32_cvtpd2ps256(lo), __builtin_ia32_cvtpd2ps256(hi), 0, 1, 2, 3, 4, 5, 6, 7);
}
#else
SIMD_INLINE d4 low_half(simd::f8 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), d4); }
SIMD_INLINE d4 low_half(simd::i8 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), d4); }
SIMD_INLINE d4 high_half(simd::f8 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), d4); }
SIMD_INLINE d4 high_half(simd::i8 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), d4); }
SIMD_INLINE simd::f8 narrow(d4 lo, d4 hi) {
    return __builtin_shufflevector(__builtin_convertvector(lo, simd::f4), __builtin_convertvector(hi, simd::f4), 0,
                                   1, 2, 3, 4, 5, 6, 7);
}
#endif

inline uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
inline double from_bits(uint64_t v) { return std::bit_cast<double>(v); }
SIMD_INLINE u2 bits(d2 v) { return (u2)v; }
SIMD_INLINE d2 from_bits(u2 v) { return (d2)v; }
SIMD_INLINE u4 bits(d4 v) { return (u4)v; }
SIMD_INLINE d4 from_bits(u4 v) { return (d4)v; }

inline double gather(uint64_t j) { return EXP2_64THS[j]; }
SIMD_INLINE d2 gather(u2 j) { return d2{EXP2_64THS[j[0]], EXP2_64THS[j[1]]}; }
SIMD_INLINE d4 gather(u4 j) { return d4{EXP2_64THS[j[0]], EXP2_64THS[j[1]], EXP2_64THS[j[2]], EXP2_64THS[j[3]]}; }

// v > lo ? v : lo and v < hi ? v : hi (maxsd / minsd and their pairs).
inline double at_least(double v, double lo) { return v > lo ? v : lo; }
inline double at_most(double v, double hi) { return v < hi ? v : hi; }
#if defined(__SSE2__)
SIMD_INLINE d2 at_least(d2 v, double lo) { return __builtin_ia32_maxpd(v, d2{lo, lo}); }
SIMD_INLINE d2 at_most(d2 v, double hi) { return __builtin_ia32_minpd(v, d2{hi, hi}); }
#else
SIMD_INLINE d2 at_least(d2 v, double lo) { return v > d2{lo, lo} ? v : d2{lo, lo}; }
SIMD_INLINE d2 at_most(d2 v, double hi) { return v < d2{hi, hi} ? v : d2{hi, hi}; }
#endif
#if SIMD_AVX2_BUILTINS
SIMD_AVX2_HELPER d4 at_least(d4 v, double lo) { return __builtin_ia32_maxpd256(v, d4{lo, lo, lo, lo}); }
SIMD_AVX2_HELPER d4 at_most(d4 v, double hi) { return __builtin_ia32_minpd256(v, d4{hi, hi, hi, hi}); }
#else
SIMD_INLINE d4 at_least(d4 v, double lo) { return v > d4{lo, lo, lo, lo} ? v : d4{lo, lo, lo, lo}; }
SIMD_INLINE d4 at_most(d4 v, double hi) { return v < d4{hi, hi, hi, hi} ? v : d4{hi, hi, hi, hi}; }
#endif

// A constant as D: vector constants come from memory as they are, where a
// scalar one would be spread over the lanes at run time.
template <class D>
SIMD_INLINE constexpr D constant(double v) {
    if constexpr (sizeof(D) == sizeof(double)) {
        return v;
    } else if constexpr (sizeof(D) == 2 * sizeof(double)) {
        return D{v, v};
    } else {
        const d2 one{v};
        return __builtin_shufflevector(one, one, 0, 0, 0, 0);  // a broadcast (see simd::splat)
    }
}

// 64 y log2(2^k m) for m in [sqrt(1/2), sqrt(2)) and a whole k (both exact
// doubles), with y64 = 64 y, as a whole number plus the rounder (exact) and a
// rest. D is double or d2: the same operations in the same order.
template <class D>
struct Exponent {
    D whole;  // a whole number + ROUNDER
    D rest;
};

// The exponent in two steps (the vector passes run them apart): the part from
// k and s = (m - 1) / (m + 1), then log2(m) = s p(s^2).
template <class D>
struct Start {
    D s;
    D whole;  // 64 y k, rounded to a whole number, + ROUNDER
    D rest;   // what that rounding left of 64 y k
};

template <class D>
SIMD_INLINE Start<D> start(D m, D k, D y64) {
    const auto C = constant<D>;
    // 64 y k is exact (y has 24 bits, |k| < 2^25), so only 64 y log2(m) is
    // rounded below, by far less than 2^-40.
    const D a = at_most(at_least(y64 * k, -Y_K_LIMIT), Y_K_LIMIT);
    const D a_round = a + C(ROUNDER);
    return Start<D>{(m - C(1.0)) / (m + C(1.0)), a_round, a - (a_round - C(ROUNDER))};
}

template <class D>
SIMD_INLINE Exponent<D> exponent(Start<D> st, D y64) {
    const auto C = constant<D>;
    const D u = st.s * y64;
    // p by Estrin's scheme (short chains that overlap).
    const D z = st.s * st.s;
    const D z2 = z * z;
    const D z4 = z2 * z2;
    const D p = ((C(LOG2_P[0]) + C(LOG2_P[1]) * z) + z2 * (C(LOG2_P[2]) + C(LOG2_P[3]) * z)) +
                z4 * ((C(LOG2_P[4]) + C(LOG2_P[5]) * z) + z2 * (C(LOG2_P[6]) + C(LOG2_P[7]) * z));
    return Exponent<D>{st.whole, st.rest + u * p};
}

// 2^(e / 64).
template <class D>
SIMD_INLINE D exp2_64ths(Exponent<D> e) {
    const auto C = constant<D>;
    const D r_round = e.rest + C(ROUNDER);
    const D g = e.rest - (r_round - C(ROUNDER));  // |g| <= 1/2: 2^(g/64) is left
    // The two whole parts together, n = 64 q + j: 2^(j/64) from the table and
    // q added to its exponent. The rounders' own bits shift out past bit 63.
    const auto n = bits(e.whole) + bits(r_round);
    const auto j = n & 63u;
    const D scale = from_bits(bits(gather(j)) + ((n - j) << 46));
    const D g2 = g * g;
    const D g4 = g2 * g2;
    const D small = (C(EXP2_Q[0]) * g + g2 * (C(EXP2_Q[1]) + C(EXP2_Q[2]) * g)) + g4 * (C(EXP2_Q[3]) + C(EXP2_Q[4]) * g);
    return scale * (C(1.0) + small);
}

// x = 2^k m for x > 0, lane-wise; 0 (and anything below) gets an exponent
// that makes its power 0.
template <class F>
struct Split {
    F m;
    simd::Mask<F> k;
};

template <class F>
SIMD_INLINE Split<F> split(F x) {
    using I = simd::Mask<F>;
    using U = typename Half<F>::U;
    const I tiny = x < 0x1p-126f;  // subnormals are scaled into the normal range
    const F normal = simd::select<F>(tiny, x * 0x1p24f, x);
    const U b = (U)normal;
    const I k = (I)(b - 0x3F3504F3u) >> 23;  // 0x3F3504F3: sqrt(1/2)
    const F m = (F)(b - ((U)k << 23));
    return Split<F>{m, k + (tiny & -24) + ((x == 0.0f) & ZERO_EXPONENT)};
}

// Both halves of a float vector, on the way.
template <class F>
struct Starts {
    using D = typename Half<F>::D;
    Start<D> lo;
    Start<D> hi;
};

template <class F>
struct Exponents {
    using D = typename Half<F>::D;
    Exponent<D> lo;
    Exponent<D> hi;
};

template <class F>
SIMD_INLINE Starts<F> starts(F x, double y64) {
    using D = typename Half<F>::D;
    const Split<F> s = split(x);
    const D y = constant<D>(y64);
    return Starts<F>{start<D>(low_half(s.m), low_half(s.k), y), start<D>(high_half(s.m), high_half(s.k), y)};
}

template <class F>
SIMD_INLINE Exponents<F> exponents(const Starts<F>& st, double y64) {
    using D = typename Half<F>::D;
    const D y = constant<D>(y64);
    return Exponents<F>{exponent<D>(st.lo, y), exponent<D>(st.hi, y)};
}

template <class F>
SIMD_INLINE F for_nan_exponent(F x) {
    return simd::select<F>(x == 1.0f, simd::splat<F>(1.0f), simd::splat<F>(NAN));
}

// The powers of x from its exponents; with Checked, NaN, infinity and negative
// x as the scalar form has them (without, x must be finite and not negative).
template <bool Checked = true, class F>
SIMD_INLINE F finish(F x, const Exponents<F>& e) {
    const F v = narrow(exp2_64ths(e.lo), exp2_64ths(e.hi));
    if constexpr (!Checked) return v;
    const F special = simd::select<F>(x < 0.0f, simd::splat<F>(NAN), x);  // NaN and infinity stay
    return simd::select<F>((x >= 0.0f) & (x < INFINITY), v, special);
}

template <bool Checked, class F>
inline void pow_lanes(float* v, float y, size_t n) {
    constexpr size_t W = simd::lanes<F>;
    if (y != y) {
        for (size_t i = 0; i < n; i += W) simd::store(v + i, for_nan_exponent(simd::load<F>(v + i)));
        return;
    }
    // In three passes, each short enough for the processor to overlap many
    // lanes: the division, the logarithm, the exponential.
    constexpr size_t CHUNK = 64;
    Starts<F> st[CHUNK / W];
    Exponents<F> e[CHUNK / W];
    const double y64 = 64.0 * y;
    for (size_t at = 0; at < n; at += CHUNK) {
        const size_t lanes = n - at < CHUNK ? n - at : CHUNK;
        float* w = v + at;
        for (size_t i = 0; i < lanes; i += W) st[i / W] = starts(simd::load<F>(w + i), y64);
        for (size_t i = 0; i < lanes; i += W) e[i / W] = exponents(st[i / W], y64);
        for (size_t i = 0; i < lanes; i += W) simd::store(w + i, finish<Checked>(simd::load<F>(w + i), e[i / W]));
    }
}

}  // namespace detail

// x^y; see the top of the file for the domain and the special values.
inline float pow(float x, float y) {
    if (y != y) return x == 1.0f ? 1.0f : NAN;
    if (!(x > 0.0f && x < INFINITY)) {
        if (x == 0.0f) return 0.0f;
        return x < 0.0f ? NAN : x;  // NaN or infinity
    }
    const bool tiny = x < 0x1p-126f;  // subnormals are scaled into the normal range
    const uint32_t b = std::bit_cast<uint32_t>(tiny ? x * 0x1p24f : x);
    const int32_t k = static_cast<int32_t>(b - 0x3F3504F3u) >> 23;  // 0x3F3504F3: sqrt(1/2)
    const float m = std::bit_cast<float>(b - (static_cast<uint32_t>(k) << 23));
    const int32_t whole = tiny ? k - 24 : k;
    const double y64 = 64.0 * y;
    return static_cast<float>(detail::exp2_64ths(detail::exponent<double>(detail::start<double>(m, whole, y64), y64)));
}

// pow(x[i], y) in each lane, bit for bit (F = simd::f4 or simd::f8).
template <class F>
SIMD_INLINE F pow(F x, float y) {
    if (y != y) return detail::for_nan_exponent(x);
    const double y64 = 64.0 * y;
    return detail::finish(x, detail::exponents(detail::starts(x, y64), y64));
}

// v[i] := pow(v[i], y) for i < n rounded up to the lanes of F (v readable and
// writable that far), bit for bit; faster than pow() on vectors one by one.
template <class F = simd::f4>
inline void pow_lanes(float* v, float y, size_t n) {
    detail::pow_lanes<true, F>(v, y, n);
}

// pow_lanes() for v[i] finite and not negative for i < n (the quantiser's
// levels), which it spares the checks for other values; past n, lanes may hold
// anything and get unspecified results.
template <class F = simd::f4>
inline void pow_lanes_of_levels(float* v, float y, size_t n) {
    detail::pow_lanes<false, F>(v, y, n);
}

// 10^x, bit for bit what std::pow(10.0f, x) gives: the Band's gamma and the dB
// gains at the block rate. MinGW-w64's powf takes about 100 ns a call (x87,
// through double pow; glibc's about 8). For |x| <= 2 it gives exactly what
// pow() here gives, for every such float (all 2^31 of them are compared in the
// Windows build's tests, tests/engine/power_sweep_test.cpp), at a fraction of
// the time. Everywhere else, the library's.
inline float decimal(float x) {
#if defined(__MINGW32__)
    if (std::fabs(x) <= 2.0f) return pow(10.0f, x);
#endif
    return std::pow(10.0f, x);
}

// pow_lanes_of_levels() eight lanes at a time, for callers outside the AVX2
// road (the processor must run it).
ENGINE_AVX2 inline void pow_lanes_of_levels_avx2(float* v, float y, size_t n) {
    detail::pow_lanes<false, simd::f8>(v, y, n);
}

}  // namespace power
