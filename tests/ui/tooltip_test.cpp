#include "ui/tooltip.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/widget_support.h"
#include "ui/dialog.h"
#include "ui/editor.h"

namespace {

using namespace widgettest;

constexpr float kW = 400, kH = 300;

TEST(TooltipLayout, Placements) {
    const TextEngine engine = TextEngine::current();
    const std::string tip = "Bits: 4.0";
    const float bw = engine.measure(tip, 11, 1) + 12;
    const LineMetrics lm = engine.line_metrics(11);
    const float bh = lm.ascent - lm.descent + 6;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Rect anchor;
        float area_h;
        float x, y;
    };
    const Case cases[] = {
        {"below the control, centred on it", {100, 100, 60, 60}, kH, 130 - bw / 2, 164},
        {"at the bottom: above the control", {100, 250, 60, 40}, kH, 130 - bw / 2, 246 - bh},
        {"exactly fitting below stays below", {100, 100, 60, 60}, 164 + bh + 2, 130 - bw / 2, 164},
        {"at the right edge: ends 2 px inside", {380, 100, 20, 20}, kH, kW - 2 - bw, 124},
        {"at the left edge: starts 2 px inside", {0, 100, 10, 20}, kH, 2, 124},
        {"no room above either: 2 px from the top", {100, 2, 60, 10}, 14, 130 - bw / 2, 2},
        {"a NaN anchor x lands inside the area", {nan, 100, 20, 20}, kH, kW - 2 - bw, 124},
    };
    for (const Case& c : cases) {
        const Tooltip t = Tooltip::layout(tip, c.anchor, kW, c.area_h, 1);
        EXPECT_FLOAT_EQ(t.box.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(t.box.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(t.box.w, bw) << c.name;
        EXPECT_FLOAT_EQ(t.box.h, bh) << c.name;
        EXPECT_FLOAT_EQ(t.text_x, c.x + 6) << c.name;
        EXPECT_FLOAT_EQ(t.text_y, c.y + 3 + lm.ascent) << c.name;
        EXPECT_EQ(text(t.bounds()), text(t.box)) << c.name;
        EXPECT_FALSE(t.opaque_rect()) << c.name;
    }
    const Tooltip scaled = Tooltip::layout(tip, {100, 100, 60, 60}, kW, kH, 2);
    EXPECT_FLOAT_EQ(scaled.box.w, engine.measure(tip, 11, 2) + 12) << "measured at the layout's scale";
}

// A preset's comment of any length: the tip keeps what the area can show, so a long
// one costs a frame no more than one as wide as the editor. It used to run out of the
// area, cut mid-letter by the frame's edge.
TEST(TooltipLayout, ATextWiderThanTheAreaKeepsWhatTheAreaShows) {
    const std::string comment(1 << 20, 'c');
    for (const float scale : {1.0f, 2.0f}) {
        const Tooltip tip = Tooltip::layout(comment, {10, 10, 40, 20}, kW, kH, scale);
        EXPECT_LT(tip.text.size(), 1000u) << scale;
        EXPECT_TRUE(tip.text.ends_with("\u2026")) << scale;
        EXPECT_EQ(tip.box.x, 2) << scale;
        EXPECT_LE(tip.box.x + tip.box.w, kW - 2) << scale;
        EXPECT_GT(tip.box.x + tip.box.w, kW - 20) << scale << ": as much as the area shows";
    }
    EXPECT_EQ(Tooltip::layout("Bits: 4.0", {10, 10, 40, 20}, kW, kH, 1).text, "Bits: 4.0");
}

// A status read whole: lines before any cut, the box as tall as they are and inside.
TEST(TooltipLayout, AStatusWiderThanTheAreaTakesMoreLines) {
    const TextEngine engine = TextEngine::current();
    const LineMetrics lm = engine.line_metrics(11);
    const std::string status = "Couldn't import: line 4100: a preset holds at most 4096 values";
    for (const float scale : {0.75f, 1.0f, 2.0f}) {
        const Tooltip one = Tooltip::layout(status, {10, 170, 120, 24}, 200, 200, scale);
        EXPECT_TRUE(one.text.ends_with("\u2026")) << "one line unless asked: " << scale;
        const Tooltip tip = Tooltip::layout(status, {10, 170, 120, 24}, 200, 200, scale, engine, 4);
        ASSERT_GE(tip.lines.size(), 2u) << scale;
        std::string joined;
        for (const std::string& l : tip.lines) {
            joined += (joined.empty() ? "" : " ") + l;
            EXPECT_LE(engine.measure(l, 11, scale) + 12, tip.box.w + 1e-3f) << l;
        }
        EXPECT_EQ(joined, status) << scale;
        EXPECT_FLOAT_EQ(tip.box.h, lm.ascent - lm.descent + 6 + float(tip.lines.size() - 1) * dialog::kLinePitch);
        EXPECT_LE(tip.box.y + tip.box.h, 170 - 4 + 1e-3f) << "above the box, whose bottom is near the area's";
        EXPECT_GE(tip.box.x, 2);
        EXPECT_LE(tip.box.x + tip.box.w, 198);
    }
    EXPECT_EQ(Tooltip::layout("Bits: 4.0", {10, 10, 40, 20}, kW, kH, 1, engine, 4).lines,
              std::vector<std::string>{"Bits: 4.0"});
}

TEST(TooltipDraw, BoxOutlineAndText) {
    const Theme theme;
    for (float scale : {1.0f, 2.0f}) {
        Tooltip t = Tooltip::layout("Low crossover: 240 Hz", {40, 10, 60, 20}, 200, 80, scale);
        auto p = canvas::Pixmap::create(uint32_t(200 * scale), uint32_t(80 * scale));
        canvas::fill(p->as_mut(), canvas::Color::from_rgba8(kBackdrop.r, kBackdrop.g, kBackdrop.b, kBackdrop.a));
        t.draw(p->as_mut(), canvas::Transform::from_scale(scale, scale));
        keep_picture(*p, "tooltip_" + std::to_string(int(scale)));
        const canvas::ColorU8 box = over(theme.colour(Theme::Background), kBackdrop);
        const Rect b = t.box;
        EXPECT_TRUE(near(pixel(*p, b.x + 3, b.y + b.h * 0.5f, scale), box)) << scale << ": the fill left of the text";
        EXPECT_FALSE(near(pixel(*p, b.x + b.w * 0.5f, b.y, scale), box, 6)) << scale << ": the outline";
        EXPECT_EQ(pixel(*p, b.x + b.w * 0.5f, b.y - 2, scale), kBackdrop) << scale;
        EXPECT_GT(count_unlike(*p, {b.x + 6, b.y + 3, b.w - 12, b.h - 6}, box, scale, 60), 20u)
            << scale << ": light text inside";
    }
}

}  // namespace
