// Golden images of the whole product editor drawn by the offscreen tool, and of the
// pictures the scripted sessions in docs/sessions take. A drift fails with the rendered
// frame and a diff image written beside the test (paths printed).
// After an intended change of the look: MORVEX_UPDATE_GOLDENS=1 rewrites the goldens in
// the source tree (see tests/tools/README.md), then look at them before committing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/canvas/png.h"
#include "product/params.h"
#include "tools/render/offscreen.h"
#include "tools/render/session.h"

namespace {

// A channel may move this much (libm's last bits under another C runtime move
// anti-aliased edges); a few pixels more than that are tolerated too.
constexpr int kChannelTolerance = 6;
constexpr double kOutlierShare = 0.0005;

struct Golden {
    const char* name;
    float scale;
    bool variant;  // false: defaults (the low band is off by default)
};

// Low band on, mid band off (greyed), with manual gain, another stereo mode and a solo.
std::vector<offscreen::Setting> variant_settings() {
    using namespace morvex;
    return {
        {band_param(0, kSlotOn), 1},       {band_param(0, kSlotAutoGain), 0}, {band_param(0, kSlotGain), 9},
        {band_param(0, kSlotBitDepth), 3}, {band_param(1, kSlotOn), 0},       {band_param(2, kSlotCrushMode), 1},
        {band_param(2, kSlotMix), 60},     {kParamStereo, 1},                 {kParamSolo, 3},
    };
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Red where pixels differ beyond the tolerance, brighter for larger differences, over
// a faint copy of the expected frame.
canvas::Pixmap diff_image(const canvas::Pixmap& want, const canvas::Pixmap& got) {
    canvas::Pixmap d = *canvas::Pixmap::create(want.width(), want.height());
    for (uint32_t y = 0; y < want.height(); ++y) {
        for (uint32_t x = 0; x < want.width(); ++x) {
            const uint8_t* a = want.pixel(x, y);
            const uint8_t* b = got.pixel(x, y);
            int worst = 0;
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
            uint8_t* o = d.pixel(x, y);
            const uint8_t grey = uint8_t((int(a[0]) + a[1] + a[2]) / 12);
            if (worst > kChannelTolerance) {
                o[0] = uint8_t(std::min(255, 128 + worst));
                o[1] = o[2] = 0;
            } else {
                o[0] = o[1] = o[2] = grey;
            }
            o[3] = 255;
        }
    }
    return d;
}

bool updating() {
    const char* update = std::getenv("MORVEX_UPDATE_GOLDENS");
    return update && *update == '1';
}

// Compares a picture with its golden image (or rewrites it when updating); a drift writes
// the picture and a diff beside the test and fails with their paths.
void check_golden(const std::string& name, const canvas::Pixmap& frame) {
    const std::string path = fmt::format("{}/tests/tools/golden/{}.png", MORVEX_SOURCE_DIR, name);
    if (updating()) {
        const auto png = canvas::encode_png(frame.as_ref());
        ASSERT_TRUE(png);
        ASSERT_TRUE(write_file(path, *png)) << path;
        return;
    }

    const std::vector<uint8_t> bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << "no golden image at " << path;
    const auto want = canvas::decode_png(bytes);
    ASSERT_TRUE(want) << path << ": " << want.error();
    ASSERT_EQ(want->width(), frame.width()) << name;
    ASSERT_EQ(want->height(), frame.height()) << name;

    size_t outliers = 0;
    int worst = 0;
    const auto a = want->data(), b = frame.data();
    for (size_t i = 0; i < a.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
        worst = std::max(worst, d);
        outliers += d > kChannelTolerance;
    }
    const size_t allowed = size_t(double(a.size() / 4) * kOutlierShare);
    if (outliers > allowed) {
        const std::filesystem::path dir = std::filesystem::current_path() / "golden-diff";
        std::filesystem::create_directories(dir);
        const std::string actual = (dir / fmt::format("{}.actual.png", name)).string();
        const std::string diff = (dir / fmt::format("{}.diff.png", name)).string();
        write_file(actual, *canvas::encode_png(frame.as_ref()));
        write_file(diff, *canvas::encode_png(diff_image(*want, frame).as_ref()));
        ADD_FAILURE() << name << ": " << outliers << " pixels differ by more than " << kChannelTolerance
                      << " (allowed " << allowed << ", worst " << worst << ")\n  rendered: " << actual
                      << "\n  diff:     " << diff << "\n  golden:   " << path;
    }
    ::testing::Test::RecordProperty(name + ".worst", worst);
}

class GoldenEditor : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenEditor, MatchesTheGoldenImage) {
    const Golden& g = GetParam();
    const std::vector<offscreen::Setting> settings = g.variant ? variant_settings() : std::vector<offscreen::Setting>{};
    const auto frame = offscreen::render(g.scale, settings);
    ASSERT_TRUE(frame) << frame.error();
    check_golden(g.name, *frame);
    if (updating()) GTEST_SKIP() << "wrote " << g.name;
}

// The scripted sessions of docs/sessions, every picture they take.
class GoldenSession : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenSession, EveryPictureMatchesItsGoldenImage) {
    const std::string path = fmt::format("{}/docs/sessions/{}.session", MORVEX_SOURCE_DIR, GetParam());
    const std::vector<uint8_t> bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << "no script at " << path;
    size_t pictures = 0;
    const Status done = session::run({reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                     [&](const std::string& name, const canvas::Pixmap& p) -> Status {
                                         ++pictures;
                                         check_golden("session-" + name, p);
                                         return {};
                                     });
    ASSERT_TRUE(done) << done.error();
    EXPECT_GT(pictures, 0u);
    if (updating()) GTEST_SKIP() << "wrote " << pictures << " pictures";
}

INSTANTIATE_TEST_SUITE_P(Docs, GoldenSession,
                         ::testing::Values("tooltip", "knob-drag", "value-popup", "text-field", "dialogs", "browser",
                                           "long-names"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

INSTANTIATE_TEST_SUITE_P(Product, GoldenEditor,
                         ::testing::Values(Golden{"editor-0.75x", 0.75f, false}, Golden{"editor-1x", 1.0f, false},
                                           Golden{"editor-1.5x", 1.5f, false}, Golden{"editor-2x", 2.0f, false},
                                           Golden{"editor-mid-off-0.75x", 0.75f, true},
                                           Golden{"editor-mid-off-1x", 1.0f, true},
                                           Golden{"editor-mid-off-1.5x", 1.5f, true},
                                           Golden{"editor-mid-off-2x", 2.0f, true}),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                             std::string n = info.param.name;
                             std::replace_if(n.begin(), n.end(), [](char c) { return c == '-' || c == '.'; }, '_');
                             return n;
                         });

}  // namespace
