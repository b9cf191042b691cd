// Float lanes through the compiler's vector extension: four (f4, SSE2, every
// x86-64 processor) or eight (f8, AVX2). Every lane does exactly the
// single-precision operation that scalar code would, so vector kernels give the
// scalar results bit for bit, at either width.
//
//   simd::f4 v = simd::load(p);  v = simd::select(v > 0.0f, v, simd::splat(0.0f));
//   template <class F> ... simd::load<F>(p) ...      // F = f4 or f8
//
// Code that uses f8 runs only inside the AVX2 road (isa.h): the templates here
// carry no instruction-set attribute, and an f8 helper compiles to AVX2 code
// only once inlined into a function that has one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Every function that takes or returns a vector is always inlined: a vector
// of eight lanes passes by another convention in code with AVX than in code
// without, so such a call must never exist between the AVX2 roots and the
// plain code they inline (GCC flattens the roots all the way down; clang 14
// flattens one level only).
#define SIMD_INLINE [[gnu::always_inline]] inline
#define SIMD_LAMBDA __attribute__((always_inline))

namespace simd {

using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));
using f8 = float __attribute__((vector_size(32)));
using i8 = int32_t __attribute__((vector_size(32)));

// The lane count and the comparison-mask type of a float vector.
template <class F>
struct Lanes;
template <>
struct Lanes<f4> {
    static constexpr size_t count = 4;
    using Mask = i4;
};
template <>
struct Lanes<f8> {
    static constexpr size_t count = 8;
    using Mask = i8;
};
template <class F>
using Mask = typename Lanes<F>::Mask;
template <class F>
inline constexpr size_t lanes = Lanes<F>::count;

template <class F = f4>
SIMD_INLINE F splat(float v) {
    const f4 one{v};
    if constexpr (lanes<F> == 4) {
        return f4{v, v, v, v};
    } else {
        // (GCC builds F{v, ..., v} lane by lane; the shuffle is a broadcast.)
        return __builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0);
    }
}

template <class F = f4>
SIMD_INLINE F load(const float* p) {
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class F>
SIMD_INLINE void store(float* p, F v) {
    std::memcpy(p, &v, sizeof v);
}

// Vector casts between equal sizes reinterpret the bits.
template <class F>
SIMD_INLINE Mask<F> bits(F v) {
    return (Mask<F>)v;
}
template <class F>
SIMD_INLINE F from_bits(Mask<F> v) {
    return (F)v;
}

// Lane-wise mask ? a : b, for a comparison mask (all ones or all zeros per lane).
template <class F>
SIMD_INLINE F select(Mask<F> mask, F a, F b) {
    return from_bits<F>((mask & bits(a)) | (~mask & bits(b)));
}

template <class F>
SIMD_INLINE F abs(F v) {
    return from_bits<F>(bits(v) & 0x7fffffff);
}

template <class F>
SIMD_INLINE F copysign(F magnitude, F sign) {
    return from_bits<F>((bits(magnitude) & 0x7fffffff) | (bits(sign) & int32_t(0x80000000u)));
}

// a > b ? a : b and a < b ? a : b, lane-wise (maxps and minps: one instruction
// each). Against a constant c that is not NaN these equal numeric::max(a, c)
// and numeric::min(a, c) bit for bit: a NaN a gives c either way.
#if defined(__SSE__)
SIMD_INLINE f4 greater_of(f4 a, f4 b) { return __builtin_ia32_maxps(a, b); }
SIMD_INLINE f4 less_of(f4 a, f4 b) { return __builtin_ia32_minps(a, b); }
#else
SIMD_INLINE f4 greater_of(f4 a, f4 b) { return a > b ? a : b; }
SIMD_INLINE f4 less_of(f4 a, f4 b) { return a < b ? a : b; }
#endif

// The eight-lane forms of a few operations that GCC's generic vectors do not
// reach in one instruction. GCC takes them into the AVX2 roots (they carry
// the target themselves, so a root's flattening inlines them); clang, which
// builds the sanitizer runs, does not let a function without AVX pass
// eight-lane vectors to one with it, and uses the generic forms. Such a helper
// must only ever be reached inside a root (ENGINE_AVX2, which flattens): a
// call from code without AVX would pass its vectors by another convention.
// (It cannot be always inlined: GCC would refuse it in the plain templates
// before they reach a root.) tests/engine/avx2_only_in_roots.sh fails on any
// copy of one outside a root.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(_M_X64))
#define SIMD_AVX2_BUILTINS 1
#define SIMD_AVX2_HELPER [[gnu::target("avx2")]] inline
#else
#define SIMD_AVX2_BUILTINS 0
#define SIMD_AVX2_HELPER SIMD_INLINE
#endif

#if SIMD_AVX2_BUILTINS
SIMD_AVX2_HELPER f8 greater_of(f8 a, f8 b) { return __builtin_ia32_maxps256(a, b); }
SIMD_AVX2_HELPER f8 less_of(f8 a, f8 b) { return __builtin_ia32_minps256(a, b); }
#else
SIMD_INLINE f8 greater_of(f8 a, f8 b) { return a > b ? a : b; }
SIMD_INLINE f8 less_of(f8 a, f8 b) { return a < b ? a : b; }
#endif

// numeric::max and numeric::min: a NaN operand gives the other one.
template <class F>
SIMD_INLINE F max(F a, F b) {
    return select<F>((a < b) | (a != a), b, a);
}
template <class F>
SIMD_INLINE F min(F a, F b) {
    return select<F>((b < a) | (a != a), b, a);
}

// std::floor, lane-wise, with the same result for every float.
#if SIMD_AVX2_BUILTINS
SIMD_AVX2_HELPER f8 floor(f8 v) { return __builtin_ia32_roundps256(v, 0x9); }  // toward -inf, no exceptions
#endif
template <class F>
SIMD_INLINE F floor(F v) {
    const F big = splat<F>(8388608.0f);
    F w = select<F>(v < big, v, big);
    w = select<F>(w > -big, w, -big);
    const F f = __builtin_convertvector(__builtin_convertvector(w, Mask<F>), F);
    const F g = select<F>(f > w, f - 1.0f, f);
    return select<F>(abs(v) < big, copysign(g, v), v);
}

// out[i] for i < n from vector pieces at(i), i a multiple of the lane count;
// the last piece may be partial, so out needs no room past n. (at is a lambda
// marked SIMD_LAMBDA: it returns a vector.)
template <class At>
SIMD_INLINE void write_lanes(float* out, size_t n, const At& at) {
    using F = decltype(at(size_t{}));
    size_t i = 0;
    for (; i + lanes<F> <= n; i += lanes<F>) store(out + i, at(i));
    if (i < n) {
        alignas(sizeof(F)) float y[lanes<F>];
        store(y, at(i));
        std::copy_n(y, n - i, out + i);
    }
}

// n rounded up to whole vectors of F.
template <class F>
constexpr size_t round_up(size_t n) {
    return (n + lanes<F> - 1) & ~(lanes<F> - 1);
}

}  // namespace simd
