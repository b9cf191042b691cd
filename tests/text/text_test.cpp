#include "text/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"

namespace {

using canvas::Pixmap;
using canvas::Transform;

// Tolerance for values that pass through libm or several float sums.
constexpr float kNear = 1e-4f;

class TextTest : public ::testing::Test {
protected:
    TextEngine engine = TextEngine::create();

    const Font& font() const { return *engine.font(); }
    TextStyle style(float r, float g, float b, float a, float size = 11) const {
        return TextStyle{engine.font(), r, g, b, a, size};
    }
    float advance(uint32_t c, float px) {
        auto cache = engine.cache().borrow_mut();
        return TextEngine::glyph(*cache, font(), c, px).metrics.advance_width;
    }
    float kern_px(char a, char b, float px) {
        return float(font().kerning(font().glyph_index(uint32_t(a)), font().glyph_index(uint32_t(b)))) *
               px / 1000.0f;
    }
    static Pixmap blank(uint32_t w, uint32_t h) { return *Pixmap::create(w, h); }
    static Pixmap filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        Pixmap p = blank(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* d = p.pixel(x, y);
                d[0] = r, d[1] = g, d[2] = b, d[3] = a;
            }
        return p;
    }
    static size_t painted(const Pixmap& p) {
        size_t n = 0;
        for (size_t i = 3; i < p.data().size(); i += 4) n += p.data()[i] != 0;
        return n;
    }
    static bool same(const Pixmap& a, const Pixmap& b) {
        return std::equal(a.data().begin(), a.data().end(), b.data().begin(), b.data().end());
    }
};

// --- cache key and glyph lookup ---

TEST_F(TextTest, QuarterPixelKeyRounding) {
    struct Case {
        const char* name;
        float px;
        uint32_t want;
    };
    const Case cases[] = {
        {"whole size", 11.0f, 44},
        {"rounds down below a half", 11.1f, 44},
        {"half rounds away from zero", 11.125f, 45},
        {"just below the half", 11.12f, 44},
        {"smallest step", 0.125f, 1},
        {"below the smallest step", 0.124f, 0},
        {"zero", 0.0f, 0},
        {"negative saturates to 0", -5.0f, 0},
        {"NaN gives 0", std::numeric_limits<float>::quiet_NaN(), 0},
        {"huge saturates", 1.0e10f, 4294967295u},
        {"infinity saturates", std::numeric_limits<float>::infinity(), 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(TextEngine::quarter_px(c.px), c.want) << c.name;
}

TEST_F(TextTest, GlyphIsRasterisedOncePerQuarterPixel) {
    auto cache = engine.cache().borrow_mut();
    const Glyph& a = TextEngine::glyph(*cache, font(), 'A', 11.0f);
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_EQ(&TextEngine::glyph(*cache, font(), 'A', 11.1f), &a);
    EXPECT_EQ(&TextEngine::glyph(*cache, font(), 'A', 11.12f), &a);
    EXPECT_EQ(cache->size(), 1u);
    // The advance is that of the quantised size.
    EXPECT_EQ(a.metrics.advance_width, 690.0f * (11.0f / 1000.0f));
    const Glyph& b = TextEngine::glyph(*cache, font(), 'A', 11.125f);
    EXPECT_NE(&b, &a);
    EXPECT_EQ(b.metrics.advance_width, 690.0f * (11.25f / 1000.0f));
    EXPECT_EQ(cache->size(), 2u);
}

TEST_F(TextTest, MissingCharacterUsesGlyphZero) {
    const Glyph notdef = font().rasterize(0, 11.0f);
    auto cache = engine.cache().borrow_mut();
    for (uint32_t c : {0x2603u, 0x1F600u, 0xFFFDu}) {
        const Glyph& g = TextEngine::glyph(*cache, font(), c, 11.0f);
        EXPECT_EQ(g.index, 0) << c;
        EXPECT_EQ(g.metrics.advance_width, notdef.metrics.advance_width) << c;
        EXPECT_EQ(g.metrics.width, notdef.metrics.width) << c;
        EXPECT_EQ(g.coverage, notdef.coverage) << c;
    }
    EXPECT_EQ(TextEngine::measure(*cache, font(), "\xE2\x98\x83", 11, 1), notdef.metrics.advance_width);
}

// --- measuring ---

TEST_F(TextTest, MeasureAddsKerningBetweenPairs) {
    const float adv_a = advance('A', 11), adv_v = advance('V', 11);
    const float kern = kern_px('A', 'V', 11);
    ASSERT_LT(kern, 0.0f);
    EXPECT_EQ(engine.measure("AV", 11, 1), adv_a + kern + adv_v);
    EXPECT_EQ(engine.measure("A", 11, 1) + engine.measure("V", 11, 1), adv_a + adv_v);
    // No pair across a single character, none before the first.
    EXPECT_EQ(engine.measure("A", 11, 1), adv_a);
    EXPECT_EQ(engine.measure("", 11, 1), 0.0f);
    EXPECT_EQ(engine.measure("", 11, 0), 0.0f);
}

TEST_F(TextTest, SizesInOneQuarterPixelShareGlyphsAndDifferOnlyInKerning) {
    const float at_11 = engine.measure("AV", 11.0f, 1);
    const size_t glyphs = engine.cache().borrow()->size();
    const float at_11_1 = engine.measure("AV", 11.1f, 1);
    EXPECT_EQ(engine.cache().borrow()->size(), glyphs);
    // The kerning is taken at the unquantised size.
    EXPECT_EQ(at_11, advance('A', 11) + kern_px('A', 'V', 11.0f) + advance('V', 11));
    EXPECT_EQ(at_11_1, advance('A', 11) + kern_px('A', 'V', 11.1f) + advance('V', 11));
    EXPECT_NEAR(at_11_1 - at_11, -100.0f * 0.1f / 1000.0f, 1e-5f);
}

TEST_F(TextTest, MeasureAtDisplayScaleIsInLogicalPixels) {
    const char* label = "Bit Depth 4.00";
    const float at_1 = engine.measure(label, 11, 1);
    const float at_2 = engine.measure(label, 11, 2);
    EXPECT_NEAR(at_2, engine.measure(label, 22, 1) / 2, kNear);
    // Same glyph outlines, finer quantisation: close to, not necessarily equal to, scale 1.
    EXPECT_NEAR(at_2, at_1, 0.01f * at_1);
    EXPECT_GT(at_1, 50.0f);
    EXPECT_LT(at_1, 90.0f);
}

TEST_F(TextTest, MalformedUtf8MeasuresAsReplacementCharacters) {
    const float notdef = advance(0xFFFD, 11);
    const float a = advance('a', 11);
    EXPECT_EQ(engine.measure("\xFF", 11, 1), notdef);
    EXPECT_EQ(engine.measure("\xC3", 11, 1), notdef) << "truncated sequence";
    EXPECT_EQ(engine.measure("\xC0\xAF", 11, 1), notdef + notdef) << "overlong form";
    EXPECT_EQ(engine.measure("\xED\xA0\x80", 11, 1), 3 * notdef) << "surrogate";
    EXPECT_NEAR(engine.measure("a\xFF" "a", 11, 1), a + notdef + a, kNear);
    EXPECT_EQ(engine.measure("\xC3\xA9", 11, 1), advance(0xE9, 11)) << "two-byte e acute";
}

// --- line metrics ---

TEST_F(TextTest, LineMetricsFromTheFont) {
    const LineMetrics m = engine.line_metrics(11);
    EXPECT_EQ(m.ascent, 11.77f);
    EXPECT_EQ(m.descent, -4.125f);
    const LineMetrics big = TextEngine::line_metrics(font(), 22);
    EXPECT_EQ(big.ascent, 23.54f);
    EXPECT_EQ(big.descent, -8.25f);
}

TEST_F(TextTest, LineMetricsFallBackWithoutFontMetrics) {
    // The same font with the hhea ascender and descender zeroed.
    const auto original = TextEngine::embedded_font();
    std::vector<uint8_t> bytes(original.begin(), original.end());
    const uint32_t tables = uint32_t(bytes[4]) << 8 | bytes[5];
    bool patched = false;
    for (uint32_t i = 0; i < tables; ++i) {
        const uint8_t* r = bytes.data() + 12 + i * 16;
        if (std::memcmp(r, "hhea", 4) == 0) {
            const uint32_t off = uint32_t(r[8]) << 24 | uint32_t(r[9]) << 16 | uint32_t(r[10]) << 8 | r[11];
            std::fill(bytes.begin() + off + 4, bytes.begin() + off + 8, 0);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    const TextEngine bare = TextEngine::with_font(bytes, 3);
    EXPECT_EQ(bare.font()->id(), 3u);
    const LineMetrics m = bare.line_metrics(11);
    EXPECT_EQ(m.ascent, 0.8f * 11);
    EXPECT_EQ(m.descent, -0.2f * 11);
}

// --- drawing: colour and blending ---

// A device pixel that the glyph covers fully at this size, found by drawing it opaque.
struct FullPixel {
    uint32_t x, y;
};
FullPixel find_full_pixel(const TextEngine& engine, const char* text, float size) {
    Pixmap p = *Pixmap::create(64, 64);
    engine.draw_unclipped(p.as_mut(), text, 4, 48, TextStyle{engine.font(), 1, 1, 1, 1, size},
                          Transform::identity());
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (p.pixel(x, y)[3] == 255) return {x, y};
    ADD_FAILURE() << "no fully covered pixel";
    return {0, 0};
}

TEST_F(TextTest, ColourBytesOnFullCoverage) {
    const FullPixel at = find_full_pixel(engine, "I", 40);
    struct Case {
        const char* name;
        float r, g, b, a;
        uint8_t bg[4];
        uint8_t want[4];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"opaque colour is used unchanged", 1, 0.5f, 0.2f, 1, {0, 0, 0, 0}, {255, 128, 51, 255}},
        {"opaque replaces the background", 0, 0, 1, 1, {200, 100, 50, 255}, {0, 0, 255, 255}},
        {"opaque colour above 1 clamps", 2, -1, 0.5f, 1, {0, 0, 0, 0}, {255, 0, 128, 255}},
        {"half alpha over transparent", 1, 1, 1, 0.5f, {0, 0, 0, 0}, {128, 128, 128, 128}},
        {"half alpha over opaque black", 1, 0, 0, 0.5f, {0, 0, 0, 255}, {128, 0, 0, 255}},
        {"half alpha over opaque blue", 1, 0, 0, 0.5f, {0, 0, 255, 255}, {128, 0, 127, 255}},
        {"premultiplied product clamps", 4, 0, 0, 0.5f, {0, 0, 0, 0}, {128, 0, 0, 128}},
        {"alpha above 1 premultiplies", 0.5f, 0, 0, 1.5f, {0, 0, 0, 0}, {191, 0, 0, 255}},
        {"zero alpha leaves the pixel", 1, 1, 1, 0, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"NaN alpha draws nothing", 1, 1, 1, nan, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"NaN channel becomes 0", nan, 1, 1, 1, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"infinite channel with alpha becomes 0", INFINITY, 1, 0, 0.5f, {0, 0, 0, 0}, {0, 128, 0, 128}},
    };
    for (const auto& c : cases) {
        Pixmap p = filled(64, 64, c.bg[0], c.bg[1], c.bg[2], c.bg[3]);
        engine.draw_unclipped(p.as_mut(), "I", 4, 48, style(c.r, c.g, c.b, c.a, 40), Transform::identity());
        const uint8_t* d = p.pixel(at.x, at.y);
        EXPECT_EQ((std::vector<int>{d[0], d[1], d[2], d[3]}),
                  (std::vector<int>{c.want[0], c.want[1], c.want[2], c.want[3]}))
            << c.name;
    }
}

// The blending rule, written out per pixel from the coverage the cache holds.
TEST_F(TextTest, BlendingFormulaOnExactBytes) {
    const uint32_t colour[4] = {184, 102, 20, 204};  // (0.9, 0.5, 0.1) at alpha 0.8, premultiplied
    Pixmap p = blank(48, 24);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
            uint8_t* d = p.pixel(x, y);
            const uint8_t a = uint8_t((x * 37 + y * 11) % 256);
            d[0] = uint8_t(a * x / 47), d[1] = uint8_t(a * y / 23), d[2] = uint8_t(a / 2), d[3] = a;
        }
    const Pixmap before = p;
    const float ret = engine.draw_unclipped(p.as_mut(), "Ag", 3.3f, 15, style(0.9f, 0.5f, 0.1f, 0.8f), Transform::identity());

    // Expected image: each glyph placed at round(pen) + xmin, top row at baseline - ymin - h.
    Pixmap want = before;
    auto cache = engine.cache().borrow_mut();
    const Glyph& a = TextEngine::glyph(*cache, font(), 'A', 11);
    const Glyph& g = TextEngine::glyph(*cache, font(), 'g', 11);
    const float pen_g = 3.3f + a.metrics.advance_width + kern_px('A', 'g', 11);
    EXPECT_FLOAT_EQ(ret, pen_g + g.metrics.advance_width);
    size_t checked = 0;
    for (const auto& [glyph, pen] : {std::pair{&a, 3.3f}, std::pair{&g, pen_g}}) {
        const int col = int(std::round(pen)) + glyph->metrics.xmin;
        const int row = 15 - glyph->metrics.ymin - int(glyph->metrics.height);
        for (uint32_t j = 0; j < glyph->metrics.height; ++j)
            for (uint32_t i = 0; i < glyph->metrics.width; ++i) {
                const uint32_t cov = glyph->coverage[j * glyph->metrics.width + i];
                if (cov == 0) continue;
                uint8_t* d = want.pixel(uint32_t(col + int(i)), uint32_t(row + int(j)));
                const uint32_t sa = (cov * colour[3] + 127) / 255;
                const uint32_t inv = 255 - sa;
                const uint32_t oa = std::min(255u, sa + (d[3] * inv + 127) / 255);
                for (int k = 0; k < 3; ++k)
                    d[k] = uint8_t(std::min(oa, std::min(255u, (cov * colour[k] + 127) / 255 + (d[k] * inv + 127) / 255)));
                d[3] = uint8_t(oa);
                ++checked;
            }
    }
    EXPECT_GT(checked, 40u);
    EXPECT_TRUE(same(p, want));
}

TEST_F(TextTest, HalfAlphaNeverMakesAColourByteExceedAlpha) {
    Pixmap p = blank(120, 24);
    const TextStyle red = style(1, 0, 0, 0.5f);
    engine.draw_unclipped(p.as_mut(), "Bit Depth 4.00", 2, 16, red, Transform::identity());
    const Pixmap once = p;
    engine.draw_unclipped(p.as_mut(), "Bit Depth 4.00", 2, 16, red, Transform::identity());
    size_t grew = 0;
    for (size_t i = 0; i < p.data().size(); i += 4) {
        const uint8_t* d = p.data().data() + i;
        const uint8_t* o = once.data().data() + i;
        EXPECT_LE(o[0], o[3]);
        EXPECT_LE(d[0], d[3]);
        EXPECT_EQ(d[1], 0);
        EXPECT_GE(d[3], o[3]);
        grew += d[3] > o[3];
    }
    EXPECT_GT(grew, 50u);
}

// --- drawing: placement, clipping, pen ---

TEST_F(TextTest, BaselineAndPenRoundHalvesAwayFromZero) {
    struct Case {
        const char* name;
        float x, y;
        float same_x, same_y;
    };
    const Case cases[] = {
        {"baseline half rounds down the page", 4, 12.5f, 4, 13},
        {"baseline below a half", 4, 12.49f, 4, 12},
        {"pen half rounds right", 4.5f, 12, 5, 12},
        {"pen below a half", 4.49f, 12, 4, 12},
    };
    for (const auto& c : cases) {
        Pixmap a = blank(32, 24), b = blank(32, 24);
        engine.draw_unclipped(a.as_mut(), "H", c.x, c.y, style(1, 1, 1, 1), Transform::identity());
        engine.draw_unclipped(b.as_mut(), "H", c.same_x, c.same_y, style(1, 1, 1, 1), Transform::identity());
        EXPECT_GT(painted(a), 0u) << c.name;
        EXPECT_TRUE(same(a, b)) << c.name;
    }
}

TEST_F(TextTest, ScaledTransformDrawsAtDeviceSize) {
    // Logical (3, 10) at scale 2 with an offset lands where device (6 - 4, 20 + 2) does.
    Pixmap a = blank(80, 40), b = blank(80, 40);
    const Transform scaled = Transform::from_row(2, 0, 0, 2, -4, 2);
    const float ret = engine.draw_unclipped(a.as_mut(), "Mix", 3, 10, style(1, 1, 1, 1), scaled);
    const float ret_device = engine.draw_unclipped(b.as_mut(), "Mix", 2, 22, style(1, 1, 1, 1, 22), Transform::identity());
    EXPECT_TRUE(same(a, b));
    EXPECT_FLOAT_EQ(ret, (ret_device + 4) / 2);
    EXPECT_NEAR(ret, 3 + engine.measure("Mix", 11, 2), kNear);
}

// A tile of a frame draws with the frame's transform shifted by the tile's corner; its
// glyphs must land exactly where the whole frame puts them, also far from the origin.
TEST_F(TextTest, ATileShiftedByItsCornerDrawsTheFramesGlyphs) {
    const Transform frame_ts = Transform::from_scale(1.25f, 1.25f);
    const char* text = "High Smoothing 42.5 %";
    Pixmap frame = blank(1200, 40);
    engine.draw(frame.as_mut(), text, 800.3f, 20, style(1, 1, 1, 1), frame_ts, TextClip{790, 0, 950, 32});
    for (const auto [x, y, w, h] : {std::array<int, 4>{1000, 0, 180, 40}, {1013, 9, 37, 17}, {1101, 20, 99, 20}}) {
        Pixmap tile = blank(uint32_t(w), uint32_t(h));
        engine.draw(tile.as_mut(), text, 800.3f, 20, style(1, 1, 1, 1), frame_ts.shifted(-x, -y),
                    TextClip{790, 0, 950, 32});
        for (int ty = 0; ty < h; ++ty)
            ASSERT_TRUE(std::equal(tile.pixel(0, uint32_t(ty)), tile.pixel(0, uint32_t(ty)) + 4 * w,
                                   frame.pixel(uint32_t(x), uint32_t(y + ty))))
                << "tile at " << x << "," << y << ", row " << ty;
    }
    EXPECT_GT(painted(frame), 0u);
}

TEST_F(TextTest, DrawReturnsThePenPosition) {
    struct Case {
        const char* name;
        float x;
        Transform t;
        TextClip clip;
    };
    const Case cases[] = {
        {"identity", 5, Transform::identity(), {0, 0, 200, 40}},
        {"translated", 5, Transform::from_translate(7.5f, -3), {0, 0, 200, 40}},
        {"scale 2", 1.25f, Transform::from_scale(2, 2), {0, 0, 200, 40}},
        {"line clipped away", 5, Transform::identity(), {0, 30, 200, 40}},
        {"empty clip", 5, Transform::from_scale(1.5f, 1.5f), {10, 10, 10, 10}},
    };
    const char* text = "Drive AV To 12 dB";
    for (const auto& c : cases) {
        Pixmap p = blank(200, 40);
        const float ret = engine.draw(p.as_mut(), text, c.x, 14, style(1, 1, 1, 1), c.t, c.clip);
        EXPECT_NEAR(ret, c.x + engine.measure(text, 11, c.t.sx), kNear) << c.name;
    }
    Pixmap p = blank(8, 8);
    EXPECT_EQ(engine.draw_unclipped(p.as_mut(), "", 3.5f, 4, style(1, 1, 1, 1), Transform::identity()), 3.5f);
    EXPECT_EQ(painted(p), 0u);
}

TEST_F(TextTest, InvisibleLineIsMeasuredButNotDrawn) {
    Pixmap p = blank(100, 30);
    const auto st = style(1, 1, 1, 1);
    const float visible = engine.draw_unclipped(p.as_mut(), "Tilt", 2, 20, st, Transform::identity());
    Pixmap q = blank(100, 30);
    const float above = engine.draw_unclipped(q.as_mut(), "Tilt", 2, -20, st, Transform::identity());
    const float below = engine.draw_unclipped(q.as_mut(), "Tilt", 2, 60, st, Transform::identity());
    EXPECT_GT(painted(p), 0u);
    EXPECT_EQ(painted(q), 0u);
    EXPECT_EQ(above, visible);
    EXPECT_EQ(below, visible);
}

TEST_F(TextTest, ClipIsIntersectedWithThePixmap) {
    // The target is the middle W x H of a taller buffer, so a write above or below it shows
    // in the spare rows; the text starts left of the pixmap and runs past its right edge and,
    // on the two baselines, past its bottom and its top.
    constexpr uint32_t W = 60, H = 30, Spare = 10;
    static constexpr uint8_t kBackground[4] = {0, 0, 40, 60};
    const auto st = style(1, 1, 1, 0.75f);
    const char* text = "Bit Depth 4.00";
    const Transform t = Transform::from_row(1, 0, 0, 1, -2, 0);
    const auto view = [](Pixmap& p) { return canvas::PixmapMut{p.pixel(0, Spare), W, H}; };

    struct Case {
        const char* name;
        TextClip clip;
        int left, top, right, bottom;  // the device rectangle that may change
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"larger than the pixmap", {-100, -100, 1000, 1000}, 0, 0, int(W), int(H)},
        {"left part, edges rounded", {0, 0, 30.5f, 30}, 0, 0, 29, int(H)},
        {"inner band", {20.25f, 20.5f, 50, 25.4f}, 18, 21, 48, 25},
        {"past the right edge", {40, 0, 5000, 26}, 38, 0, int(W), 26},
        {"past the bottom edge", {0, 24, 40, 1e6f}, 0, 24, 38, int(H)},
        {"past the left edge", {-20, 0, 10, 30}, 0, 0, 8, int(H)},
        {"huge coordinates saturate", {-3e38f, -3e38f, 3e38f, 3e38f}, 0, 0, int(W), int(H)},
        {"inverted", {60, 20, 20, 10}, 0, 0, 0, 0},
        {"entirely left of the pixmap", {-50, 0, -10, 30}, 0, 0, 0, 0},
        {"NaN", {nan, nan, nan, nan}, 0, 0, 0, 0},
    };
    for (const float baseline : {28.0f, 5.0f}) {
        Pixmap whole = filled(W, H + 2 * Spare, 0, 0, 40, 60);
        engine.draw_unclipped(view(whole), text, -1, baseline, st, t);
        for (const auto& c : cases) {
            Pixmap p = filled(W, H + 2 * Spare, 0, 0, 40, 60);
            engine.draw(view(p), text, -1, baseline, st, t, c.clip);
            size_t inside_changed = 0;
            for (uint32_t y = 0; y < H + 2 * Spare; ++y)
                for (uint32_t x = 0; x < W; ++x) {
                    const int vy = int(y) - int(Spare);
                    const bool inside = int(x) >= c.left && int(x) < c.right && vy >= c.top &&
                                        vy < c.bottom && vy >= 0 && vy < int(H);
                    const uint8_t* d = p.pixel(x, y);
                    const uint8_t* want = inside ? whole.pixel(x, y) : kBackground;
                    ASSERT_TRUE(std::equal(d, d + 4, want))
                        << c.name << " at " << x << "," << vy << ", baseline " << baseline;
                    inside_changed += inside && d[3] != 60;
                }
            if (c.right > c.left && baseline == 28.0f) {
                EXPECT_GT(inside_changed, 0u) << c.name;
            }
        }
    }
}

TEST_F(TextTest, ClipTopAndBottomUseTheVerticalScale) {
    // sx scales the text and the baseline, sy only the clip's rows.
    const Transform t = Transform::from_row(2, 0, 0, 3, 0, 0);
    const auto st = style(1, 1, 1, 1);
    Pixmap whole = blank(80, 60);
    engine.draw_unclipped(whole.as_mut(), "Hi", 2, 20, st, t);
    Pixmap p = blank(80, 60);
    engine.draw(p.as_mut(), "Hi", 2, 20, st, t, TextClip{0, 10, 40, 12});  // rows 30..36
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 80; ++x) {
            const bool inside = y >= 30 && y < 36;
            const uint8_t* d = p.pixel(x, y);
            if (inside) {
                EXPECT_EQ(d[3], whole.pixel(x, y)[3]);
            } else {
                EXPECT_EQ(d[3], 0) << x << "," << y;
            }
        }
    EXPECT_GT(painted(whole), painted(p));
    EXPECT_GT(painted(p), 0u);
}

TEST_F(TextTest, EmptyOrMissingPixmapIsNeverWritten) {
    const float ret = engine.draw_unclipped(canvas::PixmapMut{nullptr, 100, 100}, "Stereo", 1, 10,
                                            style(1, 1, 1, 1), Transform::identity());
    EXPECT_NEAR(ret, 1 + engine.measure("Stereo", 11, 1), kNear);
    Pixmap one = blank(1, 1);
    engine.draw_unclipped(one.as_mut(), "W", -3, 8, style(1, 1, 1, 1), Transform::identity());
    SUCCEED();
}

TEST_F(TextTest, AbsurdSizesDrawNothingAndStaySafe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float size : {0.0f, -11.0f, nan, 1.0e30f, std::numeric_limits<float>::infinity()}) {
        Pixmap p = blank(40, 20);
        const float end = engine.draw_unclipped(p.as_mut(), "Bit Depth", 2, 14, style(1, 1, 1, 1, size),
                                                Transform::identity());
        EXPECT_EQ(painted(p), 0u) << size;
        if (size == 0 || size == -11) {
            EXPECT_EQ(end, 2.0f) << "no advance without a size";
        }
    }
    // A huge but finite size keeps its advance, so layout code sees a width, not a crash.
    EXPECT_GT(engine.measure("Wide", 1.0e6f, 1), 1.0e6f);
}

// --- handles, borrowing, faults ---

TEST_F(TextTest, NestedCacheBorrowIsFatal) {
    auto held = engine.cache().borrow_mut();
    try {
        (void)engine.measure("A", 11, 1);
        FAIL() << "no fault";
    } catch (const Fault& f) {
        EXPECT_EQ(f.message(), "glyph cache already borrowed");
    }
    Pixmap p = blank(8, 8);
    EXPECT_THROW(engine.draw_unclipped(p.as_mut(), "A", 0, 6, style(1, 1, 1, 1), Transform::identity()), Fault);
    EXPECT_THROW((void)engine.cache().borrow_mut(), Fault);
    held.release();
    EXPECT_GT(engine.measure("A", 11, 1), 0.0f);
}

TEST_F(TextTest, StyleWithoutFontIsFatal) {
    Pixmap p = blank(8, 8);
    TextStyle no_font;
    EXPECT_THROW(engine.draw_unclipped(p.as_mut(), "A", 0, 6, no_font, Transform::identity()), Fault);
}

TEST(TextEngine, UnparsableFontIsFatal) {
    const std::vector<uint8_t> junk(64, 'x');
    try {
        (void)TextEngine::with_font(junk, 7);
        FAIL() << "no fault";
    } catch (const Fault& f) {
        EXPECT_EQ(f.message(), "embedded font 7 won't parse: not a TrueType font");
    }
}

TEST(TextEngine, CurrentIsOnePerThread) {
    const TextEngine a = TextEngine::current();
    const TextEngine b = TextEngine::current();
    EXPECT_EQ(a.font().get(), b.font().get());
    EXPECT_TRUE(a.cache().same_cell(b.cache()));
    EXPECT_EQ(a.font()->id(), 0u);

    const Font* other_font = nullptr;
    bool other_cache = false;
    std::thread([&] {
        const TextEngine c = TextEngine::current();
        other_font = c.font().get();
        other_cache = !c.cache().same_cell(a.cache());
        EXPECT_GT(c.measure("Low", 11, 1), 0.0f);
    }).join();
    EXPECT_NE(other_font, a.font().get());
    EXPECT_TRUE(other_cache);
}

// Regression: a thread_local engine was destroyed from already freed thread storage at the
// end of a non-main thread in the MinGW build.
TEST(TextEngine, EngineOfAFinishedThreadIsDropped) {
    for (int i = 0; i < 20; ++i) {
        Shared<GlyphCache> cache;
        FontHandle font;
        std::thread([&] {
            const TextEngine engine = TextEngine::current();
            (void)engine.measure("Solo", 11, 1);
            cache = engine.cache();
            font = engine.font();
        }).join();
        EXPECT_EQ(cache.use_count(), 1);
        EXPECT_EQ(font.use_count(), 1);
        EXPECT_EQ(cache.borrow()->size(), 3u);  // S, o, l
    }
}

TEST(TextEngine, HandlesKeepFontAndCacheAlive) {
    FontHandle font;
    Shared<GlyphCache> cache;
    {
        const TextEngine engine = TextEngine::create();
        font = engine.font();
        cache = engine.cache();
        (void)engine.measure("Mid", 11, 1);
    }
    auto c = cache.borrow_mut();
    EXPECT_EQ(c->size(), 3u);
    EXPECT_GT(TextEngine::measure(*c, *font, "Mid", 11, 1), 0.0f);
}

}  // namespace
