// Pixmaps and transforms of our 2D rasteriser: 8-bit RGBA with premultiplied alpha,
// rows top to bottom, four bytes per pixel in the order R, G, B, A, no row padding.
//
//   auto p = canvas::Pixmap::create(w, h);   // empty optional for a zero or huge size
//   canvas::PixmapMut view = p->as_mut();     // what drawing calls take
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace canvas {

// A 2D affine transform: x' = sx*x + kx*y + tx + ox, y' = ky*x + sy*y + ty + oy.
//
// ox and oy are a whole-pixel shift kept apart from the float part and applied last, so
// that drawing a tile of a frame (the same transform shifted by the tile's corner) does
// exactly the float arithmetic that drawing the whole frame does: the rasteriser works
// in the unshifted space and moves finished pixels by the shift. A float translation
// would round differently at each position and move anti-aliased edges by a level.
struct Transform {
    float sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;
    int32_t ox = 0, oy = 0;

    static constexpr Transform identity() { return {}; }
    static constexpr Transform from_scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }
    static constexpr Transform from_translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static constexpr Transform from_row(float sx, float ky, float kx, float sy, float tx, float ty) {
        return {sx, ky, kx, sy, tx, ty};
    }

    // The same transform followed by a whole-pixel shift.
    constexpr Transform shifted(int32_t dx, int32_t dy) const {
        Transform t = *this;
        t.ox += dx;
        t.oy += dy;
        return t;
    }
    // Without its whole-pixel shift: the space the rasteriser computes in.
    constexpr Transform unshifted() const { return {sx, ky, kx, sy, tx, ty}; }

    // this ∘ o: o applies first, then this. The shift stays this one's; o's shift (rare)
    // joins the float part.
    constexpr Transform concat(const Transform& o) const {
        const float otx = o.tx + float(o.ox), oty = o.ty + float(o.oy);
        return {sx * o.sx + kx * o.ky, ky * o.sx + sy * o.ky,
                sx * o.kx + kx * o.sy, ky * o.kx + sy * o.sy,
                sx * otx + kx * oty + tx, ky * otx + sy * oty + ty,
                ox, oy};
    }
    // Apply `o` after this transform.
    constexpr Transform then(const Transform& o) const { return o.concat(*this); }
    constexpr Transform pre_translate(float x, float y) const { return concat(from_translate(x, y)); }
    constexpr Transform pre_scale(float x, float y) const { return concat(from_scale(x, y)); }
    constexpr Transform post_translate(float x, float y) const { return then(from_translate(x, y)); }
    constexpr Transform post_scale(float x, float y) const { return then(from_scale(x, y)); }

    constexpr void map(float x, float y, float& mx, float& my) const {
        mx = sx * x + kx * y + tx + float(ox);
        my = ky * x + sy * y + ty + float(oy);
    }
    constexpr bool is_identity() const {
        return sx == 1 && ky == 0 && kx == 0 && sy == 1 && tx == 0 && ty == 0 && ox == 0 && oy == 0;
    }

    // Rotation by degrees; positive angles turn clockwise on screen (y points down).
    static Transform from_rotate(float degrees) {
        const double a = double(degrees) * 0.017453292519943295;
        const float c = float(std::cos(a)), s = float(std::sin(a));
        return {c, s, -s, c, 0, 0};
    }
    // Rotation about the point (cx, cy).
    static Transform from_rotate_at(float degrees, float cx, float cy) {
        return from_translate(cx, cy).concat(from_rotate(degrees)).concat(from_translate(-cx, -cy));
    }
    Transform pre_rotate(float degrees) const { return concat(from_rotate(degrees)); }
    Transform pre_rotate_at(float degrees, float cx, float cy) const {
        return concat(from_rotate_at(degrees, cx, cy));
    }

    bool is_finite() const {
        return std::isfinite(sx) && std::isfinite(ky) && std::isfinite(kx) && std::isfinite(sy) &&
               std::isfinite(tx) && std::isfinite(ty);
    }
    constexpr bool is_translate() const { return sx == 1 && ky == 0 && kx == 0 && sy == 1; }
    constexpr bool is_scale_translate() const { return ky == 0 && kx == 0; }

    // The inverse mapping, shift included (in the float part); none when the transform
    // is singular or not finite.
    std::optional<Transform> invert() const {
        if (!is_finite()) return std::nullopt;
        const double det = double(sx) * sy - double(kx) * ky;
        if (det == 0 || !std::isfinite(det)) return std::nullopt;
        const double r = 1.0 / det;
        const double x = double(tx) + ox, y = double(ty) + oy;
        Transform t{float(sy * r), float(-ky * r), float(-kx * r), float(sx * r),
                    float((double(kx) * y - double(sy) * x) * r),
                    float((double(ky) * x - double(sx) * y) * r)};
        if (!t.is_finite()) return std::nullopt;
        return t;
    }
};

// A mutable view of someone's pixels (a frame, a tile, a raster).
struct PixmapMut {
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;

    uint8_t* pixel(uint32_t x, uint32_t y) const { return data + (size_t(y) * width + x) * 4; }
};

// A read-only view.
struct PixmapRef {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;

    const uint8_t* pixel(uint32_t x, uint32_t y) const { return data + (size_t(y) * width + x) * 4; }
};

inline PixmapRef as_ref(PixmapMut m) { return {m.data, m.width, m.height}; }

// An owned raster, transparent when created.
class Pixmap {
public:
    // None when a side is 0 or the size does not fit in memory.
    static std::optional<Pixmap> create(uint32_t width, uint32_t height) {
        if (width == 0 || height == 0) return std::nullopt;
        const uint64_t bytes = uint64_t(width) * height * 4;
        if (bytes > (uint64_t(1) << 31)) return std::nullopt;
        Pixmap p;
        p.width_ = width;
        p.height_ = height;
        p.data_.assign(size_t(bytes), 0);
        return p;
    }
    // Takes premultiplied RGBA bytes; none when the size is refused by create or the
    // byte count is not width x height x 4.
    static std::optional<Pixmap> from_bytes(uint32_t width, uint32_t height, std::vector<uint8_t> bytes) {
        if (width == 0 || height == 0) return std::nullopt;
        const uint64_t n = uint64_t(width) * height * 4;
        if (n > (uint64_t(1) << 31) || bytes.size() != n) return std::nullopt;
        Pixmap p;
        p.width_ = width;
        p.height_ = height;
        p.data_ = std::move(bytes);
        return p;
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    std::span<uint8_t> data() { return data_; }
    std::span<const uint8_t> data() const { return data_; }
    uint8_t* pixel(uint32_t x, uint32_t y) { return data_.data() + (size_t(y) * width_ + x) * 4; }
    const uint8_t* pixel(uint32_t x, uint32_t y) const {
        return data_.data() + (size_t(y) * width_ + x) * 4;
    }
    PixmapMut as_mut() { return {data_.data(), width_, height_}; }
    PixmapRef as_ref() const { return {data_.data(), width_, height_}; }

private:
    Pixmap() = default;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> data_;
};

}  // namespace canvas
