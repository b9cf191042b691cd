#include "platform/canvas/draw.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "support.h"

namespace canvas {
namespace {

using Px = std::array<uint8_t, 4>;

int round_div255(int v) { return int(std::floor(v / 255.0 + 0.5)); }

Px source_over(Px s, Px d) {
    Px out{};
    for (int k = 0; k < 4; ++k) out[size_t(k)] = uint8_t(s[size_t(k)] + round_div255(d[size_t(k)] * (255 - s[3])));
    return out;
}

Pixmap filled(uint32_t w, uint32_t h, Color c) {
    auto p = Pixmap::create(w, h);
    fill(p->as_mut(), c);
    return std::move(*p);
}

TEST(Color, PremultipliesToRoundedBytes) {
    struct Case {
        const char* name;
        Color in;
        ColorU8 want;
    };
    const Case cases[] = {
        {"opaque orange", Color::from_rgba8(255, 154, 46), {255, 154, 46, 255}},
        {"badge black 200", Color::from_rgba8(0, 0, 0, 200), {0, 0, 0, 200}},
        {"half white", Color::from_rgba(1, 1, 1, 0.5f), {128, 128, 128, 128}},
        {"faint fill", Color::from_rgba8(255, 255, 255, 22), {22, 22, 22, 22}},
        {"red at 0.3", Color::from_rgba(1, 0.5f, 0, 0.3f), {77, 38, 0, 77}},
        {"out of range clamps", Color::from_rgba(2, -1, 0.5f, 1.5f), {255, 0, 128, 255}},
        {"NaN counts as 0", Color::from_rgba(std::nanf(""), 1, 1, 1), {0, 255, 255, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.in.premultiply_u8(), c.want) << c.name;
}

TEST(Blend, SourceOverGivesExactPremultipliedBytes) {
    struct Case {
        const char* name;
        Color dst, src;
    };
    const Case cases[] = {
        {"half white over opaque blue", Color::from_rgba8(0, 0, 255), Color::from_rgba(1, 1, 1, 0.5f)},
        {"badge over grey", Color::from_rgba8(32, 32, 36), Color::from_rgba8(0, 0, 0, 200)},
        {"faint over translucent", Color::from_rgba8(200, 100, 50, 128), Color::from_rgba8(255, 255, 255, 48)},
        {"orange over transparent", Color::transparent(), Color::from_rgba8(255, 154, 46, 77)},
        {"opaque replaces", Color::from_rgba8(1, 2, 3), Color::from_rgba8(250, 20, 9)},
    };
    for (const Case& c : cases) {
        Pixmap p = filled(9, 3, c.dst);  // odd width: the vector body and the scalar tail
        fill_rect(p.as_mut(), testing::rect(0, 0, 9, 3), Paint::from_color(c.src));
        const ColorU8 s = c.src.premultiply_u8(), d = c.dst.premultiply_u8();
        const Px want = source_over({s.r, s.g, s.b, s.a}, {d.r, d.g, d.b, d.a});
        for (uint32_t x = 0; x < 9; ++x) EXPECT_EQ(testing::px(p, x, 1), want) << c.name << " at " << x;
    }
}

TEST(Blend, CoverageScalesTheSourceBeforeBlending) {
    // Column 1 is half covered: the source counts as round(s x 128 / 255).
    Pixmap p = filled(4, 1, Color::from_rgba8(0, 0, 255));
    fill_rect(p.as_mut(), testing::rect(1.5f, 0, 2.5f, 1), testing::solid(255, 0, 0));
    EXPECT_EQ(testing::px(p, 0, 0), (Px{0, 0, 255, 255}));
    const int s = round_div255(255 * 128);
    EXPECT_EQ(testing::px(p, 1, 0), (Px{uint8_t(s), 0, uint8_t(round_div255(255 * (255 - s))), 255}));
    EXPECT_EQ(testing::px(p, 2, 0), (Px{255, 0, 0, 255}));
}

TEST(Blend, SourceReplacesTheDestinationAndLerpsAtEdges) {
    Pixmap p = filled(5, 2, Color::from_rgba8(10, 20, 30));
    Paint clear = Paint::from_color(Color::from_rgba(1, 1, 1, 0.5f));
    clear.blend_mode = BlendMode::Source;
    fill_rect(p.as_mut(), testing::rect(0, 0, 3.5f, 2), clear);
    EXPECT_EQ(testing::px(p, 0, 0), (Px{128, 128, 128, 128}));  // not blended with what was there
    // Half covered: halfway from the destination to the source, round((s c + d (255 - c)) / 255).
    auto lerp = [](int s, int d) { return uint8_t(round_div255(s * 128 + d * 127)); };
    EXPECT_EQ(testing::px(p, 3, 0), (Px{lerp(128, 10), lerp(128, 20), lerp(128, 30), lerp(128, 255)}));
    EXPECT_EQ(testing::px(p, 4, 0), (Px{10, 20, 30, 255}));

    Paint none = Paint::from_color(Color::transparent());
    none.blend_mode = BlendMode::Source;
    fill_rect(p.as_mut(), testing::rect(0, 0, 5, 2), none);
    EXPECT_EQ(testing::px(p, 4, 1), (Px{0, 0, 0, 0}));
}

TEST(Draw, FillsUnderARotatedOrScaledTransformKeepTheMappedArea) {
    struct Case {
        const char* name;
        Transform ts;
        double want;
    };
    const Case cases[] = {
        {"identity", Transform::identity(), 300},
        {"scaled 1.5 x 0.5", Transform::from_scale(1.5f, 0.5f), 225},
        {"rotated 30 degrees", Transform::from_rotate_at(30, 40, 40), 300},
        {"rotated 45 and scaled 2", Transform::from_translate(60, -10).concat(Transform::from_rotate(45)).pre_scale(2, 2),
         1200},
        {"skewed", Transform::from_row(1, 0, 0.7f, 1, 0, 0), 300},
    };
    for (const Case& c : cases) {
        auto p = Pixmap::create(128, 128);
        fill_rect(p->as_mut(), testing::rect(20, 25, 30, 10), testing::solid(255, 255, 255), c.ts);
        EXPECT_NEAR(testing::alpha_area(*p), c.want, c.want * 0.002) << c.name;
    }
}

TEST(Draw, ClipRectLimitsEveryDraw) {
    Pixmap p = filled(20, 20, Color::transparent());
    const IntRect clip = *IntRect::from_xywh(5, 6, 4, 3);
    fill_rect(p.as_mut(), testing::rect(0, 0, 20, 20), testing::solid(255, 255, 255), {}, clip);
    EXPECT_DOUBLE_EQ(testing::alpha_area(p), 12);
    EXPECT_EQ(testing::px(p, 5, 6)[3], 255);
    EXPECT_EQ(testing::px(p, 9, 6)[3], 0);

    // A clip partly outside the target is cut to it.
    fill_rect(p.as_mut(), testing::rect(0, 0, 20, 20), testing::solid(255, 255, 255), {},
              IntRect::from_xywh(18, -5, 50, 7));
    EXPECT_DOUBLE_EQ(testing::alpha_area(p), 12 + 4);
}

TEST(Draw, DegenerateTransformsAndEmptyTargetsDrawNothing) {
    Pixmap p = filled(8, 8, Color::transparent());
    const Paint white = testing::solid(255, 255, 255);
    fill_rect(p.as_mut(), testing::rect(0, 0, 8, 8), white, Transform::from_scale(0, 1));
    fill_rect(p.as_mut(), testing::rect(0, 0, 8, 8), white, Transform::from_translate(std::nanf(""), 0));
    stroke_path(p.as_mut(), PathBuilder::from_rect(testing::rect(1, 1, 5, 5)), white, Stroke{},
                Transform::from_scale(INFINITY, 1));
    fill_rect(PixmapMut{}, testing::rect(0, 0, 8, 8), white);
    EXPECT_DOUBLE_EQ(testing::alpha_area(p), 0);
}

TEST(Draw, AliasedFillWritesWholePixelsOnly) {
    Pixmap p = filled(8, 8, Color::transparent());
    Paint dots = testing::solid(230, 230, 230);
    dots.anti_alias = false;
    fill_rect(p.as_mut(), testing::rect(1.6f, 1.6f, 1.5f, 1.5f), dots);  // a badge dot at scale 1
    EXPECT_EQ(testing::px(p, 2, 2), (Px{230, 230, 230, 255}));
    EXPECT_DOUBLE_EQ(testing::alpha_area(p), 1);
}

// A rectangle on whole device pixels is filled row by row without scan conversion; the
// pixels are those the scan converter gives the same area as another shape.
TEST(Draw, AWholePixelRectFillsWhatTheSameAreaScannedGives) {
    const Paint translucent = testing::solid(200, 100, 50, 170);
    for (const Transform& ts : {Transform::identity(), Transform::from_scale(2, 2).shifted(-3, 4)}) {
        Pixmap fast = filled(48, 40, Color::from_rgba8(10, 20, 30));
        Pixmap scanned = filled(48, 40, Color::from_rgba8(10, 20, 30));
        fill_rect(fast.as_mut(), testing::rect(5, 6, 12, 9), translucent, ts, IntRect::from_xywh(0, 0, 30, 30));
        PathBuilder two;  // the same rectangle as two triangles: not a rectangle path
        two.move_to(5, 6);
        two.line_to(17, 6);
        two.line_to(17, 15);
        two.close();
        two.move_to(5, 6);
        two.line_to(17, 15);
        two.line_to(5, 15);
        two.close();
        fill_path(scanned.as_mut(), *two.finish(), translucent, FillRule::NonZero, ts, IntRect::from_xywh(0, 0, 30, 30));
        EXPECT_TRUE(std::equal(fast.data().begin(), fast.data().end(), scanned.data().begin()));
        EXPECT_GT(testing::alpha_area(fast), 0);
    }
}

// Paths whose points are all corners of a whole-pixel box but that do not go round it
// enclose nothing; the row fill must not take them for the box.
TEST(Draw, CornerPointsThatDoNotGoRoundTheBoxFillNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
    };
    const Case cases[] = {
        {"out along the top, down the side and back up", {{5, 6}, {17, 6}, {17, 15}, {17, 6}}},
        {"down the side and back, closed on itself", {{5, 6}, {5, 15}, {5, 6}, {17, 6}, {5, 6}}},
    };
    for (const Case& c : cases) {
        PathBuilder b;
        b.move_to(c.points[0].first, c.points[0].second);
        for (size_t i = 1; i < c.points.size(); ++i) b.line_to(c.points[i].first, c.points[i].second);
        b.close();
        const auto path = b.finish();
        ASSERT_TRUE(path) << c.name;
        Pixmap p = filled(30, 30, Color::transparent());
        fill_path(p.as_mut(), *path, testing::solid(200, 100, 50), FillRule::NonZero, Transform::identity());
        EXPECT_EQ(testing::alpha_area(p), 0) << c.name;
    }
}

// A frame is drawn in tiles by giving each tile the frame's transform shifted by the tile's
// corner. Every tile must hold exactly the frame's pixels: anti-aliased edges, curves and
// resampled images may not depend on where the tile begins.
TEST(Draw, ATileShiftedByItsCornerDrawsExactlyTheFramesPixels) {
    Pixmap image = *Pixmap::create(23, 17);
    for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 23; ++x) {
            uint8_t* q = image.pixel(x, y);
            q[3] = uint8_t(60 + (x * 13 + y * 29) % 196);
            q[0] = uint8_t((x * 41 + y * 7) % (q[3] + 1));
            q[1] = uint8_t((x * 5 + y * 61) % (q[3] + 1));
            q[2] = uint8_t((x * 97 + y * 3) % (q[3] + 1));
        }
    PathBuilder wave;
    wave.move_to(4, 60);
    for (int i = 1; i <= 60; ++i) wave.line_to(4 + float(i) * 1.9f, 60 - 25 * std::sin(float(i) * 0.21f));
    const Path curve = *wave.finish();
    Stroke round;
    round.width = 1.5f;
    round.line_cap = LineCap::Round;
    round.line_join = LineJoin::Round;

    using Draw = void (*)(PixmapMut, const Transform&, const Pixmap&, const Path&, const Stroke&);
    struct Case {
        const char* name;
        Draw draw;
    };
    const Case cases[] = {
        {"rotated rect", [](PixmapMut t, const Transform& ts, const Pixmap&, const Path&, const Stroke&) {
             fill_rect(t, testing::rect(30.3f, 20.7f, 41.1f, 17.9f), testing::solid(250, 90, 20, 200),
                       ts.pre_rotate_at(17, 50, 30));
         }},
        {"stroked curve", [](PixmapMut t, const Transform& ts, const Pixmap&, const Path& c, const Stroke& st) {
             stroke_path(t, c, testing::solid(27, 34, 20), st, ts);
         }},
        {"circle outline", [](PixmapMut t, const Transform& ts, const Pixmap&, const Path&, const Stroke&) {
             stroke_path(t, *PathBuilder::from_circle(61.3f, 44.1f, 23.7f), testing::solid(200, 200, 255), Stroke{},
                         ts);
         }},
        {"turned image, bicubic", [](PixmapMut t, const Transform& ts, const Pixmap& img, const Path&, const Stroke&) {
             draw_pixmap(t, img.as_ref(), {1, BlendMode::SourceOver, FilterQuality::Bicubic},
                         ts.pre_translate(55, 40).pre_rotate(33).pre_translate(-11.5f, -8.5f));
         }},
        {"scaled image, bilinear", [](PixmapMut t, const Transform& ts, const Pixmap& img, const Path&, const Stroke&) {
             draw_pixmap(t, img.as_ref(), {0.8f, BlendMode::SourceOver, FilterQuality::Bilinear},
                         ts.pre_translate(12.25f, 9.5f).pre_scale(2.37f, 2.37f));
         }},
        {"scaled image, nearest", [](PixmapMut t, const Transform& ts, const Pixmap& img, const Path&, const Stroke&) {
             draw_pixmap(t, img.as_ref(), {1, BlendMode::SourceOver, FilterQuality::Nearest},
                         ts.pre_translate(40.1f, 3.3f).pre_scale(1.7f, 3.1f));
         }},
    };
    // Far from the origin, as the right-hand controls of an editor frame are.
    const Transform frame_ts = Transform::from_scale(1.25f, 1.25f).pre_translate(800, 0);
    constexpr uint32_t kW = 1180, kH = 120;
    struct Tile {
        int x, y;
        uint32_t w, h;
    };
    const Tile tiles[] = {{990, 0, 190, kH}, {1037, 21, 50, 40}, {1061, 45, 9, 7}, {1100, 3, 70, 117},
                          {1001, 80, 168, 11}, {0, 0, kW, 60}};
    for (const Case& c : cases) {
        Pixmap frame = filled(kW, kH, Color::from_rgba8(40, 44, 50));
        c.draw(frame.as_mut(), frame_ts, image, curve, round);
        for (const Tile& t : tiles) {
            Pixmap tile = filled(t.w, t.h, Color::from_rgba8(40, 44, 50));
            c.draw(tile.as_mut(), frame_ts.shifted(-t.x, -t.y), image, curve, round);
            int differing = 0;
            for (uint32_t y = 0; y < t.h; ++y)
                for (uint32_t x = 0; x < t.w; ++x)
                    differing += testing::px(tile, x, y) != testing::px(frame, x + uint32_t(t.x), y + uint32_t(t.y));
            EXPECT_EQ(differing, 0) << c.name << " in the tile at " << t.x << "," << t.y;
        }
    }
}

}  // namespace
}  // namespace canvas
