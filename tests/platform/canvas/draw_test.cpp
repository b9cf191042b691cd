#include "platform/canvas/draw.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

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

}  // namespace
}  // namespace canvas
