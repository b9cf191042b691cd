// The embedded art as the layout hands it out: PNG files of the right format and size
// at every variant, an opaque faceplate, skins that leave the faceplate around them,
// a cap that holds only the pointer and knob bodies that turn only their grip.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layout.h"
#include "platform/canvas/png.h"
#include "product/editor.h"

namespace {

using morvex::editor_layout;

const Skin& skin(std::string_view name) {
    for (const ControlDef& c : editor_layout().controls) {
        if (c.skin && c.skin->name == name) return *c.skin;
    }
    throw std::runtime_error("no skin");
}

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

canvas::Pixmap decode(const ImageVariant& v) {
    auto p = canvas::decode_png(v.bytes);
    if (!p) throw std::runtime_error(p.error());
    return std::move(*p);
}

std::vector<const ImageAsset*> every_image() {
    std::vector<const ImageAsset*> out{&editor_layout().faceplate};
    for (const char* name : {"knob", "button", "toggle2", "toggle3"}) {
        for (const ImageAsset& a : skin(name).images) out.push_back(&a);
    }
    return out;
}

TEST(ProductArt, EveryVariantIsAnRgbaPngOfItsExactSize) {
    for (const ImageAsset* asset : every_image()) {
        ASSERT_EQ(asset->variants.size(), 3u);
        for (const ImageVariant& v : asset->variants) {
            const std::span<const uint8_t> b = v.bytes;
            ASSERT_GT(b.size(), 33u);
            static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
            ASSERT_TRUE(std::equal(kSignature, kSignature + 8, b.begin()));
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(&b[12]), 4), "IHDR");
            const uint32_t w = uint32_t(std::lround(asset->width * v.scale));
            const uint32_t h = uint32_t(std::lround(asset->height * v.scale));
            EXPECT_EQ(be32(b, 16), w) << asset->width << " at " << v.scale;
            EXPECT_EQ(be32(b, 20), h) << asset->height << " at " << v.scale;
            EXPECT_EQ(b[24], 8) << "bit depth";
            EXPECT_EQ(b[25], 6) << "colour type RGBA";
            EXPECT_EQ(b[28], 0) << "not interlaced";
            const canvas::Pixmap p = decode(v);
            EXPECT_EQ(p.width(), w);
            EXPECT_EQ(p.height(), h);
        }
    }
}

TEST(ProductArt, SpecifiedPixelSizes) {
    struct Case {
        const ImageAsset* asset;
        uint32_t sizes[3];
    };
    const Case cases[] = {
        {&editor_layout().faceplate, {972, 1458, 1944}},
        {&skin("knob").images[0], {64, 96, 128}},
        {&skin("button").images[1], {30, 45, 60}},
        {&skin("toggle3").images[1], {46, 69, 92}},
    };
    for (const Case& c : cases) {
        for (size_t v = 0; v < 3; ++v) EXPECT_EQ(decode(c.asset->variants[v]).width(), c.sizes[v]);
    }
    EXPECT_EQ(decode(editor_layout().faceplate.variants[2]).height(), 1400u);
}

TEST(ProductArt, FaceplateIsOpaqueEverywhere) {
    for (const ImageVariant& v : editor_layout().faceplate.variants) {
        const canvas::Pixmap p = decode(v);
        const std::span<const uint8_t> d = p.data();
        size_t holes = 0;
        for (size_t i = 3; i < d.size(); i += 4) holes += d[i] != 255;
        EXPECT_EQ(holes, 0u) << v.scale;
    }
}

TEST(ProductArt, SkinFramesLeaveTheirCornersToTheFaceplate) {
    for (const char* name : {"knob", "button", "toggle2", "toggle3"}) {
        for (const ImageAsset& a : skin(name).images) {
            for (const ImageVariant& v : a.variants) {
                const canvas::Pixmap p = decode(v);
                const uint32_t r = p.width() - 1, b = p.height() - 1;
                for (auto [x, y] : {std::pair{0u, 0u}, {r, 0u}, {0u, b}, {r, b}}) {
                    EXPECT_EQ(p.pixel(x, y)[3], 0) << name << " at " << v.scale;
                }
            }
        }
    }
}

// The cap turns about the centre: anything but the pointer would turn with it.
TEST(ProductArt, KnobCapHoldsOnlyThePointerAboveTheCentre) {
    for (const ImageVariant& v : skin("knob").images[0].variants) {
        const canvas::Pixmap p = decode(v);
        const float s = v.scale;
        size_t stray = 0;
        for (uint32_t y = 0; y < p.height(); ++y) {
            for (uint32_t x = 0; x < p.width(); ++x) {
                const float lx = (float(x) + 0.5f) / s - 32, ly = (float(y) + 0.5f) / s - 32;
                const bool pointer = std::abs(lx) < 3.2f && ly < -2.6f && ly > -19.2f;
                if (!pointer && p.pixel(x, y)[3] != 0) ++stray;
            }
        }
        EXPECT_EQ(stray, 0u) << s;
        EXPECT_GT(p.pixel(uint32_t(32 * s), uint32_t(21 * s))[3], 200) << "the pointer itself, at " << s;
    }
}

// Six body frames, lit alike: the face is the same in all of them, the grip differs.
TEST(ProductArt, KnobBodiesTurnOnlyTheirGrip) {
    const std::span<const ImageAsset> images = skin("knob").images;
    ASSERT_EQ(images.size(), 7u);
    for (size_t v = 0; v < 3; ++v) {
        const canvas::Pixmap first = decode(images[1].variants[v]);
        const float s = first.width() / 64.0f;
        for (size_t k = 2; k <= 6; ++k) {
            const canvas::Pixmap frame = decode(images[k].variants[v]);
            size_t face_diff = 0, grip_diff = 0;
            for (uint32_t y = 0; y < frame.height(); ++y) {
                for (uint32_t x = 0; x < frame.width(); ++x) {
                    const float r = std::hypot((float(x) + 0.5f) / s - 32, (float(y) + 0.5f) / s - 32);
                    const bool differs = !std::equal(frame.pixel(x, y), frame.pixel(x, y) + 4, first.pixel(x, y));
                    if (r < 18.5f) face_diff += differs;
                    if (r > 20.5f && r < 23.5f) grip_diff += differs;
                }
            }
            EXPECT_EQ(face_diff, 0u) << "frame " << k << " at " << s;
            EXPECT_GT(grip_diff, size_t(100 * s * s)) << "frame " << k << " at " << s;
        }
    }
}

// "toggle3"'s outer frames are the very images of "toggle2".
TEST(ProductArt, ThreeWaySwitchSharesTheTwoWayFrames) {
    EXPECT_EQ(skin("toggle3").images[0].variants.data(), skin("toggle2").images[0].variants.data());
    EXPECT_EQ(skin("toggle3").images[2].variants.data(), skin("toggle2").images[1].variants.data());
    const canvas::Pixmap down = decode(skin("toggle2").images[0].variants[0]);
    const canvas::Pixmap middle = decode(skin("toggle3").images[1].variants[0]);
    const canvas::Pixmap up = decode(skin("toggle2").images[1].variants[0]);
    EXPECT_FALSE(std::equal(down.data().begin(), down.data().end(), up.data().begin()));
    EXPECT_FALSE(std::equal(down.data().begin(), down.data().end(), middle.data().begin()));
}

}  // namespace
