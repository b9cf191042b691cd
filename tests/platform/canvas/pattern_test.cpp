// Image drawing and pixmap patterns: filtering, edge extension, opacity and the row fast path.
#include "platform/canvas/pattern.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/canvas/draw.h"
#include "support.h"

namespace canvas {
namespace {

using Px = std::array<uint8_t, 4>;

constexpr FilterQuality kQualities[] = {FilterQuality::Nearest, FilterQuality::Bilinear, FilterQuality::Bicubic};

// A w x h image of distinct premultiplied pixels (colour bytes never above alpha).
Pixmap test_image(uint32_t w, uint32_t h) {
    auto p = Pixmap::create(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = p->pixel(x, y);
            const uint8_t a = uint8_t(120 + (x * 37 + y * 11) % 136);
            q[0] = uint8_t((x * 53 + y * 29) % (a + 1));
            q[1] = uint8_t((x * 17 + y * 71) % (a + 1));
            q[2] = uint8_t((x * 91 + y * 7) % (a + 1));
            q[3] = a;
        }
    return std::move(*p);
}

Pixmap row_image(std::initializer_list<Px> pixels) {
    auto p = Pixmap::create(uint32_t(pixels.size()), 1);
    uint32_t x = 0;
    for (Px v : pixels) std::copy(v.begin(), v.end(), p->pixel(x++, 0));
    return std::move(*p);
}

bool same_pixels(const Pixmap& a, const Pixmap& b) {
    return std::equal(a.data().begin(), a.data().end(), b.data().begin(), b.data().end());
}

PixmapPaint with(FilterQuality q, BlendMode m = BlendMode::SourceOver, float opacity = 1) {
    return {opacity, m, q};
}

TEST(DrawPixmap, IdentityAndWholePixelMovesReproduceTheImage) {
    const Pixmap img = test_image(13, 7);
    for (FilterQuality q : kQualities) {
        auto dst = Pixmap::create(13, 7);
        draw_pixmap(dst->as_mut(), img.as_ref(), with(q), Transform::identity());
        EXPECT_TRUE(same_pixels(*dst, img)) << "quality " << int(q);

        // The same through the pattern sampler rather than the row copy.
        auto via_pattern = Pixmap::create(13, 7);
        fill_rect(via_pattern->as_mut(), testing::rect(0, 0, 13, 7), Paint::from_pattern({img.as_ref(), q, 1, {}}));
        EXPECT_TRUE(same_pixels(*via_pattern, img)) << "pattern, quality " << int(q);

        auto moved = Pixmap::create(20, 20);
        draw_pixmap(moved->as_mut(), img.as_ref(), with(q, BlendMode::Source), Transform::from_translate(5, 9));
        EXPECT_EQ(testing::px(*moved, 5, 9), testing::px(img, 0, 0));
        EXPECT_EQ(testing::px(*moved, 17, 15), testing::px(img, 12, 6));
        EXPECT_EQ(testing::px(*moved, 4, 9)[3], 0);
    }
}

TEST(DrawPixmap, QuarterTurnMovesPixelsExactlyWithEveryFilter) {
    const Pixmap img = test_image(6, 4);
    for (FilterQuality q : kQualities) {
        auto dst = Pixmap::create(4, 6);
        // Pixel (x, y) lands on (3 - y, x).
        const Transform ts = Transform::from_translate(4, 0).concat(Transform::from_rotate(90));
        draw_pixmap(dst->as_mut(), img.as_ref(), with(q, BlendMode::Source), ts);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                EXPECT_EQ(testing::px(*dst, 3 - y, x), testing::px(img, x, y)) << "quality " << int(q) << " at " << x << "," << y;
    }
}

TEST(DrawPixmap, BilinearDoubleOfATwoPixelRampHitsTheQuarterPoints) {
    const Pixmap ramp = row_image({{0, 0, 0, 255}, {255, 255, 255, 255}});
    auto dst = Pixmap::create(4, 2);
    draw_pixmap(dst->as_mut(), ramp.as_ref(), with(FilterQuality::Bilinear), Transform::from_scale(2, 2));
    // Centres fall at 0.25 and 0.75 of the way: 63.75 and 191.25; the ends extend.
    const uint8_t want[] = {0, 64, 191, 255};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(testing::px(*dst, x, y), (Px{want[x], want[x], want[x], 255})) << x;
}

TEST(DrawPixmap, NearestDoubleRepeatsEachPixel) {
    const Pixmap img = test_image(3, 2);
    auto dst = Pixmap::create(6, 4);
    draw_pixmap(dst->as_mut(), img.as_ref(), with(FilterQuality::Nearest), Transform::from_scale(2, 2));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(testing::px(*dst, x, y), testing::px(img, x / 2, y / 2));
}

TEST(DrawPixmap, BicubicFollowsALinearRampAndNeverOvershootsAlpha) {
    const Pixmap ramp = row_image({{0, 0, 0, 255}, {60, 60, 60, 255}, {120, 120, 120, 255}, {180, 180, 180, 255}});
    auto dst = Pixmap::create(8, 1);
    draw_pixmap(dst->as_mut(), ramp.as_ref(), with(FilterQuality::Bicubic), Transform::from_scale(2, 1));
    // Where all four taps lie on the ramp the kernel reproduces it: u = 1.25 and 1.75.
    EXPECT_EQ(testing::px(*dst, 3, 0)[0], 75);
    EXPECT_EQ(testing::px(*dst, 4, 0)[0], 105);

    // A hard edge rings; the result must stay a valid premultiplied pixel.
    const Pixmap edge = row_image({{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 255, 255, 255}});
    auto up = Pixmap::create(16, 1);
    draw_pixmap(up->as_mut(), edge.as_ref(), with(FilterQuality::Bicubic, BlendMode::Source), Transform::from_scale(4, 1));
    for (uint32_t x = 0; x < 16; ++x) {
        const Px p = testing::px(*up, x, 0);
        EXPECT_LE(p[0], p[3]) << x;
    }
}

TEST(DrawPixmap, SourceResampleIntoAFreshRasterFillsItEdgeToEdge) {
    // How a 64 px skin frame becomes 48 px at scale 0.75.
    auto img = Pixmap::create(64, 64);
    fill(img->as_mut(), Color::from_rgba8(90, 60, 30));
    auto small = Pixmap::create(48, 48);
    draw_pixmap(small->as_mut(), img->as_ref(), with(FilterQuality::Bicubic, BlendMode::Source),
                Transform::from_scale(48.0f / 64, 48.0f / 64));
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 48; ++x) ASSERT_EQ(testing::px(*small, x, y), (Px{90, 60, 30, 255})) << x << "," << y;
}

TEST(DrawPixmap, ScaleThatCancelsInFloatStillCopiesRows) {
    // A skin raster at device scale 1.5 drawn under (1.5, 1.5) x (1 / 1.5): the scales
    // multiply to 1 only within a rounding error.
    const Pixmap img = test_image(96, 96);
    const float r = 1.5f;
    const Transform ts = Transform::from_row(r, 0, 0, r, -3, -7).pre_translate(10, 12).pre_scale(1 / r, 1 / r);
    auto a = Pixmap::create(128, 128), b = Pixmap::create(128, 128);
    draw_pixmap(a->as_mut(), img.as_ref(), with(FilterQuality::Bilinear), ts);
    draw_pixmap(b->as_mut(), img.as_ref(), with(FilterQuality::Bilinear), Transform::from_translate(12, 11));
    EXPECT_TRUE(same_pixels(*a, *b));
}

TEST(DrawPixmap, HalfPixelShiftSoftensOnlyTheOuterColumns) {
    auto img = Pixmap::create(4, 3);
    fill(img->as_mut(), Color::white());
    auto dst = Pixmap::create(6, 3);
    draw_pixmap(dst->as_mut(), img->as_ref(), with(FilterQuality::Bilinear), Transform::from_translate(0.5f, 0));
    const uint8_t want[] = {128, 255, 255, 255, 128, 0};
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(testing::px(*dst, x, 1)[3], want[x]) << x;
}

TEST(DrawPixmap, OpacityAndClipApplyOnTheRowPath) {
    const Pixmap img = test_image(8, 8);
    auto dst = Pixmap::create(8, 8);
    draw_pixmap(dst->as_mut(), img.as_ref(), with(FilterQuality::Nearest, BlendMode::SourceOver, 0.5f),
                Transform::identity(), IntRect::from_xywh(2, 2, 3, 3));
    auto scaled = [](uint8_t v) { return uint8_t((v * 128 + 127) / 255); };
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const Px got = testing::px(*dst, x, y), src = testing::px(img, x, y);
            if (x >= 2 && x < 5 && y >= 2 && y < 5) {
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[size_t(k)], scaled(src[size_t(k)]), 1);
            } else {
                EXPECT_EQ(got, (Px{0, 0, 0, 0}));
            }
        }
}

TEST(Pattern, EdgePixelsExtendBeyondThePattern) {
    const Pixmap tile = row_image({{255, 0, 0, 255}, {0, 0, 255, 255}});
    auto dst = Pixmap::create(8, 3);
    // The pattern's two pixels sit at columns 3 and 4; everything left is red, right blue.
    fill_rect(dst->as_mut(), testing::rect(0, 0, 8, 3),
              Paint::from_pattern({tile.as_ref(), FilterQuality::Nearest, 1, Transform::from_translate(3, 0)}));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(testing::px(*dst, x, y), x < 4 ? (Px{255, 0, 0, 255}) : (Px{0, 0, 255, 255})) << x << "," << y;
}

TEST(Pattern, FaderFillStretchesTheFrameUnderItsOwnScale) {
    // A frame at device scale 2 used as a pattern with origin (x, y) and scale 1/2, drawn
    // under the editor's scale 2: one frame pixel per device pixel, extended at the edges.
    const Pixmap frame = test_image(10, 40);
    auto dst = Pixmap::create(40, 60);
    const Transform T = Transform::from_scale(2, 2);
    Pattern pat{frame.as_ref(), FilterQuality::Bilinear, 1, Transform::from_translate(4, 5).pre_scale(0.5f, 0.5f)};
    fill_rect(dst->as_mut(), testing::rect(4, 15, 5, 10), Paint::from_pattern(pat), T);
    EXPECT_EQ(testing::px(*dst, 8, 30), testing::px(frame, 0, 20));
    EXPECT_EQ(testing::px(*dst, 17, 49), testing::px(frame, 9, 39));
    EXPECT_EQ(testing::px(*dst, 8, 29)[3], 0);
}

TEST(Pattern, OpacityScalesEveryChannel) {
    auto tile = Pixmap::create(2, 2);
    fill(tile->as_mut(), Color::from_rgba8(200, 100, 50));
    auto dst = Pixmap::create(4, 4);
    fill_rect(dst->as_mut(), testing::rect(0, 0, 4, 4),
              Paint::from_pattern({tile->as_ref(), FilterQuality::Bilinear, 0.5f, {}}));
    // Opacity 0.5 is 128 / 255.
    EXPECT_EQ(testing::px(*dst, 3, 3), (Px{100, 50, 25, 128}));
}

}  // namespace
}  // namespace canvas
