// The float rules the engine is built on, spelt out once so every caller agrees:
// max and min ignore a NaN operand, clamp lets a NaN through, float-to-integer
// conversions saturate (NaN gives 0), and an exact floor that stays inline.
//
// Pure functions, safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace numeric {

// The larger of a and b; a NaN operand gives the other one.
// (Non-short-circuit tests, so compilers can pick without a branch.)
inline float max(float a, float b) { return ((a < b) | (a != a)) ? b : a; }

// The smaller of a and b; a NaN operand gives the other one.
inline float min(float a, float b) { return ((b < a) | (a != a)) ? b : a; }

// Bounds in that order, so a NaN passes and hi wins when hi < lo.
inline float clamp(float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// std::floor without the library call; same result for every float, signed
// zeros and NaN included.
inline float floor(float v) {
    if (!(std::fabs(v) < 8388608.0f)) return v;  // NaN, infinities and whole numbers
    float f = static_cast<float>(static_cast<int32_t>(v));
    if (f > v) f -= 1.0f;
    return std::copysign(f, v);
}

// Rounds half away from zero, then converts with saturation; NaN gives 0.
inline int32_t round_to_i32(float x) {
    if (x != x) return 0;
    const float r = std::round(x);
    if (r >= 2147483648.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Converts with saturation: negative values and NaN give 0.
inline uint64_t to_u64(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

// Converts with saturation: negative values and NaN give 0.
inline uint32_t to_u32(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(x);
}

}  // namespace numeric
