// A parsed TrueType font over stb_truetype: character map, kerning, line metrics and
// glyph rasterisation. Font::parse once; afterwards the font is read-only, so one parse
// serves every handle on its thread.
//
//   auto font = Font::parse(bytes, 0);        // bytes must outlive the font
//   uint16_t g = font->glyph_index(U'A');     // 0 (the missing-glyph shape) when absent
//   Glyph a = font->rasterize(g, 11.0f);      // coverage bitmap at 11 px per em
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"

// Placement of a glyph bitmap relative to the pen on the baseline (y up): xmin is the
// bitmap's left offset, ymin the offset of its bottom edge above the baseline, so its
// top row lies at baseline - ymin - height in pixel rows with y down.
struct GlyphMetrics {
    int32_t xmin = 0;
    int32_t ymin = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float advance_width = 0;
};

// A rasterised glyph: coverage width x height bytes, rows from the top, 0 empty, 255 full.
struct Glyph {
    GlyphMetrics metrics;
    uint16_t index = 0;  // glyph index in the font, for kerning
    std::vector<uint8_t> coverage;
};

// The font's horizontal line metrics in font units (descender negative).
struct FontLineMetrics {
    int32_t ascender = 0;
    int32_t descender = 0;
    int32_t line_gap = 0;
};

class Font {
public:
    // Glyphs above this many pixels per em keep their advance but get no bitmap: no
    // interface draws that large, and a bogus size must not ask for gigabytes.
    static constexpr float max_raster_px = 2048.0f;

    // The first font of the data (collection index 0). Fails with the reason when the data
    // is not a TrueType font or its table directory runs past the end of the data. The
    // tables themselves are trusted: parse only fonts that ship inside the program.
    static Result<Font> parse(std::span<const uint8_t> bytes, uint32_t id);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    uint32_t id() const { return id_; }
    uint32_t units_per_em() const { return units_per_em_; }
    uint32_t glyph_count() const;

    // 0 for a character the font lacks (and for anything beyond U+10FFFF).
    uint16_t glyph_index(uint32_t character) const;
    // Horizontal kerning of the pair in font units; 0 when the font has none for it.
    int32_t kerning(uint16_t left, uint16_t right) const;
    // None when the font reports no line metrics (ascender and descender both 0).
    std::optional<FontLineMetrics> line_metrics() const;
    // The glyph at px pixels per em; an empty glyph with no advance for px <= 0 or NaN.
    Glyph rasterize(uint16_t glyph, float px) const;

private:
    struct Info;
    Font() = default;
    std::unique_ptr<Info> info_;
    uint32_t id_ = 0;
    uint32_t units_per_em_ = 0;
};
