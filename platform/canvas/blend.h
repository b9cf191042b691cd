// Internal: premultiplied 8-bit blending of pixel rows. Every result is rounded exactly:
// mul(a, b) = round(a x b / 255).
//
//   source_over: d = s + mul(d, 255 - s.a)      source: d = s
//   with coverage c: s is first scaled by c (source over) or d moves towards s by c (source)
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/canvas/paint.h"

namespace canvas::blend {

inline uint32_t mul255(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

inline uint32_t pack(ColorU8 c) {
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

// A pixel word (bytes R, G, B, A in memory) scaled by c.
inline uint32_t scale(uint32_t p, uint32_t c) {
    return mul255(p & 0xFF, c) | mul255((p >> 8) & 0xFF, c) << 8 | mul255((p >> 16) & 0xFF, c) << 16 |
           mul255(p >> 24, c) << 24;
}

inline uint32_t source_over(uint32_t s, uint32_t d) {
    const uint32_t ia = 255 - (s >> 24);
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        uint32_t v = ((s >> k) & 0xFF) + mul255((d >> k) & 0xFF, ia);
        out |= (v > 255 ? 255 : v) << k;
    }
    return out;
}

// d moves towards s by c: round((s c + d (255 - c)) / 255).
inline uint32_t lerp(uint32_t s, uint32_t d, uint32_t c) {
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        const uint32_t t = ((s >> k) & 0xFF) * c + ((d >> k) & 0xFF) * (255 - c) + 128;
        out |= ((t + (t >> 8)) >> 8) << k;
    }
    return out;
}

inline uint32_t load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Rows of n pixels; src holds premultiplied pixels (4 bytes each, any alignment).
void source_over_row(uint8_t* dst, const uint8_t* src, int n);
void source_over_row(uint8_t* dst, const uint8_t* src, const uint8_t* cov, int n);
void source_row(uint8_t* dst, const uint8_t* src, const uint8_t* cov, int n);
// src scaled by c (0..255) into out.
void scale_row(uint8_t* out, const uint8_t* src, uint32_t c, int n);
// One colour (a pixel word) over a row, optionally with per-pixel coverage.
void source_over_solid(uint8_t* dst, uint32_t color, int n);
void source_over_solid(uint8_t* dst, uint32_t color, const uint8_t* cov, int n);
void source_solid(uint8_t* dst, uint32_t color, const uint8_t* cov, int n);
void fill_row(uint8_t* dst, uint32_t color, int n);

}  // namespace canvas::blend
