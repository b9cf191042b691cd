#include "platform/canvas/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/canvas/blend.h"
#include "platform/canvas/blit.h"
#include "platform/canvas/pattern.h"
#include "platform/canvas/scan.h"

namespace canvas {
namespace {

// A translation this close to whole pixels, at a scale this close to 1 over the image,
// is drawn as a row copy: the difference cannot show in 8 bits.
constexpr float kPixelSlack = 1.0f / 1024;

std::optional<IntRect> target_area(PixmapMut dst, const std::optional<IntRect>& clip) {
    if (!dst.data || dst.width > uint32_t(INT32_MAX) || dst.height > uint32_t(INT32_MAX)) return std::nullopt;
    auto full = IntRect::from_xywh(0, 0, dst.width, dst.height);
    if (!full) return std::nullopt;
    return clip ? clip->intersect(*full) : full;
}

uint32_t opacity_u8(float opacity) {
    if (!(opacity > 0)) return 0;
    return uint32_t(std::min(opacity, 1.0f) * 255 + 0.5f);
}

// The area in the transform's unshifted space; none when it would leave the i32 range.
std::optional<IntRect> unshift(const IntRect& area, const Transform& ts) {
    const int64_t x = int64_t(area.x()) - ts.ox, y = int64_t(area.y()) - ts.oy;
    if (x < INT32_MIN || y < INT32_MIN || x > INT32_MAX || y > INT32_MAX) return std::nullopt;
    return IntRect::from_xywh(int32_t(x), int32_t(y), area.width(), area.height());
}

// The device rectangle of a path that is one axis-aligned rectangle with whole-pixel
// corners, which every pixel either covers fully or not at all; none otherwise.
std::optional<IntRect> whole_pixel_rect(const Path& dev) {
    const auto verbs = dev.verbs();
    const auto pts = dev.points();
    if (pts.size() < 4 || pts.size() > 5 || verbs.size() < pts.size()) return std::nullopt;
    if (verbs[0] != PathVerb::Move) return std::nullopt;
    for (size_t i = 1; i < verbs.size(); ++i) {
        const bool last = i + 1 == verbs.size();
        if (verbs[i] != PathVerb::Line && !(last && verbs[i] == PathVerb::Close)) return std::nullopt;
    }
    const Bounds b = dev.bounds();
    const auto whole = [](float v) { return std::fabs(v) < 1e9f && std::floor(v) == v; };
    if (!whole(b.left) || !whole(b.top) || !whole(b.right) || !whole(b.bottom)) return std::nullopt;
    const auto rect = IntRect::from_ltrb(int32_t(b.left), int32_t(b.top), int32_t(b.right), int32_t(b.bottom));
    if (!rect) return std::nullopt;
    unsigned corners = 0;  // one bit per corner the first four points visit
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point a = pts[i], z = pts[(i + 1) % pts.size()];
        if ((a.x != b.left && a.x != b.right) || (a.y != b.top && a.y != b.bottom)) return std::nullopt;
        if (a.x != z.x && a.y != z.y) return std::nullopt;  // a diagonal
        if (i < 4) corners |= 1u << ((a.x == b.right ? 1 : 0) + (a.y == b.bottom ? 2 : 0));
    }
    // A path that goes out along a side and back encloses nothing, though its points
    // are corners: all four must be visited.
    if (corners != 0xF) return std::nullopt;
    if (pts.size() == 5 && (pts[4].x != pts[0].x || pts[4].y != pts[0].y)) return std::nullopt;
    return rect;
}

// dev is in ts's unshifted space, and so is the clip; the blitters add the shift.
void fill_device_path(PixmapMut dst, const Path& dev, const Paint& paint, FillRule rule, const Transform& ts,
                      const IntRect& area) {
    const auto local = unshift(area, ts);
    if (!local) return;
    if (const auto* color = std::get_if<Color>(&paint.shader)) {
        const ColorU8 c = color->premultiply_u8();
        if (paint.blend_mode == BlendMode::SourceOver && c == ColorU8{}) return;
        SolidBlitter blitter(dst, c, paint.blend_mode, ts.ox, ts.oy);
        // Backgrounds and boxes at whole pixels: full rows, the pixels scan conversion gives.
        if (const auto rect = whole_pixel_rect(dev)) {
            if (const auto part = rect->intersect(*local)) {
                for (int32_t y = part->top(); y < part->bottom(); ++y)
                    blitter.span(part->left(), y, int(part->width()), 255);
            }
            return;
        }
        scan::fill_path(dev, rule, *local, paint.anti_alias, blitter);
        return;
    }
    const Pattern& pattern = std::get<Pattern>(paint.shader);
    const PixmapRef src = pattern.pixmap;
    if (!src.data || src.width == 0 || src.height == 0) return;
    if (src.width > uint32_t(INT32_MAX) || src.height > uint32_t(INT32_MAX)) return;
    const auto inverse = ts.unshifted().concat(pattern.transform).invert();
    if (!inverse) return;
    PatternSampler sampler(src, pattern.quality, pattern.opacity, *inverse);
    std::vector<uint32_t> row(area.width());
    PatternBlitter blitter(dst, sampler, paint.blend_mode, row, ts.ox, ts.oy);
    scan::fill_path(dev, rule, *local, paint.anti_alias, blitter);
}

bool near_whole(float v, int& out) {
    const float r = std::nearbyint(v);
    if (!(std::fabs(v - r) <= kPixelSlack) || std::fabs(r) > 1e9f) return false;
    out = int(r);
    return true;
}

// Row copy or blend of src placed with its top-left at (ox, oy).
void blit_rows(PixmapMut dst, PixmapRef src, int ox, int oy, const IntRect& area, uint32_t opacity, BlendMode mode) {
    const int64_t l = std::max<int64_t>(area.left(), ox), r = std::min<int64_t>(area.right(), int64_t(ox) + src.width);
    const int64_t t = std::max<int64_t>(area.top(), oy), b = std::min<int64_t>(area.bottom(), int64_t(oy) + src.height);
    if (l >= r || t >= b) return;
    const int n = int(r - l);
    std::vector<uint32_t> tmp(opacity != 255 ? size_t(n) : 0);
    for (int64_t y = t; y < b; ++y) {
        uint8_t* d = dst.pixel(uint32_t(l), uint32_t(y));
        const uint8_t* s = src.pixel(uint32_t(l - ox), uint32_t(y - oy));
        if (opacity != 255) {
            auto* scaled = reinterpret_cast<uint8_t*>(tmp.data());
            blend::scale_row(scaled, s, opacity, n);
            s = scaled;
        }
        if (mode == BlendMode::Source)
            std::memmove(d, s, size_t(n) * 4);  // a pixmap may be drawn into itself
        else
            blend::source_over_row(d, s, n);
    }
}

}  // namespace

ColorU8 Color::premultiply_u8() const {
    auto unit = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    const float a = unit(this->a);
    auto byte = [](float v) { return uint8_t(v * 255 + 0.5f); };
    return {byte(unit(r) * a), byte(unit(g) * a), byte(unit(b) * a), byte(a)};
}

void fill(PixmapMut dst, Color color) {
    if (!dst.data) return;
    const uint32_t c = blend::pack(color.premultiply_u8());
    for (uint32_t y = 0; y < dst.height; ++y) blend::fill_row(dst.pixel(0, y), c, int(dst.width));
}

void fill_rect(PixmapMut dst, const Rect& rect, const Paint& paint, const Transform& ts, std::optional<IntRect> clip) {
    fill_path(dst, PathBuilder::from_rect(rect), paint, FillRule::NonZero, ts, clip);
}

void fill_path(PixmapMut dst, const Path& path, const Paint& paint, FillRule rule, const Transform& ts,
               std::optional<IntRect> clip) {
    const auto area = target_area(dst, clip);
    if (!area) return;
    const auto dev = path.transform(ts.unshifted());
    if (!dev) return;
    fill_device_path(dst, *dev, paint, rule, ts, *area);
}

void stroke_path(PixmapMut dst, const Path& path, const Paint& paint, const Stroke& stroke, const Transform& ts,
                 std::optional<IntRect> clip) {
    if (!ts.is_finite()) return;
    const auto outline = stroke_outline(path, stroke, resolution_scale(ts));
    if (!outline) return;
    fill_path(dst, *outline, paint, FillRule::NonZero, ts, clip);
}

void draw_pixmap(PixmapMut dst, PixmapRef src, const PixmapPaint& paint, const Transform& ts,
                 std::optional<IntRect> clip, std::optional<IntRect> part) {
    if (!src.data || src.width == 0 || src.height == 0 || !ts.is_finite()) return;
    if (src.width > uint32_t(INT32_MAX) || src.height > uint32_t(INT32_MAX)) return;
    const IntRect whole = *IntRect::from_xywh(0, 0, src.width, src.height);
    const auto from = part ? part->intersect(whole) : std::optional<IntRect>(whole);
    if (!from) return;
    auto area = target_area(dst, clip);
    if (!area) return;
    const uint32_t opacity = opacity_u8(paint.opacity);
    if (opacity == 0 && paint.blend_mode == BlendMode::SourceOver) return;

    const float ext = float(std::max(src.width, src.height));
    int ox = 0, oy = 0;
    if (std::fabs(ts.sx - 1) * ext <= kPixelSlack && std::fabs(ts.sy - 1) * ext <= kPixelSlack &&
        std::fabs(ts.kx) * ext <= kPixelSlack && std::fabs(ts.ky) * ext <= kPixelSlack && near_whole(ts.tx, ox) &&
        near_whole(ts.ty, oy) && std::abs(int64_t(ox) + ts.ox) < int64_t(1) << 30 &&
        std::abs(int64_t(oy) + ts.oy) < int64_t(1) << 30) {
        const int dx = ox + ts.ox, dy = oy + ts.oy;
        if (part) {
            area = area->intersect(*IntRect::from_xywh(from->x() + dx, from->y() + dy, from->width(), from->height()));
            if (!area) return;
        }
        blit_rows(dst, src, dx, dy, *area, opacity, paint.blend_mode);
        return;
    }
    const auto rect = Rect::from_xywh(float(from->x()), float(from->y()), float(from->width()), float(from->height()));
    if (!rect) return;
    Paint p = Paint::from_pattern({src, paint.quality, paint.opacity, Transform::identity()});
    p.blend_mode = paint.blend_mode;
    fill_path(dst, PathBuilder::from_rect(*rect), p, FillRule::NonZero, ts, area);
}

}  // namespace canvas
