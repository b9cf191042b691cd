#include "core/raster.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/assets.h"
#include "draw_support.h"

using drawtest::AssetStore;
using drawtest::ColorU8;
using drawtest::px;

namespace {

constexpr ColorU8 kRed{255, 0, 0, 255};
constexpr ColorU8 kGreen{0, 255, 0, 255};
constexpr ColorU8 kBlue{0, 0, 255, 255};

// Names unique to each test: the registry is per thread and tests may share a thread.
std::string unique_name(const char* stem) {
    static int n = 0;
    return std::string(stem) + "#" + std::to_string(++n);
}

TEST(ImageAssetPixmap, VariantRuleAndTargetSize) {
    AssetStore store;
    // A knob frame: 64 logical px, variants drawn at 64, 96 and 128 px.
    const ImageAsset& knob = store.solid3(64, 64, kRed, kGreen, kBlue);
    struct Case {
        const char* name;
        float scale;
        uint32_t side;
        ColorU8 colour;  // tells the variant used
    };
    const Case cases[] = {
        {"below all: the lowest", 0.5f, 32, kRed},   {"0.75 from 1, resampled", 0.75f, 48, kRed},
        {"exact 1", 1, 64, kRed},                    {"between: the higher", 1.25f, 80, kGreen},
        {"exact 1.5", 1.5f, 96, kGreen},             {"exact 2", 2, 128, kBlue},
        {"above all: the highest", 2.5f, 160, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRaster raster(knob, raster::kSkinFallback);
        const RasterEntry& e = ImageAsset::pixmap(raster, c.scale);
        EXPECT_EQ(e.width(), c.side);
        EXPECT_EQ(e.height(), c.side);
        EXPECT_EQ(e.scale, c.scale);
        EXPECT_FALSE(e.provisional);
        // Resampling a solid image keeps it solid up to the edges.
        EXPECT_EQ(px(e.raster, 0, 0), c.colour);
        EXPECT_EQ(px(e.raster, c.side - 1, c.side / 2), c.colour);
    }
}

TEST(ImageAssetPixmap, EqualScalesTakeTheFirst) {
    AssetStore store;
    const ImageAsset& a = store.embedded(2, 2, {{1, drawtest::solid_png(2, 2, kRed)},
                                                {1, drawtest::solid_png(2, 2, kGreen)}});
    ImageRaster raster(a, raster::kSkinFallback);
    EXPECT_EQ(px(ImageAsset::pixmap(raster, 1).raster, 0, 0), kRed);
    ASSERT_NE(raster::pick_variant(a.variants, 1), nullptr);
    EXPECT_EQ(raster::pick_variant(a.variants, 1), &a.variants[0]);
    EXPECT_EQ(raster::pick_variant({}, 1), nullptr);
}

TEST(ImageAssetPixmap, ResamplingIsBicubicAndReplacesPixels) {
    AssetStore store;
    // Half transparent in the variant: the resampled raster keeps it as it is (source
    // mode), rather than blending it over something.
    const ColorU8 half{64, 0, 0, 128};
    const ImageAsset& a = store.embedded(4, 4, {{1, drawtest::solid_png(4, 4, half)}});
    ImageRaster raster(a, raster::kSkinFallback);
    const RasterEntry& e = ImageAsset::pixmap(raster, 0.5f);
    ASSERT_EQ(e.width(), 2u);
    EXPECT_EQ(px(e.raster, 1, 1), half);
}

TEST(ImageAssetPixmap, SameScaleTwiceDecodesOnce) {
    AssetStore store;
    ImageRaster raster(store.solid3(8, 8, kRed, kGreen, kBlue), raster::kSkinFallback);
    const uint8_t* first = ImageAsset::pixmap(raster, 1).raster.data().data();
    const RasterEntry& again = ImageAsset::pixmap(raster, 1);
    EXPECT_EQ(again.raster.data().data(), first);
    EXPECT_EQ(raster.rasters_made(), 1u);
    EXPECT_EQ(raster.entries().size(), 1u);
}

TEST(ImageAssetPixmap, KeepsTheTwoMostRecentScales) {
    AssetStore store;
    ImageRaster raster(store.solid3(8, 8, kRed, kGreen, kBlue), raster::kSkinFallback);
    for (float s : {1.0f, 2.0f, 1.0f, 1.5f}) (void)ImageAsset::pixmap(raster, s);
    ASSERT_EQ(raster.entries().size(), 2u);
    EXPECT_EQ(raster.entries()[0].scale, 1.0f);  // least recently used first
    EXPECT_EQ(raster.entries()[1].scale, 1.5f);
    EXPECT_EQ(raster.rasters_made(), 3u);
    // A hit moves the entry to the end.
    (void)ImageAsset::pixmap(raster, 1);
    EXPECT_EQ(raster.entries()[0].scale, 1.5f);
    EXPECT_EQ(raster.entries()[1].scale, 1.0f);
    EXPECT_EQ(raster.rasters_made(), 3u);
}

TEST(ImageAssetPixmap, BlankWhenNoVariantCanBeUsed) {
    const ImageAsset none{ImageAsset::Embedded, {}, 3, 2};
    ImageRaster raster(none, raster::kBackdropFallback);
    const RasterEntry& e = ImageAsset::pixmap(raster, 2);
    EXPECT_EQ(e.width(), 6u);
    EXPECT_EQ(e.height(), 4u);
    EXPECT_TRUE(e.provisional);
    EXPECT_EQ(px(e.raster, 5, 3), (ColorU8{32, 32, 36, 255}));
}

TEST(ImageAssetPixmap, ZeroSizedAssetGivesOnePixel) {
    AssetStore store;
    ImageRaster raster(store.embedded(0, 0, {{1, drawtest::solid_png(2, 2, kRed)}}), raster::kSkinFallback);
    const RasterEntry& e = ImageAsset::pixmap(raster, 1);
    EXPECT_EQ(e.width(), 1u);
    EXPECT_EQ(e.height(), 1u);
}

TEST(ImageAssetPixmap, CorruptPngIsFatal) {
    AssetStore store;
    const std::vector<uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const std::string reason = canvas::decode_png(junk).error();
    ASSERT_FALSE(reason.empty());
    ImageRaster raster(store.embedded(4, 4, {{1.5f, junk}}), raster::kSkinFallback);
    drawtest::expect_fault([&] { (void)ImageAsset::pixmap(raster, 1); },
                           "faceplate PNG for scale 1.5 (embedded) is corrupt: " + reason);
}

TEST(ImageAssetPixmap, HugeTargetIsFatal) {
    AssetStore store;
    ImageRaster raster(store.embedded(100000, 100000, {{1, drawtest::solid_png(1, 1, kRed)}}),
                       raster::kSkinFallback);
    drawtest::expect_fault([&] { (void)ImageAsset::pixmap(raster, 1); }, "faceplate has non-zero size");
}

TEST(ImageAssetPixmap, BusyRegistryIsFatal) {
    AssetStore store;
    ImageRaster raster(store.solid3(4, 4, kRed, kGreen, kBlue), raster::kSkinFallback);
    auto held = AssetRegistry::current().borrow_mut();
    EXPECT_THROW((void)ImageAsset::pixmap(raster, 1), Fault);
}

TEST(ImageAssetNamed, MissingNameIsNotedOnceAndDrawnBlankUntilTheGenerationMoves) {
    AssetStore store;
    const std::string name = unique_name("skin/missing");
    const ImageAsset& a = store.named(2, 2, {{1, name}});
    ImageRaster raster(a, raster::kBackdropFallback);

    const uint64_t g0 = AssetRegistry::current_generation();
    const RasterEntry& first = ImageAsset::pixmap(raster, 1);
    EXPECT_TRUE(first.provisional);
    EXPECT_EQ(first.generation, g0);
    EXPECT_EQ(px(first.raster, 0, 0), (ColorU8{32, 32, 36, 255}));
    for (int i = 0; i < 3; ++i) {
        (void)ImageAsset::pixmap(raster, 1);
        ImageAsset::prepare(raster, 1);
    }
    EXPECT_EQ(raster.rasters_made(), 1u);  // kept while the generation holds
    const auto& missing = AssetRegistry::current().borrow()->missing();
    EXPECT_EQ(std::count(missing.begin(), missing.end(), name), 1);

    // Registering any asset moves the generation: the blank is made again, and with the
    // name now present, from its bytes.
    AssetRegistry::current().borrow_mut()->add(name, drawtest::solid_png(2, 2, kGreen));
    const RasterEntry& second = ImageAsset::pixmap(raster, 1);
    EXPECT_EQ(raster.rasters_made(), 2u);
    EXPECT_FALSE(second.provisional);
    EXPECT_EQ(px(second.raster, 1, 1), kGreen);
}

TEST(ImageAssetNamed, PreferredMissingFallsBackToARegisteredVariantProvisionally) {
    AssetStore store;
    const std::string low = unique_name("face@1"), high = unique_name("face@2");
    AssetRegistry::current().borrow_mut()->add(low, drawtest::solid_png(2, 2, kRed));
    ImageRaster raster(store.named(2, 2, {{1, low}, {2, high}}), raster::kSkinFallback);
    const RasterEntry& e = ImageAsset::pixmap(raster, 2);
    EXPECT_TRUE(e.provisional);
    EXPECT_EQ(e.width(), 4u);
    EXPECT_EQ(px(e.raster, 3, 3), kRed);  // the scale-1 variant, resampled
    const auto& missing = AssetRegistry::current().borrow()->missing();
    EXPECT_NE(std::find(missing.begin(), missing.end(), high), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), low), missing.end());
}

TEST(ImageAssetNamed, PrepareNotesOnlyTheFittingVariant) {
    AssetStore store;
    const std::string a = unique_name("p@1"), b = unique_name("p@2");
    ImageRaster raster(store.named(2, 2, {{1, a}, {2, b}}), raster::kSkinFallback);
    ImageAsset::prepare(raster, 1.2f);
    const auto& missing = AssetRegistry::current().borrow()->missing();
    EXPECT_NE(std::find(missing.begin(), missing.end(), b), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), a), missing.end());
    EXPECT_EQ(raster.rasters_made(), 0u);

    // Embedded assets have nothing to note.
    const size_t before = missing.size();
    ImageRaster embedded(store.solid3(2, 2, kRed, kGreen, kBlue), raster::kSkinFallback);
    ImageAsset::prepare(embedded, 1);
    EXPECT_EQ(AssetRegistry::current().borrow()->missing().size(), before);
}

TEST(AssetRegistry, GetAndNoteMissing) {
    const std::string n = unique_name("asset");
    EXPECT_EQ(AssetRegistry::get(n), nullptr);
    AssetRegistry::note_missing(n);
    AssetRegistry::note_missing(n);
    const auto& missing = AssetRegistry::current().borrow()->missing();
    EXPECT_EQ(std::count(missing.begin(), missing.end(), n), 1);
    const uint64_t g = AssetRegistry::current_generation();
    AssetRegistry::current().borrow_mut()->add(n, {1, 2, 3});
    EXPECT_EQ(AssetRegistry::current_generation(), g + 1);
    ASSERT_NE(AssetRegistry::get(n), nullptr);
    EXPECT_EQ(*AssetRegistry::get(n), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(RasterCache, ForSkinKeysOnTheRecordNotTheName) {
    AssetStore store;
    const auto frames = store.frames({store.solid3(4, 4, kRed, kGreen, kBlue), store.solid3(4, 4, kRed, kGreen, kBlue)});
    const Skin a{"knob", frames, 270, 15};
    const Skin b{"knob", frames, 270, 15};
    std::vector<Shared<RasterCache>> list;
    const auto ca = RasterCache::for_skin(list, a);
    const auto cb = RasterCache::for_skin(list, b);
    const auto ca2 = RasterCache::for_skin(list, a);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(ca.same_cell(ca2));
    EXPECT_FALSE(ca.same_cell(cb));
    EXPECT_EQ(ca.borrow()->images.size(), 2u);
    EXPECT_FALSE(ca.borrow()->last_scale.has_value());
    EXPECT_EQ(ca.borrow()->images[0].fallback().a, 0.0f);
}

// --- shapes ---

TEST(RoundedRectPath, RadiusRules) {
    struct Case {
        const char* name;
        Rect rect;
        float radius;
        float want;  // the radius used: the first point is (x + r, y)
    };
    const Case cases[] = {
        {"plain", {10, 20, 40, 20}, 3, 3},
        {"above half the width: half the width, then half the height (stadium)", {10, 20, 40, 20}, 100, 10},
        {"above half the height only", {10, 20, 20, 40}, 15, 10},
        {"negative: square corners", {10, 20, 40, 20}, -2, 0},
        {"NaN: half the width, then half the height", {10, 20, 40, 20}, NAN, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = raster::rounded_rect_path(c.rect, c.radius);
        ASSERT_TRUE(path.has_value());
        const auto pts = path->points();
        ASSERT_EQ(pts.size(), 13u);  // move, 4 lines, 4 quads of 2 points
        EXPECT_FLOAT_EQ(pts[0].x, c.rect.x + c.want);
        EXPECT_FLOAT_EQ(pts[0].y, c.rect.y);
        // The first corner ends r below the top-right corner.
        EXPECT_FLOAT_EQ(pts[3].y, c.rect.y + c.want);
        EXPECT_FLOAT_EQ(pts[2].x, c.rect.x + c.rect.w);  // control point at the corner
    }
    EXPECT_FALSE(raster::rounded_rect_path({0, 0, 0, 10}, 2).has_value());
    EXPECT_FALSE(raster::rounded_rect_path({0, 0, 10, -1}, 2).has_value());
    EXPECT_FALSE(raster::rounded_rect_path({0, 0, NAN, 10}, 2).has_value());
}

TEST(FillRounded, RadiusIsThreeTenthsOfTheShorterSideUpToFour) {
    struct Case {
        const char* name;
        Rect rect;
        float radius;
    };
    const Case cases[] = {{"64 x 6", {1, 2, 64, 6}, 1.8f}, {"100 x 100", {0.5f, 0.5f, 100, 100}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = canvas::Pixmap::create(110, 110);
        auto want = canvas::Pixmap::create(110, 110);
        const auto colour = canvas::Color::from_rgba8(255, 154, 46);
        raster::fill_rounded(got->as_mut(), colour, c.rect, canvas::Transform::identity());
        canvas::fill_path(want->as_mut(), *raster::rounded_rect_path(c.rect, c.radius),
                          canvas::Paint::from_color(colour), canvas::FillRule::NonZero);
        EXPECT_TRUE(std::equal(got->data().begin(), got->data().end(), want->data().begin()));
        // The corner pixel is only partly covered; the middle fully.
        EXPECT_LT(px(*got, uint32_t(c.rect.x), uint32_t(c.rect.y)).a, 255);
    }
}

TEST(ArcPath, SegmentCounts) {
    struct Case {
        const char* name;
        float radius, a0, a1, scale;
        uint32_t segments;
    };
    const Case cases[] = {
        {"64 px knob track at scale 1", 28.16f, -135, 135, 1, 45},
        {"the same at scale 2", 28.16f, -135, 135, 2, 89},
        {"one degree: the minimum", 28.16f, 0, 1, 1, 2},
        {"reversed angles count the same", 28.16f, 135, -135, 1, 45},
        {"huge: the maximum", 10000, 0, 360, 2, 512},
        {"NaN: the minimum", NAN, 0, 90, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raster::arc_segments(c.radius, c.a0, c.a1, c.scale), c.segments);
        const auto path = raster::arc_path(32, 32, c.radius, c.a0, c.a1, c.scale);
        if (std::isnan(c.radius)) {
            EXPECT_FALSE(path.has_value());
            continue;
        }
        ASSERT_TRUE(path.has_value());
        const auto verbs = path->verbs();
        EXPECT_EQ(size_t(std::count(verbs.begin(), verbs.end(), canvas::PathVerb::Line)), c.segments);
        EXPECT_EQ(std::count(verbs.begin(), verbs.end(), canvas::PathVerb::Close), 0);
    }
}

TEST(ArcPath, AnglesRunClockwiseFromTwelve) {
    const auto path = raster::arc_path(50, 50, 9, -90, 90, 1);
    ASSERT_TRUE(path.has_value());
    const auto pts = path->points();
    ASSERT_EQ(pts.size(), 11u);
    EXPECT_NEAR(pts.front().x, 41, 1e-4);  // -90: nine o'clock
    EXPECT_NEAR(pts.front().y, 50, 1e-4);
    EXPECT_NEAR(pts[pts.size() / 2].x, 50, 1e-4);  // 0: twelve o'clock (an even count)
    EXPECT_NEAR(pts[pts.size() / 2].y, 41, 1e-4);
    EXPECT_NEAR(pts.back().x, 59, 1e-4);  // 90: three o'clock
    EXPECT_NEAR(pts.back().y, 50, 1e-4);
}

}  // namespace
