#include "text/text.h"

#include "base/per_thread.h"
#include "base/utf8.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "base/fault.h"
#include "embed/morvex_font_jost.h"

namespace {

uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t fresh_seed() {
    static std::atomic<uint64_t> counter{0};
    const uint64_t now =
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return mix64(now ^ mix64(counter.fetch_add(1, std::memory_order_relaxed)));
}

// Rounded device coordinates as i32, saturating; NaN gives 0.
int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}


float kerning_px(const Font& font, uint16_t left, uint16_t right, float px) {
    return float(font.kerning(left, right)) * px / float(font.units_per_em());
}

// Colour channel to a byte, NaN as 0.
uint8_t to_byte(float c) {
    float v = c * 255.0f + 0.5f;
    if (!(v > 0)) v = 0;
    if (v > 255) v = 255;
    return uint8_t(v);
}

struct Rgba8 {
    uint32_t r, g, b, a;
};

Rgba8 colour_bytes(const TextStyle& style) {
    float r = style.r, g = style.g, b = style.b;
    const float a = style.a;
    if (!(a == 1.0f)) {
        const auto premultiply = [a](float c) {
            const float v = c * a;
            if (!std::isfinite(v)) return 0.0f;
            return std::clamp(v, 0.0f, 1.0f);
        };
        r = premultiply(r), g = premultiply(g), b = premultiply(b);
    }
    return {to_byte(r), to_byte(g), to_byte(b), to_byte(a)};
}

// Device-pixel clip, already intersected with the pixmap: [left, right) x [top, bottom).
struct DeviceClip {
    int64_t left, top, right, bottom;
};

// Source-over of the colour scaled by coverage, in premultiplied bytes.
void blit(const canvas::PixmapMut& target, const Glyph& glyph, int64_t col, int64_t row,
          const Rgba8& colour, const DeviceClip& clip) {
    const int64_t w = glyph.metrics.width;
    const int64_t h = glyph.metrics.height;
    const int64_t x0 = std::max(col, clip.left), x1 = std::min(col + w, clip.right);
    const int64_t y0 = std::max(row, clip.top), y1 = std::min(row + h, clip.bottom);
    if (x0 >= x1 || y0 >= y1) return;
    // Locals, so the byte stores below cannot make the compiler reload them.
    const uint32_t sr = colour.r, sg = colour.g, sb = colour.b, sa_full = colour.a;
    const bool opaque = sa_full == 255;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* cov = glyph.coverage.data() + size_t(y - row) * size_t(w) + size_t(x0 - col);
        uint8_t* d = target.data + (size_t(y) * target.width + size_t(x0)) * 4;
        for (int64_t x = x0; x < x1; ++x, ++cov, d += 4) {
            const uint32_t c = *cov;
            if (c == 0) continue;
            if (c == 255 && opaque) {
                // sa = 255 and inv = 0: the formula gives the colour's own bytes.
                d[0] = uint8_t(sr), d[1] = uint8_t(sg), d[2] = uint8_t(sb), d[3] = 255;
                continue;
            }
            const uint32_t dr = d[0], dg = d[1], db = d[2], da = d[3];
            const uint32_t sa = (c * sa_full + 127) / 255;
            const uint32_t inv = 255 - sa;
            const uint32_t oa = std::min<uint32_t>(255, sa + (da * inv + 127) / 255);
            const auto channel = [&](uint32_t s, uint32_t dc) {
                return std::min(oa, std::min<uint32_t>(255, (c * s + 127) / 255 + (dc * inv + 127) / 255));
            };
            d[0] = uint8_t(channel(sr, dr));
            d[1] = uint8_t(channel(sg, dg));
            d[2] = uint8_t(channel(sb, db));
            d[3] = uint8_t(oa);
        }
    }
}

}  // namespace

size_t GlyphCache::Hash::operator()(const GlyphKey& k) const {
    const uint64_t a = uint64_t(k.character) | uint64_t(k.font) << 32;
    return size_t(mix64(mix64(a ^ seed) ^ k.quarter_px));
}

GlyphCache::GlyphCache() : map_(64, Hash{fresh_seed()}) {}

const Glyph* GlyphCache::find(const GlyphKey& key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

const Glyph& GlyphCache::insert(const GlyphKey& key, Glyph glyph) {
    return map_.insert_or_assign(key, std::move(glyph)).first->second;
}

TextEngine TextEngine::current() {
    static PerThread<TextEngine> slot([] { return new TextEngine(create()); });
    return slot.get();
}

std::span<const uint8_t> TextEngine::embedded_font() { return morvex_font_jost_bytes(); }

TextEngine TextEngine::create() { return with_font(embedded_font(), 0); }

TextEngine TextEngine::with_font(std::span<const uint8_t> bytes, uint32_t font_id) {
    auto font = Font::parse(bytes, font_id);
    if (!font) fault(fmt::format("embedded font {} won't parse: {}", font_id, font.error()));
    return TextEngine(std::make_shared<const Font>(std::move(*font)), Shared<GlyphCache>::make());
}

uint32_t TextEngine::quarter_px(float px) {
    const float q = std::round(px * 4.0f);
    if (!(q > 0)) return 0;
    if (q >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return uint32_t(q);
}

const Glyph& TextEngine::glyph(GlyphCache& cache, const Font& font, uint32_t character, float px) {
    const GlyphKey key{character, font.id(), quarter_px(px)};
    if (const Glyph* hit = cache.find(key)) return *hit;
    return cache.insert(key, font.rasterize(font.glyph_index(character), float(key.quarter_px) * 0.25f));
}

float TextEngine::measure(GlyphCache& cache, const Font& font, std::string_view text, float size,
                          float scale) {
    if (text.empty()) return 0;
    const float px = size * scale;
    float sum = 0;
    std::optional<uint16_t> previous;
    for (size_t i = 0; i < text.size();) {
        const Glyph& g = glyph(cache, font, utf8::next(text, i), px);
        if (previous) sum += kerning_px(font, *previous, g.index, px);
        sum += g.metrics.advance_width;
        previous = g.index;
    }
    return sum / scale;
}

float TextEngine::draw(GlyphCache& cache, canvas::PixmapMut target, std::string_view text, float x,
                       float y, const TextStyle& style, const canvas::Transform& transform,
                       std::optional<TextClip> clip) {
    if (!style.font) fault("text style without a font");
    const Font& font = *style.font;
    const float s = transform.sx;
    const float px = style.size * s;
    // The transform's whole-pixel shift is added after rounding, so a tile of a frame places
    // every glyph where the whole frame does.
    const int32_t baseline = int32_t(std::clamp<int64_t>(
        int64_t(saturate_i32(std::round(y * s + transform.ty))) + transform.oy, INT32_MIN, INT32_MAX));
    const Rgba8 colour = colour_bytes(style);

    const int64_t width = target.data ? target.width : 0;
    const int64_t height = target.data ? target.height : 0;
    DeviceClip dc{0, 0, width, height};
    if (clip) {
        const auto dev = [](float v, float scale, float offset, int32_t shift) {
            return int64_t(saturate_i32(std::round(v * scale + offset))) + shift;
        };
        dc.left = std::max<int64_t>(0, dev(clip->left, transform.sx, transform.tx, transform.ox));
        dc.right = std::min<int64_t>(dev(clip->right, transform.sx, transform.tx, transform.ox), width);
        dc.top = std::max<int64_t>(0, dev(clip->top, transform.sy, transform.ty, transform.oy));
        dc.bottom = std::min<int64_t>(dev(clip->bottom, transform.sy, transform.ty, transform.oy), height);
    }
    const int64_t reach = saturate_i32(std::ceil(px));
    const bool visible = baseline + reach > dc.top && baseline - reach < dc.bottom &&
                         dc.left < dc.right;

    float pen = x * s + transform.tx;
    std::optional<uint16_t> previous;
    for (size_t i = 0; i < text.size();) {
        const Glyph& g = glyph(cache, font, utf8::next(text, i), px);
        if (previous) pen += kerning_px(font, *previous, g.index, px);
        if (visible && g.metrics.height != 0) {
            const int64_t col = int64_t(saturate_i32(std::round(pen))) + transform.ox + g.metrics.xmin;
            const int64_t row = int64_t(baseline) - g.metrics.ymin - int64_t(g.metrics.height);
            blit(target, g, col, row, colour, dc);
        }
        pen += g.metrics.advance_width;
        previous = g.index;
    }
    return (pen - transform.tx) / s;
}

float TextEngine::draw_unclipped(GlyphCache& cache, canvas::PixmapMut target,
                                 std::string_view text, float x, float y, const TextStyle& style,
                                 const canvas::Transform& transform) {
    return draw(cache, target, text, x, y, style, transform, std::nullopt);
}

LineMetrics TextEngine::line_metrics(const Font& font, float size) {
    const auto m = font.line_metrics();
    if (!m) return {0.8f * size, -0.2f * size};
    const float units = float(font.units_per_em());
    return {float(m->ascender) * size / units, float(m->descender) * size / units};
}

RefMut<GlyphCache> TextEngine::borrow_cache() const {
    auto cache = cache_.try_borrow_mut();
    if (!cache) fault("glyph cache already borrowed");
    return cache;
}

float TextEngine::measure(std::string_view text, float size, float scale) const {
    auto cache = borrow_cache();
    return measure(*cache, *font_, text, size, scale);
}

float TextEngine::draw(canvas::PixmapMut target, std::string_view text, float x, float y,
                       const TextStyle& style, const canvas::Transform& transform,
                       std::optional<TextClip> clip) const {
    auto cache = borrow_cache();
    return draw(*cache, target, text, x, y, style, transform, clip);
}

float TextEngine::draw_unclipped(canvas::PixmapMut target, std::string_view text, float x,
                                 float y, const TextStyle& style,
                                 const canvas::Transform& transform) const {
    auto cache = borrow_cache();
    return draw(*cache, target, text, x, y, style, transform, std::nullopt);
}
