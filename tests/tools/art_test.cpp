// The committed art is what the asset tool draws now: a change to the art code (or to the
// layout that places the faceplate's labels) that was not followed by a regeneration of
// product/art fails here.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas/png.h"
#include "tools/art/art.h"

namespace {

TEST(ArtTool, BodyFramesStepTheGripThroughOnePeriod) {
    for (uint32_t k = 1; k <= 6; ++k) EXPECT_FLOAT_EQ(art::body_turn(k), 2.5f * float(k - 1)) << k;
    // Frame 7 would be frame 1 again: the grip repeats every 15 degrees.
    const canvas::Pixmap first = art::draw(art::Image::KnobBody1, 1);
    EXPECT_EQ(first.width(), 64u);
}

TEST(ArtTool, CommittedFilesMatchWhatTheToolDraws) {
    for (const art::ImageInfo& info : art::images()) {
        for (float scale : art::kScales) {
            const std::string path = std::string(MORVEX_SOURCE_DIR) + "/product/art/" + art::file_name(info, scale);
            std::ifstream in(path, std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            ASSERT_FALSE(bytes.empty()) << path;
            const auto committed = canvas::decode_png(bytes);
            ASSERT_TRUE(committed) << path;
            const canvas::Pixmap drawn = art::draw(info.image, scale);
            ASSERT_EQ(drawn.width(), committed->width()) << path;
            ASSERT_EQ(drawn.height(), committed->height()) << path;
            size_t off = 0;
            const auto a = drawn.data(), b = committed->data();
            for (size_t i = 0; i < a.size(); ++i) off += std::abs(int(a[i]) - int(b[i])) > 2;
            EXPECT_LE(off, a.size() / 2000) << path << ": regenerate product/art (see its README)";
        }
    }
}

}  // namespace
