#include "platform/canvas/png.h"

#include <gtest/gtest.h>

#include <cstring>

namespace canvas {
namespace {

TEST(Png, RoundTripKeepsEveryPremultipliedPixelExactly) {
    // Every valid (colour, alpha) pair: colour bytes never exceed alpha.
    auto p = Pixmap::create(256, 256);
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c) {
            uint8_t* q = p->pixel(c, a);
            const uint8_t v = uint8_t(std::min(c, a));
            q[0] = v;
            q[1] = uint8_t(a - v);
            q[2] = uint8_t(v / 2);
            q[3] = uint8_t(a);
        }
    const auto bytes = encode_png(p->as_ref());
    ASSERT_TRUE(bytes) << bytes.error();
    const auto back = decode_png(*bytes);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->width(), 256u);
    ASSERT_EQ(back->height(), 256u);
    EXPECT_EQ(std::memcmp(back->data().data(), p->data().data(), p->data().size()), 0);
}

TEST(Png, DecodingPremultiplies) {
    // Straight (255, 0, 0, 128) is stored as (128, 0, 0, 128).
    auto p = Pixmap::create(1, 1);
    const uint8_t px[4] = {128, 0, 0, 128};
    std::memcpy(p->pixel(0, 0), px, 4);
    const auto back = decode_png(*encode_png(p->as_ref()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(0, 0)[0], 128);
    EXPECT_EQ(back->pixel(0, 0)[3], 128);
}

TEST(Png, CorruptFilesReportTheDecodersReason) {
    auto img = Pixmap::create(16, 16);
    for (size_t i = 0; i < img->data().size(); ++i) img->data()[i] = uint8_t(i * 7 % 251) & 0x7f;
    const std::vector<uint8_t> good = *encode_png(img->as_ref());
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        auto v = good;
        for (uint8_t b : bytes) v.at(at++) = b;
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* want;
    };
    // The signature is 8 bytes, the header chunk 25 more; its width starts at byte 16.
    const Case cases[] = {
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "unknown image type"},
        {"cut inside the image data", cut(45), "outofdata"},
        {"zero width", patched(16, {0, 0, 0, 0}), "0-pixel image"},
        {"bit depth 3", patched(24, {3}), "1/2/4/8/16-bit only"},
        {"cut right after the header: the decoder gives no reason", cut(33), "corrupt PNG"},
        {"empty", {}, "no image data"},
    };
    for (const Case& c : cases) {
        const auto r = decode_png(c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
}

TEST(Png, EncodingAnEmptyViewFails) {
    EXPECT_FALSE(encode_png(PixmapRef{}));
}

}  // namespace
}  // namespace canvas
