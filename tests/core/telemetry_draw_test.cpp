#include <gtest/gtest.h>

#include <cmath>

#include "core/telemetry.h"
#include "draw_support.h"

using drawtest::ColorU8;
using drawtest::px;

namespace {

constexpr ColorU8 kClear{0, 0, 0, 0};

ColorU8 u8(canvas::Color c) { return c.premultiply_u8(); }

TEST(LedMeterColours, SegmentBands) {
    const MeterStyle st;
    const ColorU8 green{47, 196, 75, 255}, amber{242, 165, 26, 255}, red{226, 38, 46, 255};
    // 27 segments of 2 dB from -48: segment j is centred at -47 + 2j.
    auto mid = [](int j) { return -47.0f + 2.0f * float(j); };
    for (int j = 0; j <= 14; ++j) EXPECT_EQ(u8(LedMeter::segment_colour(st, mid(j))), green) << j;
    for (int j = 24; j <= 26; ++j) EXPECT_EQ(u8(LedMeter::segment_colour(st, mid(j))), red) << j;
    EXPECT_EQ(u8(LedMeter::segment_colour(st, -6)), amber);
    // Segment 18 (-11 dB) is 7/12 of the way from green to amber.
    const canvas::Color c = LedMeter::segment_colour(st, mid(18));
    EXPECT_NEAR(c.r * 255, 47 + (242 - 47) * 7.0f / 12, 1e-3);
    // Stops at the same dB: the blend is 0/0, so the lower stop's colour.
    MeterStyle flat;
    flat.stops[1].db = -18;
    EXPECT_EQ(u8(LedMeter::segment_colour(flat, -18)), green);
    // Unlit: 18 % of the way from the unlit colour to the segment's.
    const canvas::Color dim = LedMeter::unlit_colour(st, LedMeter::segment_colour(st, mid(0)));
    EXPECT_NEAR(dim.g * 255, 18 + (196 - 18) * 0.18f, 1e-3);
    MeterStyle broken;
    broken.unlit_dim = NAN;
    EXPECT_EQ(u8(LedMeter::unlit_colour(broken, canvas::Color::white())), (ColorU8{20, 18, 19, 255}));
}

// A 21 x 81 meter: columns 10 px wide with a gap of 1; 27 segments of 2 px with gaps of 1.
struct Meter {
    Shared<MeterReading> reading = Shared<MeterReading>::make();
    LedMeter painter{reading, MeterStyle{}};
    const Rect rect{0, 0, 21, 80};

    canvas::Pixmap draw() {
        auto c = drawtest::solid(21, 80, kClear);
        painter.draw(c.as_mut(), rect, canvas::Transform::identity(), {});
        return c;
    }
    // The centre pixel of segment j (0 at the bottom) in column col.
    static std::pair<uint32_t, uint32_t> at(int col, int j) {
        const float sh = (80.0f - 26.0f) / 27.0f;
        return {col == 0 ? 5u : 15u, uint32_t(80 - (j + 1) * sh - j + sh / 2)};
    }
    ColorU8 seg(const canvas::Pixmap& c, int col, int j) {
        auto [x, y] = at(col, j);
        return px(c, x, y);
    }
};

TEST(LedMeter, NoChannelsDrawsEverySegmentDimmed) {
    Meter m;
    const auto c = m.draw();
    const MeterStyle st;
    for (int j : {0, 10, 20, 26})
        for (int col : {0, 1}) {
            const canvas::Color want = LedMeter::unlit_colour(st, LedMeter::segment_colour(st, -47.0f + 2 * j));
            EXPECT_EQ(m.seg(c, col, j), u8(want)) << col << " " << j;
        }
    EXPECT_EQ(px(c, 10, 40), kClear);  // the gap between the columns
}

TEST(LedMeter, LevelsAndHeldPeak) {
    Meter m;
    {
        auto r = m.reading.borrow_mut();
        r->channels = 1;
        r->level = {-30, -100};
        r->peak = {-3.5f, -100};
    }
    const auto c = m.draw();
    const MeterStyle st;
    auto lit = [&](int j) { return u8(LedMeter::segment_colour(st, -47.0f + 2 * j)); };
    // One channel: both columns show channel 0.
    for (int col : {0, 1}) {
        EXPECT_EQ(m.seg(c, col, 8), lit(8));    // lo -32 < -30
        EXPECT_NE(m.seg(c, col, 9), lit(9));    // lo -30 is not below the level
        EXPECT_EQ(m.seg(c, col, 22), lit(22));  // [-4, -2) holds the peak
        EXPECT_NE(m.seg(c, col, 21), lit(21));
        EXPECT_NE(m.seg(c, col, 23), lit(23));
    }
    {
        auto r = m.reading.borrow_mut();
        r->channels = 2;
        r->level = {-30, -100};
        r->peak = {-100, -100};
    }
    const auto d = m.draw();
    EXPECT_EQ(m.seg(d, 0, 0), lit(0));
    EXPECT_NE(m.seg(d, 1, 0), lit(0));  // channel 1 is silent
}

TEST(HistoryGraph, EmptyHistoryIsAFlatLine) {
    ScopeStyle st;
    st.line_width = 2;
    auto history = Shared<std::vector<float>>::make();
    HistoryGraph g(st, history);
    auto c = drawtest::solid(40, 20, kClear);
    g.draw(c.as_mut(), {0, 0, 40, 20}, canvas::Transform::identity(), {});
    const ColorU8 trace{226, 38, 46, 255};
    EXPECT_EQ(px(c, 20, 9), trace);
    EXPECT_EQ(px(c, 20, 10), trace);
    EXPECT_EQ(px(c, 20, 12), kClear);
    EXPECT_EQ(px(c, 20, 7), kClear);
}

TEST(HistoryGraph, ValuesBeyondTheRangeAreDrawnAtItsEdge) {
    ScopeStyle st;
    st.line_width = 2;
    st.range = 0.5f;
    auto history = Shared<std::vector<float>>::make(std::vector<float>{5, 5, 5, -7, -7, -7, NAN});
    HistoryGraph g(st, history);
    auto c = drawtest::solid(60, 40, kClear);
    // cy = 20, k = (20 - 2) / 0.5 = 36: +0.5 at y = 2, -0.5 at y = 38. Points every 10 px.
    g.draw(c.as_mut(), {0, 0, 60, 40}, canvas::Transform::identity(), {});
    const ColorU8 trace{226, 38, 46, 255};
    EXPECT_EQ(px(c, 10, 2), trace);
    EXPECT_EQ(px(c, 10, 0), kClear);
    EXPECT_EQ(px(c, 40, 37), trace);
    EXPECT_EQ(px(c, 40, 39), kClear);
    // The NaN sample sits on the centre line at the right end.
    EXPECT_EQ(px(c, 59, 20), trace);
}

TEST(HistoryGraph, CentreLineAndSingleValue) {
    ScopeStyle st;
    st.centre_line = true;
    st.centre_colour = canvas::Color::from_rgba8(0, 0, 255);
    st.centre_width = 2;
    auto history = Shared<std::vector<float>>::make(std::vector<float>{0.9f});
    HistoryGraph g(st, history);
    auto c = drawtest::solid(40, 20, kClear);
    g.draw(c.as_mut(), {0, 0, 40, 20}, canvas::Transform::identity(), {});
    // A single value draws no trace, only the centre line over it.
    EXPECT_EQ(px(c, 20, 10), (ColorU8{0, 0, 255, 255}));
    EXPECT_EQ(px(c, 20, 2), kClear);
}

TEST(HistoryGraph, NegativeRangeIsFatal) {
    ScopeStyle st;
    st.range = -1;
    HistoryGraph g(st, Shared<std::vector<float>>::make(std::vector<float>{0, 1}));
    auto c = drawtest::solid(8, 8, kClear);
    drawtest::expect_fault([&] { g.draw(c.as_mut(), {0, 0, 8, 8}, canvas::Transform::identity(), {}); },
                           "scope range -1 is negative or NaN");
    // With nothing to draw the range is not consulted.
    HistoryGraph empty(st, Shared<std::vector<float>>::make());
    empty.draw(c.as_mut(), {0, 0, 8, 8}, canvas::Transform::identity(), {});
}

}  // namespace
