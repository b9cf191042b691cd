// The text engine: the embedded font and a glyph cache per thread; measuring with
// kerning and drawing glyph coverage into premultiplied RGBA pixmaps.
//
//   TextEngine text = TextEngine::current();          // this thread's engine, built on first use
//   float w = text.measure("Bit Depth", 11, scale);   // borrows the glyph cache for the call
//   TextStyle style{text.font(), 1, 1, 1, 1};         // white, size 11
//   float end = text.draw(pixmap, "Bit Depth", x, baseline, style, transform, clip);
//
// The static forms take a cache that the caller has already borrowed mutably, for one borrow
// around several calls; a second borrow of the cache while one is held is a fault.
// [main-thread] Everything here belongs to the thread that draws; nothing is shared across threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "base/cell.h"
#include "platform/canvas/pixmap.h"
#include "text/font.h"

using FontHandle = std::shared_ptr<const Font>;

// Font, colour (straight alpha, nominally 0..1) and size in logical pixels per em.
struct TextStyle {
    static constexpr float ui_size = 11.0f;

    FontHandle font;
    float r = 0, g = 0, b = 0, a = 1;
    float size = ui_size;
};

// A clip rectangle in logical pixels: columns [left, right), rows [top, bottom).
struct TextClip {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Ascent above and descent below the baseline (descent negative).
struct LineMetrics {
    float ascent = 0;
    float descent = 0;
};

// A glyph is cached per character, font and size in quarter pixels per em.
struct GlyphKey {
    uint32_t character = 0;
    uint32_t font = 0;
    uint32_t quarter_px = 0;
    bool operator==(const GlyphKey&) const = default;
};

// Rasterised glyphs of one thread. Never evicts: the interface uses a handful of sizes.
class GlyphCache {
public:
    GlyphCache();  // empty, with a fresh hash seed

    const Glyph* find(const GlyphKey& key) const;
    // The stored entry; references stay valid for the cache's lifetime.
    const Glyph& insert(const GlyphKey& key, Glyph glyph);
    size_t size() const { return map_.size(); }

private:
    struct Hash {
        uint64_t seed = 0;
        size_t operator()(const GlyphKey& k) const;
    };
    std::unordered_map<GlyphKey, Glyph, Hash> map_;
};

class TextEngine {
public:
    // [main-thread] (any thread gets its own engine) The calling thread's engine, built
    // with create() on first use and dropped when the thread ends.
    static TextEngine current();
    // A new engine over the embedded font (font id 0) with an empty cache.
    // Fatal when the font does not parse: "embedded font 0 won't parse: ...".
    static TextEngine create();
    // The same over other font bytes (kept borrowed; they must outlive the engine).
    static TextEngine with_font(std::span<const uint8_t> bytes, uint32_t font_id);
    // The embedded font file.
    static std::span<const uint8_t> embedded_font();

    const FontHandle& font() const { return font_; }
    const Shared<GlyphCache>& cache() const { return cache_; }

    // --- over a borrowed cache ---

    // Advance width of the text in logical pixels, kerning included; 0 for an empty text.
    static float measure(GlyphCache& cache, const Font& font, std::string_view text, float size,
                         float scale);
    // Draws the text with its baseline starting at logical (x, y) under the transform (its sx
    // scales x, the size and the baseline; sy only the clip's top and bottom), clipped to the
    // clip rectangle and always to the pixmap. Returns the logical x where the pen stopped,
    // the same whether or not anything was visible.
    static float draw(GlyphCache& cache, canvas::PixmapMut target, std::string_view text, float x,
                      float y, const TextStyle& style, const canvas::Transform& transform,
                      std::optional<TextClip> clip);
    static float draw_unclipped(GlyphCache& cache, canvas::PixmapMut target, std::string_view text,
                                float x, float y, const TextStyle& style,
                                const canvas::Transform& transform);
    // (ascent, descent) in the units of size; (0.8, -0.2) x size without font line metrics.
    static LineMetrics line_metrics(const Font& font, float size);
    // The glyph for the character at round(px x 4) quarter pixels, rasterised on first use.
    static const Glyph& glyph(GlyphCache& cache, const Font& font, uint32_t character, float px);
    // The cache key's size: round(px x 4), saturated to u32 (NaN and negatives give 0).
    static uint32_t quarter_px(float px);

    // --- the same, borrowing this engine's cache for the call ---

    float measure(std::string_view text, float size, float scale) const;
    float draw(canvas::PixmapMut target, std::string_view text, float x, float y,
               const TextStyle& style, const canvas::Transform& transform,
               std::optional<TextClip> clip) const;
    float draw_unclipped(canvas::PixmapMut target, std::string_view text, float x, float y,
                         const TextStyle& style, const canvas::Transform& transform) const;
    LineMetrics line_metrics(float size) const { return line_metrics(*font_, size); }

private:
    TextEngine(FontHandle font, Shared<GlyphCache> cache)
        : font_(std::move(font)), cache_(std::move(cache)) {}
    RefMut<GlyphCache> borrow_cache() const;

    FontHandle font_;
    Shared<GlyphCache> cache_;
};
