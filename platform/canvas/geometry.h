// Points and rectangles of the rasteriser. `Rect` is a logical (user-space) rectangle that is
// never empty; `IntRect` a rectangle of device pixels, used as a clip.
//
//   auto r = canvas::Rect::from_xywh(x, y, w, h);    // none when empty or non-finite
//   auto c = canvas::IntRect::from_xywh(0, 0, 64, 64);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace canvas {

struct Point {
    float x = 0;
    float y = 0;
};

// A finite rectangle with a positive width and height.
class Rect {
public:
    // None when a value is not finite, w or h is not above 0, or x + w (y + h) does not
    // move past x (y) in single precision.
    static std::optional<Rect> from_xywh(float x, float y, float w, float h) {
        return from_ltrb(x, y, x + w, y + h);
    }
    static std::optional<Rect> from_ltrb(float l, float t, float r, float b) {
        if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b))
            return std::nullopt;
        if (!(r > l) || !(b > t)) return std::nullopt;
        Rect rect;
        rect.l_ = l;
        rect.t_ = t;
        rect.r_ = r;
        rect.b_ = b;
        return rect;
    }

    float x() const { return l_; }
    float y() const { return t_; }
    float left() const { return l_; }
    float top() const { return t_; }
    float right() const { return r_; }
    float bottom() const { return b_; }
    float width() const { return r_ - l_; }
    float height() const { return b_ - t_; }

private:
    Rect() = default;
    float l_ = 0, t_ = 0, r_ = 1, b_ = 1;
};

// A non-empty rectangle of device pixels: columns [x, x + w), rows [y, y + h).
class IntRect {
public:
    // None when w or h is 0 or the far edge does not fit in an i32.
    static std::optional<IntRect> from_xywh(int32_t x, int32_t y, uint32_t w, uint32_t h) {
        if (w == 0 || h == 0) return std::nullopt;
        if (int64_t(x) + w > INT32_MAX || int64_t(y) + h > INT32_MAX) return std::nullopt;
        IntRect r;
        r.x_ = x;
        r.y_ = y;
        r.w_ = w;
        r.h_ = h;
        return r;
    }
    static std::optional<IntRect> from_ltrb(int32_t l, int32_t t, int32_t r, int32_t b) {
        if (r <= l || b <= t) return std::nullopt;
        return from_xywh(l, t, uint32_t(int64_t(r) - l), uint32_t(int64_t(b) - t));
    }

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    uint32_t width() const { return w_; }
    uint32_t height() const { return h_; }
    int32_t left() const { return x_; }
    int32_t top() const { return y_; }
    int32_t right() const { return int32_t(x_ + int64_t(w_)); }
    int32_t bottom() const { return int32_t(y_ + int64_t(h_)); }

    // None when the two do not overlap.
    std::optional<IntRect> intersect(const IntRect& o) const {
        return from_ltrb(std::max(left(), o.left()), std::max(top(), o.top()),
                         std::min(right(), o.right()), std::min(bottom(), o.bottom()));
    }
    bool operator==(const IntRect&) const = default;

private:
    IntRect() = default;
    int32_t x_ = 0, y_ = 0;
    uint32_t w_ = 1, h_ = 1;
};

}  // namespace canvas
