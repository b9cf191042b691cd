// Pixmaps and transforms of our 2D rasteriser: 8-bit RGBA with premultiplied alpha,
// rows top to bottom, four bytes per pixel in the order R, G, B, A, no row padding.
//
//   auto p = canvas::Pixmap::create(w, h);   // empty optional for a zero or huge size
//   canvas::PixmapMut view = p->as_mut();     // what drawing calls take
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace canvas {

// A 2D affine transform: x' = sx*x + kx*y + tx, y' = ky*x + sy*y + ty.
struct Transform {
    float sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;

    static constexpr Transform identity() { return {}; }
    static constexpr Transform from_scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }
    static constexpr Transform from_translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static constexpr Transform from_row(float sx, float ky, float kx, float sy, float tx, float ty) {
        return {sx, ky, kx, sy, tx, ty};
    }

    // this ∘ o: o applies first, then this.
    constexpr Transform concat(const Transform& o) const {
        return {sx * o.sx + kx * o.ky, ky * o.sx + sy * o.ky,
                sx * o.kx + kx * o.sy, ky * o.kx + sy * o.sy,
                sx * o.tx + kx * o.ty + tx, ky * o.tx + sy * o.ty + ty};
    }
    // Apply `o` after this transform.
    constexpr Transform then(const Transform& o) const { return o.concat(*this); }
    constexpr Transform pre_translate(float x, float y) const { return concat(from_translate(x, y)); }
    constexpr Transform pre_scale(float x, float y) const { return concat(from_scale(x, y)); }
    constexpr Transform post_translate(float x, float y) const { return then(from_translate(x, y)); }
    constexpr Transform post_scale(float x, float y) const { return then(from_scale(x, y)); }

    constexpr void map(float x, float y, float& ox, float& oy) const {
        ox = sx * x + kx * y + tx;
        oy = ky * x + sy * y + ty;
    }
    constexpr bool is_identity() const {
        return sx == 1 && ky == 0 && kx == 0 && sy == 1 && tx == 0 && ty == 0;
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
