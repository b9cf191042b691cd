// The drawing kit of the asset tool: a Surface in logical pixels over a pixmap drawn
// at one device scale, with shaded fills (a per-pixel colour function used as the
// paint of an anti-aliased path), strokes, soft shadows and tracked text.
//
//   art::Surface s(64, 64, 2.0f);                       // a 128 x 128 raster
//   s.fill(art::circle(32, 32, 24), [](float x, float y) { return art::Rgba{...}; });
//   s.text("GAIN", 92, 210, {.size = 11, .tracking = 1.2f, .align = art::Align::Centre});
//   canvas::Pixmap p = std::move(s).take();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/canvas/draw.h"
#include "platform/canvas/path.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"

namespace art {

// Straight (not premultiplied) colour, components 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;

    static constexpr Rgba hex(uint32_t rgb, float a = 1) {
        return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
    }
    constexpr Rgba with_alpha(float alpha) const { return {r, g, b, alpha}; }
    canvas::Color color() const { return canvas::Color::from_rgba(r, g, b, a); }
};

// Component-wise mix, t = 0 gives a.
Rgba mix(const Rgba& a, const Rgba& b, float t);
// Brightness scaled, alpha kept.
Rgba shade(const Rgba& c, float k);
float clamp01(float v);
float smoothstep(float edge0, float edge1, float x);

// A colour for a logical point (the centre of a device pixel, or of a sub-sample).
using Shader = std::function<Rgba(float x, float y)>;

enum class Align : uint8_t { Left, Centre, Right };

struct TextSpec {
    float size = 11;
    float tracking = 0;  // extra logical pixels after each character
    Align align = Align::Left;
    Rgba colour = Rgba::hex(0xE6E3DC);
};

// Paths in logical pixels; every one of these is a valid shape (faults otherwise).
canvas::Path circle(float cx, float cy, float r);
canvas::Path rect(float x, float y, float w, float h);
canvas::Path round_rect(float x, float y, float w, float h, float r);
canvas::Path line(float x0, float y0, float x1, float y1);
// The ring between two radii (even-odd not needed: the inner circle winds backwards).
canvas::Path ring(float cx, float cy, float r_outer, float r_inner);

class Surface {
public:
    // A transparent raster of round(w x scale) x round(h x scale) pixels.
    Surface(float width, float height, float scale);

    float scale() const { return scale_; }
    canvas::Transform transform() const { return canvas::Transform::from_scale(scale_, scale_); }
    canvas::PixmapMut pixels() { return pixmap_.as_mut(); }
    canvas::Pixmap take() && { return std::move(pixmap_); }

    void fill(const canvas::Path& path, const Rgba& colour);
    // The path filled with a colour per device pixel; samples > 1 averages a grid of
    // samples x samples points per pixel (for fine textures).
    void fill(const canvas::Path& path, const Shader& shader, int samples = 1);
    void stroke(const canvas::Path& path, const Rgba& colour, float width,
                canvas::LineCap cap = canvas::LineCap::Butt, canvas::LineJoin join = canvas::LineJoin::Miter);
    // A shadow under a rounded rectangle: alpha fades from `alpha` at the shape's edge
    // minus blur to 0 at its edge plus blur (a circle is a square box with r = half).
    void soft_box(float x, float y, float w, float h, float r, float blur, const Rgba& colour);

    // Text on a baseline, with extra tracking after every character. Returns the width.
    float text(std::string_view text, float x, float baseline, const TextSpec& spec);
    float measure(std::string_view text, const TextSpec& spec) const;

private:
    float scale_;
    canvas::Pixmap pixmap_;
    TextEngine engine_;
};

}  // namespace art
