#include "core/raster.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/fault.h"
#include "core/assets.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/png.h"

namespace {

uint32_t saturate_u32(float v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// max(1, round(v)), saturated to u32.
uint32_t raster_side(float v) { return std::max<uint32_t>(1, saturate_u32(std::round(v))); }

canvas::Pixmap make_raster(uint32_t w, uint32_t h) {
    auto p = canvas::Pixmap::create(w, h);
    if (!p) fault("faceplate has non-zero size");
    return std::move(*p);
}

template <class Usable>
const ImageVariant* pick(std::span<const ImageVariant> variants, float s, Usable usable) {
    const ImageVariant* above = nullptr;
    const ImageVariant* below = nullptr;
    for (const ImageVariant& v : variants) {
        if (!usable(v)) continue;
        if (v.scale >= s) {
            if (!above || v.scale < above->scale) above = &v;
        } else if (!below || v.scale > below->scale) {
            below = &v;
        }
    }
    return above ? above : below;
}

bool registered(const ImageVariant& v) { return AssetRegistry::get(v.name()) != nullptr; }

}  // namespace

ImageRaster::ImageRaster(const ImageAsset& asset, canvas::Color fallback)
    : asset_(&asset), fallback_(fallback) {
    entries_.reserve(3);
}

void ImageAsset::prepare(ImageRaster& raster, float scale) {
    const ImageAsset& a = raster.asset();
    if (a.source != Named) return;
    const ImageVariant* v = raster::pick_variant(a.variants, scale);
    if (v && !registered(*v)) AssetRegistry::note_missing(v->name());
}

namespace raster {

DeviceRect content_bounds(canvas::PixmapRef p) {
    int64_t l = p.width, t = p.height, r = -1, b = -1;
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = p.pixel(0, y);
        for (uint32_t x = 0; x < p.width; ++x) {
            if (row[4 * x + 3] == 0) continue;  // premultiplied: no alpha, no colour
            l = std::min<int64_t>(l, x);
            r = std::max<int64_t>(r, x);
            t = std::min<int64_t>(t, y);
            b = std::max<int64_t>(b, y);
        }
    }
    if (r < 0) return {};
    return {int32_t(l), int32_t(t), int32_t(r - l + 1), int32_t(b - t + 1)};
}

}  // namespace raster

const RasterEntry& ImageAsset::pixmap(ImageRaster& raster, float s) {
    const uint64_t g = AssetRegistry::current_generation();
    std::vector<RasterEntry>& entries = raster.entries_;
    for (size_t i = 0; i < entries.size(); ++i) {
        const RasterEntry& e = entries[i];
        if (e.scale == s && (!e.provisional || e.generation == g)) {
            if (i + 1 != entries.size()) {
                RasterEntry hit = std::move(entries[i]);
                entries.erase(entries.begin() + std::ptrdiff_t(i));
                entries.push_back(std::move(hit));
            }
            return entries.back();
        }
    }
    std::erase_if(entries, [s](const RasterEntry& e) { return e.scale == s; });

    const ImageAsset& a = raster.asset();
    const uint32_t tw = raster_side(a.width * s);
    const uint32_t th = raster_side(a.height * s);
    const bool named = a.source == Named;

    bool provisional = false;
    if (named) {
        const ImageVariant* preferred = raster::pick_variant(a.variants, s);
        if (preferred && !registered(*preferred)) {
            AssetRegistry::note_missing(preferred->name());
            provisional = true;
        }
    }
    const ImageVariant* chosen =
        pick(a.variants, s, [named](const ImageVariant& v) { return !named || registered(v); });

    std::optional<canvas::Pixmap> pixels;
    if (!chosen) {
        pixels = make_raster(tw, th);
        canvas::fill(pixels->as_mut(), raster.fallback());
        provisional = true;
    } else {
        AssetRegistry::Bytes held;  // keeps a named asset's bytes alive while decoding
        std::span<const uint8_t> bytes = chosen->bytes;
        if (named) {
            held = AssetRegistry::get(chosen->name());
            bytes = *held;
        }
        auto decoded = canvas::decode_png(bytes);
        if (!decoded) {
            fault(fmt::format("faceplate PNG for scale {} ({}) is corrupt: {}", chosen->scale,
                              named ? chosen->name() : std::string_view("embedded"),
                              decoded.error()));
        }
        if (decoded->width() == tw && decoded->height() == th) {
            pixels = std::move(*decoded);
        } else {
            pixels = make_raster(tw, th);
            const auto ts = canvas::Transform::from_scale(float(tw) / float(decoded->width()),
                                                          float(th) / float(decoded->height()));
            canvas::draw_pixmap(pixels->as_mut(), decoded->as_ref(),
                                {1.0f, canvas::BlendMode::Source, canvas::FilterQuality::Bicubic}, ts);
        }
    }

    ++raster.made_;
    const size_t before = entries.size();
    const DeviceRect content = raster::content_bounds(pixels->as_ref());
    entries.push_back(RasterEntry{std::move(*pixels), s, provisional, g, content});
    if (before >= 2) entries.erase(entries.begin());
    return entries.back();
}

RasterCache::RasterCache(const Skin& s) : skin(&s) {
    images.reserve(s.images.size());
    for (const ImageAsset& frame : s.images) images.emplace_back(frame, raster::kSkinFallback);
}

Shared<RasterCache> RasterCache::for_skin(std::vector<Shared<RasterCache>>& list, const Skin& skin) {
    for (const Shared<RasterCache>& c : list) {
        if (c.borrow()->skin == &skin) return c;
    }
    list.push_back(Shared<RasterCache>::make(skin));
    return list.back();
}

namespace raster {

const ImageVariant* pick_variant(std::span<const ImageVariant> variants, float scale) {
    return pick(variants, scale, [](const ImageVariant&) { return true; });
}

std::optional<canvas::Path> rounded_rect_path(const Rect& rc, float radius) {
    const float x = rc.x, y = rc.y, w = rc.w, h = rc.h;
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    float r = radius;
    if (std::isnan(r) || r > w / 2) r = w / 2;
    if (r > h / 2) r = h / 2;
    if (r < 0) r = 0;
    canvas::PathBuilder b;
    b.move_to(x + r, y);
    b.line_to(x + w - r, y);
    b.quad_to(x + w, y, x + w, y + r);
    b.line_to(x + w, y + h - r);
    b.quad_to(x + w, y + h, x + w - r, y + h);
    b.line_to(x + r, y + h);
    b.quad_to(x, y + h, x, y + h - r);
    b.line_to(x, y + r);
    b.quad_to(x, y, x + r, y);
    b.close();
    return b.finish();
}

void fill_rounded(canvas::PixmapMut canvas, canvas::Color colour, const Rect& rect,
                  const canvas::Transform& transform) {
    const float radius = std::min(0.3f * std::min(rect.w, rect.h), 4.0f);
    const auto path = rounded_rect_path(rect, radius);
    if (!path) return;
    canvas::fill_path(canvas, *path, canvas::Paint::from_color(colour), canvas::FillRule::NonZero,
                      transform);
}

// Degrees to radians in single precision, as the arcs have always been drawn.
constexpr float kRadPerDeg = 0.017453292f;

uint32_t arc_segments(float radius, float start_deg, float end_deg, float device_scale) {
    const float n = std::ceil(std::fabs(end_deg - start_deg) * kRadPerDeg * (device_scale * radius) / 3);
    return std::clamp<uint32_t>(saturate_u32(n), 2, 512);
}

std::optional<canvas::Path> arc_path(float cx, float cy, float radius, float a0, float a1,
                                     float device_scale) {
    const uint32_t n = arc_segments(radius, a0, a1, device_scale);
    auto at = [&](float deg, float& px, float& py) {
        const float a = deg * kRadPerDeg;
        px = cx + std::sin(a) * radius;
        py = cy - std::cos(a) * radius;
    };
    canvas::PathBuilder b;
    float px, py;
    at(a0, px, py);
    b.move_to(px, py);
    for (uint32_t t = 1; t <= n; ++t) {
        at(a0 + (a1 - a0) * float(t) / float(n), px, py);
        b.line_to(px, py);
    }
    return b.finish();
}

}  // namespace raster
