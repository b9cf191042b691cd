#include "platform/canvas/pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/canvas/blend.h"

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

// Splits a sample position into a whole pixel and a 1/256 weight towards the next one.
inline void split(float f, int& i, uint32_t& w) {
    i = ifloor(f);
    w = uint32_t((f - float(i)) * 256.0f + 0.5f);
    if (w >= 256) {
        ++i;
        w = 0;
    }
}

inline uint32_t bilerp(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t wx, uint32_t wy) {
    const uint32_t w00 = (256 - wx) * (256 - wy), w01 = wx * (256 - wy);
    const uint32_t w10 = (256 - wx) * wy, w11 = wx * wy;
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        const uint32_t v = ((p00 >> k) & 0xFF) * w00 + ((p01 >> k) & 0xFF) * w01 +
                           ((p10 >> k) & 0xFF) * w10 + ((p11 >> k) & 0xFF) * w11;
        out |= ((v + 32768) >> 16) << k;
    }
    return out;
}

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

uint32_t PatternSampler::at(int col, int row) const {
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
        const int c0 = clampi(c, 0, w - 1), c1 = clampi(c + 1, 0, w - 1);
        out[i] = bilerp(blend::load(r0 + 4 * c0), blend::load(r0 + 4 * c1), blend::load(r1 + 4 * c0),
                        blend::load(r1 + 4 * c1), wx_, wy_);
    }
}

void PatternSampler::nearest(int x, int y, int n, uint32_t* out) const {
    const float cy = float(y) + 0.5f;
    const float bu = inv_.kx * cy + inv_.tx, bv = inv_.sy * cy + inv_.ty;
    const float w = float(src_.width), h = float(src_.height);
    for (int i = 0; i < n; ++i) {
        const float cx = float(x + i) + 0.5f;
        const float u = std::clamp(inv_.sx * cx + bu, -1.0f, w), v = std::clamp(inv_.ky * cx + bv, -1.0f, h);
        out[i] = at(ifloor(u), ifloor(v));
    }
}

void PatternSampler::bilinear(int x, int y, int n, uint32_t* out) const {
    const float cy = float(y) + 0.5f;
    const float bu = inv_.kx * cy + inv_.tx - 0.5f, bv = inv_.sy * cy + inv_.ty - 0.5f;
    const float w = float(src_.width), h = float(src_.height);
    for (int i = 0; i < n; ++i) {
        const float cx = float(x + i) + 0.5f;
        const float u = std::clamp(inv_.sx * cx + bu, -2.0f, w + 1), v = std::clamp(inv_.ky * cx + bv, -2.0f, h + 1);
        int iu, iv;
        uint32_t wx, wy;
        split(u, iu, wx);
        split(v, iv, wy);
        out[i] = bilerp(at(iu, iv), at(iu + 1, iv), at(iu, iv + 1), at(iu + 1, iv + 1), wx, wy);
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
