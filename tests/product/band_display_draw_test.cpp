#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "product/band_display.h"

namespace {

// A band's watched values in slot order: Gain, Auto Gain, Gamma, Bit Depth, Smoothing,
// Crush Mode, Mix.
BandDisplay seen_display(float bits, float mix) {
    BandDisplay d(1);
    d.seen = 1;
    d.values = {0.0f, 1.0f, 0.0f, bits, 0.0f, 0.0f, mix};
    return d;
}

canvas::Pixmap draw(const BandDisplay& d, const Rect& rect, uint32_t w, uint32_t h,
                    canvas::Transform ts = canvas::Transform::identity()) {
    canvas::Pixmap p = *canvas::Pixmap::create(w, h);
    d.draw(p.as_mut(), rect, ts, ControlState{});
    return p;
}

bool is_background(const uint8_t* px) { return px[0] == 169 && px[1] == 184 && px[2] == 114 && px[3] == 255; }

constexpr Rect kProductRect{0, 0, 150, 74};

TEST(BandDisplayDraw, BeforeTheFirstUpdateOnlyTheBackground) {
    BandDisplay d(0);
    const canvas::Pixmap p = draw(d, kProductRect, 150, 74);
    for (uint32_t y = 0; y < 74; ++y) {
        for (uint32_t x = 0; x < 150; ++x) ASSERT_TRUE(is_background(p.pixel(x, y))) << x << "," << y;
    }
}

// 140 samples, 140/139 px apart, half height 32 around row 37: every sample point of
// the output trace is dark, and nothing is drawn inside the 5 px margin.
TEST(BandDisplayDraw, OutputTraceRunsThroughEverySampleInsideTheMargin) {
    const BandDisplay d = seen_display(4, 100);
    const canvas::Pixmap p = draw(d, kProductRect, 150, 74);
    const auto pairs = BandDisplay::transfer_curve(d.settings(), 140);
    ASSERT_EQ(pairs.size(), 140u);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const float px = 5 + float(i) * 140.0f / 139.0f;
        const float py = 37 - std::fmax(-1.0f, std::fmin(1.0f, pairs[i].second)) * 32;
        int darkest = 255;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                darkest = std::min<int>(darkest, p.pixel(uint32_t(int(px) + dx), uint32_t(int(py) + dy))[1]);
            }
        }
        // Mostly the output colour (green 34) over the background (green 184).
        EXPECT_LT(darkest, 100) << "sample " << i;
    }
    // The traces stay 4.25 px from the edges at most (round caps of 0.75).
    for (uint32_t y = 0; y < 74; ++y) {
        for (uint32_t x = 0; x < 150; ++x) {
            if (x >= 4 && x <= 145 && y >= 4 && y <= 69) continue;
            ASSERT_TRUE(is_background(p.pixel(x, y))) << x << "," << y;
        }
    }
}

TEST(BandDisplayDraw, CentreLineIsOnePixelWideAtTheMiddle) {
    const BandDisplay d = seen_display(4, 100);
    const canvas::Pixmap p = draw(d, kProductRect, 150, 74);
    // Column 100 is far from both traces there (the sine is near its trough); the line
    // from y 36.5 to 37.5 covers half of rows 36 and 37: green halfway to 156.
    for (uint32_t row : {36u, 37u}) {
        EXPECT_NEAR(p.pixel(100, row)[1], (184 + 156) / 2, 2) << row;
    }
    EXPECT_TRUE(is_background(p.pixel(100, 34)));
    EXPECT_TRUE(is_background(p.pixel(100, 39)));
}

TEST(BandDisplayDraw, MixZeroDrawsTheOutputOnTheInputSine) {
    const BandDisplay d = seen_display(1, 0);
    const canvas::Pixmap p = draw(d, kProductRect, 150, 74);
    // The sine's crest (samples 34 and 35) sits at row 5; below it, only background
    // until the centre line's neighbourhood.
    for (uint32_t x : {40u, 41u}) {
        EXPECT_LT(p.pixel(x, 5)[1], 100) << x;
        for (uint32_t y = 9; y < 20; ++y) EXPECT_TRUE(is_background(p.pixel(x, y))) << x << "," << y;
    }
}

TEST(BandDisplayDraw, NarrowDisplayStillDrawsTwoSamples) {
    const BandDisplay d = seen_display(4, 100);
    // 10 px wide: no inner width, so both samples share x = 5 and make a vertical line.
    const canvas::Pixmap p = draw(d, {0, 0, 10, 40}, 10, 40);
    int dark = 0;
    for (uint32_t y = 6; y < 34; ++y) dark += p.pixel(5, y)[1] < 120 || p.pixel(4, y)[1] < 120;
    EXPECT_GT(dark, 20);
}

TEST(BandDisplayDraw, NonFiniteRectDrawsNothing) {
    const BandDisplay d = seen_display(4, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Rect& r : {Rect{nan, 0, 150, 74}, Rect{0, 0, nan, 74}, Rect{0, 0, 150, std::numeric_limits<float>::infinity()}}) {
        const canvas::Pixmap p = draw(d, r, 40, 40);
        for (uint8_t b : p.data()) ASSERT_EQ(b, 0);
    }
}

// A tile drawn under the compositor's transform (scale, then minus the tile's corner)
// holds what the whole frame holds there.
TEST(BandDisplayDraw, TileTransformMatchesTheWholeFrame) {
    const BandDisplay d = seen_display(3, 80);
    const Rect rect{111, 81, 150, 74};
    const canvas::Pixmap whole = draw(d, rect, 600, 340, canvas::Transform::from_scale(2, 2));
    const canvas::Pixmap tile = draw(d, rect, 120, 90, canvas::Transform::from_row(2, 0, 0, 2, -300, -200));
    int worst = 0;
    for (uint32_t y = 0; y < 90; ++y) {
        for (uint32_t x = 0; x < 120; ++x) {
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(int(tile.pixel(x, y)[c]) - int(whole.pixel(x + 300, y + 200)[c])));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

}  // namespace
