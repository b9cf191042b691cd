#include "text/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "text/text.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path, "rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

std::vector<uint8_t> embedded_copy() {
    const auto bytes = TextEngine::embedded_font();
    return {bytes.begin(), bytes.end()};
}

Font parse_embedded() {
    auto font = Font::parse(TextEngine::embedded_font(), 0);
    if (!font) ADD_FAILURE() << font.error();
    return std::move(*font);
}

TEST(EmbeddedFont, BytesMatchTheFontFile) {
    const auto file = read_file(MORVEX_FONT_FILE_PATH);
    ASSERT_FALSE(file.empty()) << "cannot read " << MORVEX_FONT_FILE_PATH;
    const auto embedded = TextEngine::embedded_font();
    ASSERT_EQ(embedded.size(), file.size());
    // A TrueType file starts with the version 0x00010000.
    EXPECT_EQ(embedded[0], 0x00);
    EXPECT_EQ(embedded[1], 0x01);
    EXPECT_EQ(embedded[2], 0x00);
    EXPECT_EQ(embedded[3], 0x00);
    EXPECT_EQ(embedded.back(), file.back());
    EXPECT_EQ(std::memcmp(embedded.data(), file.data(), file.size()), 0);
    // The block is followed by a 0 byte that the size does not count.
    EXPECT_EQ(embedded.data()[embedded.size()], 0);
}

TEST(Font, EmbeddedFontFacts) {
    const Font font = parse_embedded();
    EXPECT_EQ(font.id(), 0u);
    EXPECT_EQ(font.units_per_em(), 1000u);
    EXPECT_GT(font.glyph_count(), 100u);
    const auto lines = font.line_metrics();
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->ascender, 1070);
    EXPECT_EQ(lines->descender, -375);
    EXPECT_NE(font.glyph_index('A'), 0);
    EXPECT_EQ(font.glyph_index(0x2603), 0) << "snowman";
    EXPECT_EQ(font.glyph_index(0x110000), 0) << "beyond Unicode";
    EXPECT_EQ(font.glyph_index(0xFFFFFFFF), 0);
}

TEST(Font, KerningOfPairs) {
    const Font font = parse_embedded();
    const auto g = [&](char c) { return font.glyph_index(uint32_t(c)); };
    EXPECT_EQ(font.kerning(g('A'), g('V')), -100);
    EXPECT_EQ(font.kerning(g('T'), g('o')), -100);
    EXPECT_EQ(font.kerning(g('A'), g('B')), 0);
    EXPECT_EQ(font.kerning(0, 0), 0);
}

TEST(Font, RasterizeGivesBitmapAndAdvanceOfTheSize) {
    const Font font = parse_embedded();
    const Glyph a = font.rasterize(font.glyph_index('A'), 11.0f);
    EXPECT_EQ(a.index, font.glyph_index('A'));
    EXPECT_EQ(a.metrics.advance_width, 690.0f * (11.0f / 1000.0f));
    EXPECT_GT(a.metrics.width, 4u);
    EXPECT_GT(a.metrics.height, 6u);
    EXPECT_EQ(a.coverage.size(), size_t(a.metrics.width) * a.metrics.height);
    // A capital sits on the baseline: its bitmap ends at or just below it.
    EXPECT_LE(a.metrics.ymin, 0);
    EXPECT_GE(a.metrics.ymin, -1);
    EXPECT_NE(std::count_if(a.coverage.begin(), a.coverage.end(), [](uint8_t c) { return c > 0; }), 0);

    const Glyph space = font.rasterize(font.glyph_index(' '), 11.0f);
    EXPECT_GT(space.metrics.advance_width, 0.0f);
    EXPECT_EQ(space.metrics.width, 0u);
    EXPECT_EQ(space.metrics.height, 0u);
    EXPECT_TRUE(space.coverage.empty());
}

TEST(Font, RasterizeOutOfRangeSizes) {
    const Font font = parse_embedded();
    const uint16_t a = font.glyph_index('A');
    for (float px : {0.0f, -3.0f, NAN, INFINITY}) {
        const Glyph g = font.rasterize(a, px);
        EXPECT_EQ(g.metrics.advance_width, 0.0f) << px;
        EXPECT_TRUE(g.coverage.empty()) << px;
    }
    // Too large to rasterise: still advances, so layout stays right, but no bitmap.
    const Glyph huge = font.rasterize(a, 1.0e9f);
    EXPECT_GT(huge.metrics.advance_width, 1.0e8f);
    EXPECT_EQ(huge.metrics.height, 0u);
    EXPECT_TRUE(huge.coverage.empty());
}

TEST(Font, ParseRefusesDamagedData) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    auto truncated = embedded_copy();
    truncated.resize(200);
    auto short_directory = embedded_copy();
    short_directory.resize(40);
    std::vector<Case> cases = {
        {"empty", {}, "too short for a font"},
        {"zeros", std::vector<uint8_t>(64, 0), "not a TrueType font"},
        {"text", std::vector<uint8_t>(64, 'x'), "not a TrueType font"},
        {"directory cut short", short_directory, "the table directory runs past the end of the data"},
        {"tables cut off", truncated, "runs past the end of the data"},
    };
    for (const auto& c : cases) {
        auto font = Font::parse(c.bytes, 0);
        ASSERT_FALSE(font) << c.name;
        EXPECT_NE(font.error().find(c.error), std::string::npos) << c.name << ": " << font.error();
    }
}

}  // namespace
