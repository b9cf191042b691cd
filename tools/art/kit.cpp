#include "tools/art/kit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/fault.h"
#include "base/utf8.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/paint.h"

namespace art {

Rgba mix(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba shade(const Rgba& c, float k) { return {clamp01(c.r * k), clamp01(c.g * k), clamp01(c.b * k), c.a}; }

float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

namespace {

canvas::Path must(std::optional<canvas::Path> p, const char* what) {
    if (!p) fault(std::string("art: cannot build ") + what);
    return std::move(*p);
}

canvas::Rect must_rect(float x, float y, float w, float h) {
    auto r = canvas::Rect::from_xywh(x, y, w, h);
    if (!r) fault("art: empty rectangle");
    return *r;
}

uint8_t byte(float v) { return uint8_t(std::lround(clamp01(v) * 255.0f)); }

// One character's UTF-8 bytes from text at i.
std::string_view next_sequence(std::string_view text, size_t& i) {
    const size_t start = i;
    utf8::next(text, i);
    return text.substr(start, i - start);
}

}  // namespace

canvas::Path circle(float cx, float cy, float r) { return must(canvas::PathBuilder::from_circle(cx, cy, r), "circle"); }

canvas::Path rect(float x, float y, float w, float h) { return canvas::PathBuilder::from_rect(must_rect(x, y, w, h)); }

canvas::Path round_rect(float x, float y, float w, float h, float r) {
    r = std::min({r, w / 2, h / 2});
    // Circular corners from cubic quarter arcs.
    const float k = 0.5522848f * r;
    canvas::PathBuilder b;
    b.move_to(x + r, y);
    b.line_to(x + w - r, y);
    b.cubic_to(x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    b.line_to(x + w, y + h - r);
    b.cubic_to(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    b.line_to(x + r, y + h);
    b.cubic_to(x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    b.line_to(x, y + r);
    b.cubic_to(x, y + r - k, x + r - k, y, x + r, y);
    b.close();
    return must(b.finish(), "rounded rectangle");
}

canvas::Path line(float x0, float y0, float x1, float y1) {
    canvas::PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    return must(b.finish(), "line");
}

canvas::Path ring(float cx, float cy, float r_outer, float r_inner) {
    canvas::PathBuilder b;
    b.push_circle(cx, cy, r_outer);
    // The inner contour runs the other way, so the non-zero rule leaves a hole.
    const int n = 4;
    const float k = 0.5522848f * r_inner;
    b.move_to(cx, cy - r_inner);
    for (int q = 0; q < n; ++q) {
        // quarter arcs counter-clockwise on screen: top -> left -> bottom -> right -> top
        const float a0 = float(q) * 1.5707964f, a1 = float(q + 1) * 1.5707964f;
        const float x0 = cx - std::sin(a0) * r_inner, y0 = cy - std::cos(a0) * r_inner;
        const float x1 = cx - std::sin(a1) * r_inner, y1 = cy - std::cos(a1) * r_inner;
        const float t0x = -std::cos(a0), t0y = std::sin(a0);
        const float t1x = -std::cos(a1), t1y = std::sin(a1);
        b.cubic_to(x0 + t0x * k, y0 + t0y * k, x1 - t1x * k, y1 - t1y * k, x1, y1);
    }
    b.close();
    return must(b.finish(), "ring");
}

Surface::Surface(float width, float height, float scale) : scale_(scale), pixmap_([&] {
    auto p = canvas::Pixmap::create(uint32_t(std::max(1L, std::lround(width * scale))),
                                    uint32_t(std::max(1L, std::lround(height * scale))));
    if (!p) fault("art: cannot create the surface");
    return std::move(*p);
}()), engine_(TextEngine::current()) {}

void Surface::fill(const canvas::Path& path, const Rgba& colour) {
    canvas::fill_path(pixmap_.as_mut(), path, canvas::Paint::from_color(colour.color()), canvas::FillRule::NonZero,
                      transform());
}

void Surface::fill(const canvas::Path& path, const Shader& shader, int samples) {
    const canvas::Bounds b = path.bounds();
    const int64_t left = std::max<int64_t>(0, int64_t(std::floor(b.left * scale_)) - 1);
    const int64_t top = std::max<int64_t>(0, int64_t(std::floor(b.top * scale_)) - 1);
    const int64_t right = std::min<int64_t>(pixmap_.width(), int64_t(std::ceil(b.right * scale_)) + 1);
    const int64_t bottom = std::min<int64_t>(pixmap_.height(), int64_t(std::ceil(b.bottom * scale_)) + 1);
    if (right <= left || bottom <= top) return;
    const uint32_t w = uint32_t(right - left), h = uint32_t(bottom - top);

    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    samples = std::max(1, samples);
    const float inv = 1.0f / float(samples * samples);
    for (uint32_t row = 0; row < h; ++row) {
        for (uint32_t col = 0; col < w; ++col) {
            float r = 0, g = 0, bl = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const float px = (float(left + col) + (float(sx) + 0.5f) / float(samples)) / scale_;
                    const float py = (float(top + row) + (float(sy) + 0.5f) / float(samples)) / scale_;
                    const Rgba c = shader(px, py);
                    const float ca = clamp01(c.a);
                    r += clamp01(c.r) * ca;
                    g += clamp01(c.g) * ca;
                    bl += clamp01(c.b) * ca;
                    a += ca;
                }
            }
            uint8_t* p = &bytes[(size_t(row) * w + col) * 4];
            p[3] = byte(a * inv);
            p[0] = std::min(p[3], byte(r * inv));
            p[1] = std::min(p[3], byte(g * inv));
            p[2] = std::min(p[3], byte(bl * inv));
        }
    }
    auto pattern = canvas::Pixmap::from_bytes(w, h, std::move(bytes));
    if (!pattern) fault("art: cannot create a shader raster");
    const float inv_scale = 1.0f / scale_;
    canvas::Pattern pat{pattern->as_ref(), canvas::FilterQuality::Nearest, 1.0f,
                        canvas::Transform::from_row(inv_scale, 0, 0, inv_scale, float(left) * inv_scale,
                                                    float(top) * inv_scale)};
    canvas::fill_path(pixmap_.as_mut(), path, canvas::Paint::from_pattern(pat), canvas::FillRule::NonZero,
                      transform());
}

void Surface::stroke(const canvas::Path& path, const Rgba& colour, float width, canvas::LineCap cap,
                     canvas::LineJoin join) {
    canvas::Stroke s;
    s.width = width;
    s.line_cap = cap;
    s.line_join = join;
    canvas::stroke_path(pixmap_.as_mut(), path, canvas::Paint::from_color(colour.color()), s, transform());
}

void Surface::soft_box(float x, float y, float w, float h, float r, float blur, const Rgba& colour) {
    const float cx = x + w / 2, cy = y + h / 2;
    const float hx = w / 2 - r, hy = h / 2 - r;
    const Shader shadow = [=](float px, float py) {
        const float qx = std::max(std::abs(px - cx) - hx, 0.0f);
        const float qy = std::max(std::abs(py - cy) - hy, 0.0f);
        const float d = std::sqrt(qx * qx + qy * qy) - r;
        return colour.with_alpha(colour.a * (1.0f - smoothstep(-blur, blur, d)));
    };
    fill(rect(x - blur, y - blur, w + 2 * blur, h + 2 * blur), shadow);
}

float Surface::measure(std::string_view text, const TextSpec& spec) const {
    if (spec.tracking == 0) return engine_.measure(text, spec.size, scale_);
    float width = 0;
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        width += engine_.measure(next_sequence(text, i), spec.size, scale_);
        ++n;
    }
    return n ? width + spec.tracking * float(n - 1) : 0;
}

float Surface::text(std::string_view text, float x, float baseline, const TextSpec& spec) {
    const float width = measure(text, spec);
    if (spec.align == Align::Centre) x -= width / 2;
    if (spec.align == Align::Right) x -= width;
    TextStyle style{engine_.font(), spec.colour.r, spec.colour.g, spec.colour.b, spec.colour.a, spec.size};
    if (spec.tracking == 0) {
        engine_.draw_unclipped(pixmap_.as_mut(), text, x, baseline, style, transform());
        return width;
    }
    for (size_t i = 0; i < text.size();) {
        const std::string_view ch = next_sequence(text, i);
        x = engine_.draw_unclipped(pixmap_.as_mut(), ch, x, baseline, style, transform()) + spec.tracking;
    }
    return width;
}

}  // namespace art
