#include "text/font.h"

#include <cmath>
#include <string>

// The one definition of stb_truetype in the program, private to this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

struct Font::Info {
    stbtt_fontinfo stb{};
};

namespace {

uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// stb_truetype trusts every offset it reads; at least the table directory and the
// tables it names must lie inside the data.
Status check_directory(std::span<const uint8_t> bytes, size_t start) {
    if (start > bytes.size() || bytes.size() - start < 12) return Error{"no table directory"};
    const uint32_t tables = read_u16(bytes.data() + start + 4);
    if (uint64_t(start) + 12 + uint64_t(tables) * 16 > bytes.size())
        return Error{"the table directory runs past the end of the data"};
    for (uint32_t i = 0; i < tables; ++i) {
        const uint8_t* record = bytes.data() + start + 12 + size_t(i) * 16;
        const uint64_t offset = read_u32(record + 8);
        const uint64_t length = read_u32(record + 12);
        if (offset + length > bytes.size())
            return Error{"table \"" + std::string(reinterpret_cast<const char*>(record), 4) +
                         "\" runs past the end of the data"};
    }
    return {};
}

// Length of the table at this offset, from the directory (0 when no table starts there).
uint32_t table_length(std::span<const uint8_t> bytes, size_t start, uint32_t offset) {
    const uint32_t tables = read_u16(bytes.data() + start + 4);
    for (uint32_t i = 0; i < tables; ++i) {
        const uint8_t* record = bytes.data() + start + 12 + size_t(i) * 16;
        if (read_u32(record + 8) == offset) return read_u32(record + 12);
    }
    return 0;
}

}  // namespace

Result<Font> Font::parse(std::span<const uint8_t> bytes, uint32_t id) {
    if (bytes.size() < 16) return Error{"too short for a font"};
    const int start = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (start < 0) return Error{"not a TrueType font"};
    if (auto ok = check_directory(bytes, size_t(start)); !ok) return Error{ok.error()};

    auto info = std::make_unique<Info>();
    if (!stbtt_InitFont(&info->stb, bytes.data(), start))
        return Error{"not a TrueType font (a required table is missing)"};
    if (table_length(bytes, size_t(start), uint32_t(info->stb.head)) < 54)
        return Error{"the head table is too short"};
    if (table_length(bytes, size_t(start), uint32_t(info->stb.hhea)) < 36)
        return Error{"the hhea table is too short"};
    const uint32_t units = read_u16(bytes.data() + info->stb.head + 18);
    if (units == 0) return Error{"0 units per em"};

    Font font;
    font.info_ = std::move(info);
    font.id_ = id;
    font.units_per_em_ = units;
    return font;
}

Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

uint32_t Font::glyph_count() const { return uint32_t(info_->stb.numGlyphs); }

uint16_t Font::glyph_index(uint32_t character) const {
    if (character > 0x10FFFF) return 0;
    const int g = stbtt_FindGlyphIndex(&info_->stb, int(character));
    // A character map pointing past the glyphs would make every later lookup read
    // outside the tables.
    if (g <= 0 || g >= info_->stb.numGlyphs || g > 0xFFFF) return 0;
    return uint16_t(g);
}

int32_t Font::kerning(uint16_t left, uint16_t right) const {
    return stbtt_GetGlyphKernAdvance(&info_->stb, left, right);
}

std::optional<FontLineMetrics> Font::line_metrics() const {
    FontLineMetrics m;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info_->stb, &ascent, &descent, &gap);
    if (ascent == 0 && descent == 0) return std::nullopt;
    m.ascender = ascent;
    m.descender = descent;
    m.line_gap = gap;
    return m;
}

Glyph Font::rasterize(uint16_t glyph, float px) const {
    Glyph out;
    out.index = glyph;
    if (!(px > 0) || !std::isfinite(px)) return out;
    if (glyph >= glyph_count()) glyph = 0;
    const stbtt_fontinfo* info = &info_->stb;

    const float scale = stbtt_ScaleForMappingEmToPixels(info, px);
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(info, glyph, &advance, &bearing);
    out.metrics.advance_width = float(advance) * scale;
    if (px > max_raster_px) return out;

    // Box in pixels, y down: [x0, x1) x [y0, y1) around the pen on the baseline.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    if (x1 <= x0 || y1 <= y0) return out;
    const int w = x1 - x0;
    const int h = y1 - y0;
    out.coverage.assign(size_t(w) * size_t(h), 0);
    stbtt_MakeGlyphBitmap(info, out.coverage.data(), w, h, w, scale, scale, glyph);
    out.metrics.xmin = x0;
    out.metrics.ymin = -y1;
    out.metrics.width = uint32_t(w);
    out.metrics.height = uint32_t(h);
    return out;
}
