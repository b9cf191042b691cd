// Four float lanes through the compiler's vector extension (SSE2 on x86-64, no
// extra instruction sets). Every lane does exactly the single-precision operation
// that scalar code would, so vector kernels give the scalar results bit for bit.
//
//   simd::f4 v = simd::load(p);  v = simd::select(v > 0.0f, v, simd::splat(0.0f));
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace simd {

using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));

inline f4 splat(float v) { return f4{v, v, v, v}; }

inline f4 load(const float* p) {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, f4 v) { std::memcpy(p, &v, sizeof v); }

// Vector casts between equal sizes reinterpret the bits.
inline i4 bits(f4 v) { return (i4)v; }
inline f4 from_bits(i4 v) { return (f4)v; }

// Lane-wise mask ? a : b, for a comparison mask (all ones or all zeros per lane).
inline f4 select(i4 mask, f4 a, f4 b) { return from_bits((mask & bits(a)) | (~mask & bits(b))); }

inline f4 abs(f4 v) { return from_bits(bits(v) & 0x7fffffff); }

inline f4 copysign(f4 magnitude, f4 sign) {
    return from_bits((bits(magnitude) & 0x7fffffff) | (bits(sign) & int32_t(0x80000000u)));
}

// a > b ? a : b and a < b ? a : b, lane-wise (one instruction each on SSE).
// Against a constant c that is not NaN these equal numeric::max(a, c) and
// numeric::min(a, c) bit for bit: a NaN a gives c either way.
#if defined(__SSE__)
inline f4 greater_of(f4 a, f4 b) { return __builtin_ia32_maxps(a, b); }
inline f4 less_of(f4 a, f4 b) { return __builtin_ia32_minps(a, b); }
#else
inline f4 greater_of(f4 a, f4 b) { return a > b ? a : b; }
inline f4 less_of(f4 a, f4 b) { return a < b ? a : b; }
#endif

// numeric::max and numeric::min: a NaN operand gives the other one.
inline f4 max(f4 a, f4 b) { return select((a < b) | (a != a), b, a); }
inline f4 min(f4 a, f4 b) { return select((b < a) | (a != a), b, a); }

// std::floor, lane-wise, with the same result for every float.
inline f4 floor(f4 v) {
    const f4 big = splat(8388608.0f);
    f4 w = select(v < big, v, big);
    w = select(w > -big, w, -big);
    const f4 f = __builtin_convertvector(__builtin_convertvector(w, i4), f4);
    const f4 g = select(f > w, f - 1.0f, f);
    return select(abs(v) < big, copysign(g, v), v);
}

// out[i] for i < n from four-lane pieces at(i), i a multiple of 4; the last
// piece may be partial, so out needs no room past n.
template <class At>
inline void write_lanes(float* out, size_t n, const At& at) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) store(out + i, at(i));
    if (i < n) {
        alignas(16) float y[4];
        store(y, at(i));
        std::copy_n(y, n - i, out + i);
    }
}

}  // namespace simd
