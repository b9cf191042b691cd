// What a draw puts down: a paint (a solid colour or a pixmap pattern), a blend mode and a
// fill rule. Colours are components 0..1, not premultiplied; the blitter premultiplies.
//
//   canvas::Paint p = canvas::Paint::from_color(canvas::Color::from_rgba8(255, 154, 46));
//   canvas::Paint q = canvas::Paint::from_pattern({raster.as_ref(), canvas::FilterQuality::Bilinear,
//                                                  1.0f, canvas::Transform::from_scale(0.5f, 0.5f)});
#pragma once

#include <cstdint>
#include <variant>

#include "platform/canvas/pixmap.h"

namespace canvas {

// 8-bit premultiplied RGBA, the bytes of one pixel.
struct ColorU8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorU8&) const = default;
};

// Straight (un-premultiplied) RGBA with components nominally 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    static constexpr Color from_rgba(float r, float g, float b, float a = 1) { return {r, g, b, a}; }
    // Components 0..255 divided by 255.
    static constexpr Color from_rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }

    // Components clamped to 0..1 (NaN counts as 0), colour times alpha, each then
    // trunc(v x 255 + 0.5).
    ColorU8 premultiply_u8() const;
};

enum class BlendMode : uint8_t {
    SourceOver,  // premultiplied source over destination
    Source,      // the source replaces the destination (by coverage at anti-aliased edges)
};

enum class FillRule : uint8_t { NonZero, EvenOdd };

enum class FilterQuality : uint8_t {
    Nearest,
    Bilinear,
    Bicubic,  // Catmull-Rom: passes through the pixels, so a 1:1 draw stays exact
};

// A pixmap used as a paint. transform maps the pattern's pixels into user space (the
// draw's transform applies after it). Beyond its edges the pattern repeats its edge pixels.
struct Pattern {
    PixmapRef pixmap;  // borrowed; must outlive the draw
    FilterQuality quality = FilterQuality::Bilinear;
    float opacity = 1;  // 0..1
    Transform transform;
};

struct Paint {
    std::variant<Color, Pattern> shader = Color::black();
    BlendMode blend_mode = BlendMode::SourceOver;
    bool anti_alias = true;  // off: a pixel is in when its centre is

    static Paint from_color(Color c) {
        Paint p;
        p.shader = c;
        return p;
    }
    static Paint from_pattern(const Pattern& pattern) {
        Paint p;
        p.shader = pattern;
        return p;
    }
};

// How draw_pixmap puts an image down.
struct PixmapPaint {
    float opacity = 1;  // 0..1
    BlendMode blend_mode = BlendMode::SourceOver;
    FilterQuality quality = FilterQuality::Nearest;
};

}  // namespace canvas
