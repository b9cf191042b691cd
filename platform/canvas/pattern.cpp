#include "platform/canvas/pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/canvas/blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace canvas {
namespace {

// Transforms that stay within this many pixels of a plain shift over the whole image are
// treated as one; the difference is far below what 8-bit weights can show.
constexpr float kShiftSlack = 1.0f / 1024;

inline int ifloor(float f) {
    const int i = int(f);
    return f < float(i) ? i - 1 : i;
}

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Splits a position into a whole pixel and a 1/128 weight towards the next one; 7-bit
// weights keep every product of the filter within 16-bit lanes.
inline void split(float f, int& i, uint32_t& w) {
    const int64_t fixed = int64_t(std::floor(double(f) * 128.0 + 0.5));
    i = int(fixed >> 7);
    w = uint32_t(fixed & 127);
}

// round(sum of the four taps weighted by (128 - wx, wx) x (128 - wy, wy) / 16384). The taps
// come as two pairs, left and right pixel of the upper row (r0) and the lower row (r1).
inline uint32_t bilerp(const uint8_t* r0, const uint8_t* r1, size_t c0, size_t c1, uint32_t wx, uint32_t wy) {
    const uint32_t p00 = blend::load(r0 + c0), p01 = blend::load(r0 + c1);
    const uint32_t p10 = blend::load(r1 + c0), p11 = blend::load(r1 + c1);
    // Flat areas and transparent corners need no filtering.
    if (((p00 ^ p01) | (p00 ^ p10) | (p00 ^ p11)) == 0) return p00;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i top, bottom;
    if (c1 == c0 + 4) {
        top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + c0));
        bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + c0));
    } else {
        top = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p00)), _mm_cvtsi32_si128(int(p01)));
        bottom = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p10)), _mm_cvtsi32_si128(int(p11)));
    }
    // Down first, in 16-bit lanes (255 x 128 fits): left pixel's channels, then the right's.
    const __m128i wyv = _mm_set1_epi16(short(wy));
    const __m128i col = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), _mm_sub_epi16(_mm_set1_epi16(128), wyv)),
                                      _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), wyv));
    // Then across, pairing each left channel with its right one.
    const __m128i pairs = _mm_unpacklo_epi16(col, _mm_srli_si128(col, 8));
    __m128i v = _mm_madd_epi16(pairs, _mm_set1_epi32(int(wx << 16 | (128 - wx))));
    v = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(8192)), 14);
    v = _mm_packs_epi32(v, v);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
#else
    const uint32_t w00 = (128 - wx) * (128 - wy), w01 = wx * (128 - wy);
    const uint32_t w10 = (128 - wx) * wy, w11 = wx * wy;
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        const uint32_t v = ((p00 >> k) & 0xFF) * w00 + ((p01 >> k) & 0xFF) * w01 +
                           ((p10 >> k) & 0xFF) * w10 + ((p11 >> k) & 0xFF) * w11;
        out |= ((v + 8192) >> 14) << k;
    }
    return out;
#endif
}

// Sample positions step in 32.32 fixed point from a start computed in double, so a run of
// columns drifts by far less than a weight step. Positions beyond lim all clamp to an edge
// pixel; the limit keeps the sums in range.
inline int64_t to_fixed(double v, double lim) {
    return int64_t(std::llround(std::clamp(v, -lim, lim) * 4294967296.0));
}

inline int64_t clamp64(int64_t i, int64_t hi) { return i < 0 ? 0 : (i > hi ? hi : i); }

// Catmull-Rom weights for the four taps around a sample t (0..1) past the second tap.
inline void cubic_weights(float t, float w[4]) {
    const float t2 = t * t, t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2 * t2 - t);
    w[1] = 0.5f * (3 * t3 - 5 * t2 + 2);
    w[2] = 0.5f * (-3 * t3 + 4 * t2 + t);
    w[3] = 0.5f * (t3 - t2);
}

}  // namespace

PatternSampler::PatternSampler(PixmapRef src, FilterQuality quality, float opacity, const Transform& inv)
    : src_(src), inv_(inv) {
    const float op = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    opacity_ = uint32_t(op * 255 + 0.5f);

    const float ext = float(std::max(src.width, src.height));
    const bool shift = std::fabs(inv.sx - 1) * ext <= kShiftSlack && std::fabs(inv.sy - 1) * ext <= kShiftSlack &&
                       std::fabs(inv.kx) * ext <= kShiftSlack && std::fabs(inv.ky) * ext <= kShiftSlack;
    const float lim = 1e8f;  // far beyond any pixmap: everything clamps to an edge anyway
    const float tx = std::clamp(inv.tx, -lim, lim), ty = std::clamp(inv.ty, -lim, lim);

    switch (quality) {
        case FilterQuality::Nearest:
            mode_ = Mode::Nearest;
            if (shift) {
                mode_ = Mode::Copy;
                ox_ = ifloor(tx + 0.5f);
                oy_ = ifloor(ty + 0.5f);
            }
            break;
        case FilterQuality::Bilinear:
        case FilterQuality::Bicubic:
            mode_ = quality == FilterQuality::Bilinear ? Mode::Bilinear : Mode::Bicubic;
            if (shift) {
                split(tx, ox_, wx_);
                split(ty, oy_, wy_);
                if (wx_ == 0 && wy_ == 0)
                    mode_ = Mode::Copy;
                else if (quality == FilterQuality::Bilinear)
                    mode_ = Mode::BilinearShift;
            }
            break;
    }
}

inline uint32_t PatternSampler::at(int col, int row) const {
    return blend::load(src_.pixel(uint32_t(clampi(col, 0, int(src_.width) - 1)),
                                  uint32_t(clampi(row, 0, int(src_.height) - 1))));
}

void PatternSampler::shade(int x, int y, int n, uint32_t* out) const {
    switch (mode_) {
        case Mode::Copy: copy_row(x, y, n, out); break;
        case Mode::BilinearShift: bilinear_shift(x, y, n, out); break;
        case Mode::Nearest: nearest(x, y, n, out); break;
        case Mode::Bilinear: bilinear(x, y, n, out); break;
        case Mode::Bicubic: bicubic(x, y, n, out); break;
    }
    if (opacity_ != 255) {
        auto* bytes = reinterpret_cast<uint8_t*>(out);
        blend::scale_row(bytes, bytes, opacity_, n);
    }
}

void PatternSampler::copy_row(int x, int y, int n, uint32_t* out) const {
    const int w = int(src_.width);
    const uint8_t* row = src_.pixel(0, uint32_t(clampi(y + oy_, 0, int(src_.height) - 1)));
    int col = x + ox_, i = 0;
    const uint32_t first = blend::load(row), last = blend::load(row + 4 * (w - 1));
    for (; i < n && col < 0; ++i, ++col) out[i] = first;
    if (i < n && col < w) {
        const int k = std::min(n - i, w - col);
        std::memcpy(out + i, row + 4 * col, size_t(k) * 4);
        i += k;
    }
    for (; i < n; ++i) out[i] = last;
}

void PatternSampler::bilinear_shift(int x, int y, int n, uint32_t* out) const {
    const int w = int(src_.width), h = int(src_.height);
    const uint8_t* r0 = src_.pixel(0, uint32_t(clampi(y + oy_, 0, h - 1)));
    const uint8_t* r1 = src_.pixel(0, uint32_t(clampi(y + oy_ + 1, 0, h - 1)));
    for (int i = 0; i < n; ++i) {
        const int c = x + i + ox_;
        out[i] = bilerp(r0, r1, size_t(clampi(c, 0, w - 1)) * 4, size_t(clampi(c + 1, 0, w - 1)) * 4, wx_, wy_);
    }
}

// Positions step from a start recomputed at every multiple of kAnchor columns, so a
// pixel's position depends on its column alone, never on where its span began: a tile of
// a frame samples exactly what the whole frame does.
constexpr int kAnchor = 64;

static inline int anchor_of(int x) { return x & ~(kAnchor - 1); }

void PatternSampler::nearest(int x, int y, int n, uint32_t* out) const {
    const double cy = double(y) + 0.5;
    const double ru = double(inv_.kx) * cy + double(inv_.tx), rv = double(inv_.sy) * cy + double(inv_.ty);
    const int64_t du = to_fixed(inv_.sx, 1e5), dv = to_fixed(inv_.ky, 1e5);
    const int64_t w1 = int64_t(src_.width) - 1, h1 = int64_t(src_.height) - 1;
    for (int i = 0; i < n;) {
        const int col = x + i, a = anchor_of(col);
        const double ca = double(a) + 0.5;
        int64_t u = to_fixed(double(inv_.sx) * ca + ru, 1e7) + int64_t(col - a) * du;
        int64_t v = to_fixed(double(inv_.ky) * ca + rv, 1e7) + int64_t(col - a) * dv;
        for (const int end = std::min(n, i + (a + kAnchor - col)); i < end; ++i, u += du, v += dv)
            out[i] = blend::load(src_.pixel(uint32_t(clamp64(u >> 32, w1)), uint32_t(clamp64(v >> 32, h1))));
    }
}

void PatternSampler::bilinear(int x, int y, int n, uint32_t* out) const {
    const double cy = double(y) + 0.5;
    const double ru = double(inv_.kx) * cy + double(inv_.tx) - 0.5, rv = double(inv_.sy) * cy + double(inv_.ty) - 0.5;
    const int64_t du = to_fixed(inv_.sx, 1e5), dv = to_fixed(inv_.ky, 1e5);
    constexpr int64_t kHalfWeight = int64_t(1) << 24;  // rounds to the nearest 1/128

    const int64_t w1 = int64_t(src_.width) - 1, h1 = int64_t(src_.height) - 1;
    const size_t stride = size_t(src_.width) * 4;
    for (int i = 0; i < n;) {
        const int col = x + i, a = anchor_of(col);
        const double ca = double(a) + 0.5;
        int64_t u = to_fixed(double(inv_.sx) * ca + ru, 1e7) + int64_t(col - a) * du;
        int64_t v = to_fixed(double(inv_.ky) * ca + rv, 1e7) + int64_t(col - a) * dv;
        for (const int end = std::min(n, i + (a + kAnchor - col)); i < end; ++i, u += du, v += dv) {
            const int64_t ur = u + kHalfWeight, vr = v + kHalfWeight;
            const int64_t iu = ur >> 32, iv = vr >> 32;
            const uint32_t wx = uint32_t(ur >> 25) & 127, wy = uint32_t(vr >> 25) & 127;
            const uint8_t* r0 = src_.data + size_t(clamp64(iv, h1)) * stride;
            const uint8_t* r1 = src_.data + size_t(clamp64(iv + 1, h1)) * stride;
            out[i] = bilerp(r0, r1, size_t(clamp64(iu, w1)) * 4, size_t(clamp64(iu + 1, w1)) * 4, wx, wy);
        }
    }
}

void PatternSampler::bicubic(int x, int y, int n, uint32_t* out) const {
    const float cy = float(y) + 0.5f;
    const float bu = inv_.kx * cy + inv_.tx - 0.5f, bv = inv_.sy * cy + inv_.ty - 0.5f;
    const float w = float(src_.width), h = float(src_.height);
    for (int i = 0; i < n; ++i) {
        const float cx = float(x + i) + 0.5f;
        const float u = std::clamp(inv_.sx * cx + bu, -3.0f, w + 2), v = std::clamp(inv_.ky * cx + bv, -3.0f, h + 2);
        const int iu = ifloor(u), iv = ifloor(v);
        float wu[4], wv[4];
        cubic_weights(u - float(iu), wu);
        cubic_weights(v - float(iv), wv);
        float acc[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r) {
            float row[4] = {0, 0, 0, 0};
            for (int c = 0; c < 4; ++c) {
                const uint32_t p = at(iu - 1 + c, iv - 1 + r);
                for (int k = 0; k < 4; ++k) row[k] += wu[c] * float((p >> (8 * k)) & 0xFF);
            }
            for (int k = 0; k < 4; ++k) acc[k] += wv[r] * row[k];
        }
        // The kernel overshoots at hard edges; keep the result a valid premultiplied pixel.
        const float a = std::clamp(std::floor(acc[3] + 0.5f), 0.0f, 255.0f);
        uint32_t p = uint32_t(a) << 24;
        for (int k = 0; k < 3; ++k) p |= uint32_t(std::clamp(std::floor(acc[k] + 0.5f), 0.0f, a)) << (8 * k);
        out[i] = p;
    }
}

}  // namespace canvas
