#include "ui/paint.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "base/utf8.h"
#include "core/compositor.h"
#include "platform/canvas/draw.h"

namespace {

constexpr uint32_t kOpaqueRed = 0xFF0000FF;  // bytes R, G, B, A = 255, 0, 0, 255

canvas::Pixmap blank(uint32_t w, uint32_t h) { return *canvas::Pixmap::create(w, h); }

uint8_t alpha_at(const canvas::Pixmap& p, uint32_t x, uint32_t y) { return p.pixel(x, y)[3]; }

bool untouched(const canvas::Pixmap& p) {
    for (uint8_t b : p.data()) {
        if (b != 0) return false;
    }
    return true;
}

// ---- place_popup ----

TEST(PlacePopup, Placements) {
    struct Case {
        const char* name;
        Rect anchor;
        float w, h, area_w, area_h;
        Rect want;
    };
    const Case cases[] = {
        {"centred on an anchor in a large area", {100, 100, 40, 20}, 60, 30, 800, 600, {90, 95, 60, 30}},
        {"right side stops 2 px inside", {780, 100, 20, 20}, 60, 30, 800, 600, {738, 95, 60, 30}},
        {"bottom stops 2 px inside", {100, 590, 20, 10}, 60, 30, 800, 600, {80, 568, 60, 30}},
        {"left and top stay 2 px inside", {0, 0, 4, 4}, 60, 30, 800, 600, {2, 2, 60, 30}},
        {"an area narrower than w + 4 pins x at 2", {50, 50, 10, 10}, 60, 30, 62, 600, {2, 40, 60, 30}},
        {"larger than the area: pinned at (2, 2)", {10, 10, 10, 10}, 500, 400, 300, 200, {2, 2, 500, 400}},
        {"a half-pixel centre rounds away from zero", {10, 10, 1, 1}, 0, 0, 800, 600, {11, 11, 0, 0}},
        {"a NaN anchor still lands inside the area",
         {std::numeric_limits<float>::quiet_NaN(), 10, 10, 10}, 60, 30, 800, 600, {2, 2, 60, 30}},
    };
    for (const Case& c : cases) {
        const Rect r = paint::place_popup(c.anchor, c.w, c.h, c.area_w, c.area_h);
        EXPECT_EQ(r.x, c.want.x) << c.name;
        EXPECT_EQ(r.y, c.want.y) << c.name;
        EXPECT_EQ(r.w, c.want.w) << c.name;
        EXPECT_EQ(r.h, c.want.h) << c.name;
    }
}

// ---- fills and outlines ----

TEST(PaintFitText, CutsAfterACharacterWithAnEllipsis) {
    const TextEngine engine = TextEngine::current();
    const auto width = [&](const std::string& s) { return engine.measure(s, TextStyle::ui_size, 1); };
    const std::string text = "Growl 4-bit Deluxe";
    std::string marks = "e";
    for (int i = 0; i < 2000; ++i) marks += "\xCC\x81";  // a combining acute, of no width
    struct Case {
        const char* name;
        std::string text;
        float width;
        std::string want;
    };
    const Case cases[] = {
        {"fits", text, width(text), text},
        {"a little too narrow", text, width(text) - 0.5f, "Growl 4-bit Delu\u2026"},
        {"room for the cut", text, width("Growl 4-bit Delu\u2026"), "Growl 4-bit Delu\u2026"},
        {"the blank at the cut goes", text, width("Growl 4-bit \u2026"), "Growl 4-bit\u2026"},
        {"narrower than the ellipsis: the ellipsis alone", text, width("\u2026") - 0.5f, "\u2026"},
        {"no room at all", text, 0, "\u2026"},
        {"an empty text fits anywhere", "", 0, ""},
        {"two-byte letters", "\u00C5ngstr\u00F6m", width("\u00C5ngstr\u2026"), "\u00C5ngstr\u2026"},
        {"three-byte letters", "\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC", width("\u20AC\u20AC\u20AC\u2026"),
         "\u20AC\u20AC\u20AC\u2026"},
        {"four-byte letters", "\U0001D11E\U0001D11E\U0001D11E\U0001D11E", width("\U0001D11E\U0001D11E\u2026"),
         "\U0001D11E\U0001D11E\u2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(paint::fit_text(engine, c.text, c.width, 1), c.want) << c.name;
    // Only the start that the width can show at the narrowest advance is measured: a text
    // of more characters than that counts as too long, even when they are marks of no width.
    const std::string cut_marks = paint::fit_text(engine, marks, 30, 1);
    EXPECT_LT(cut_marks.size(), marks.size());
    EXPECT_TRUE(cut_marks.ends_with("\u2026")) << cut_marks;
    EXPECT_TRUE(marks.starts_with(cut_marks.substr(0, cut_marks.size() - 3)));

    // Every width, at every scale: a whole text or one cut after a character, never inside one.
    const std::string mixed = "\u00C5 \u20AC\U0001D11E l\u00F6w";
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        for (float w = 0; w < 60; w += 0.25f) {
            const std::string got = paint::fit_text(engine, mixed, w, scale);
            ASSERT_TRUE(utf8::is_valid(got)) << w << " at " << scale;
            const bool whole = got == mixed;
            const std::string head = whole ? got : got.substr(0, got.size() - std::string("\u2026").size());
            ASSERT_TRUE(whole || got.ends_with("\u2026")) << w << " at " << scale << ": " << got;
            ASSERT_TRUE(mixed.starts_with(head)) << w << " at " << scale << ": " << got;
            ASSERT_TRUE(head.empty() || engine.measure(got, TextStyle::ui_size, scale) <= w + 1e-3f)
                << w << " at " << scale << ": " << got;
        }
    }

    EXPECT_EQ(paint::fit_middle(engine, "Replace \u201C", "Rhodes Warm", "\u201D?", width("Replace \u201CRhod\u2026\u201D?"), 1),
              "Replace \u201CRhod\u2026\u201D?");
    const std::string line(1 << 20, 'x');
    EXPECT_LT(paint::fit_text(engine, line, 300, 1).size(), 100u) << "a line of a megabyte";
}

TEST(PaintWrapText, BreaksAtBlanksAndReadsWholeOrSaysItDidNot) {
    const TextEngine engine = TextEngine::current();
    const auto width = [&](const std::string& s) { return engine.measure(s, TextStyle::ui_size, 1); };
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        float width;
        size_t max_lines;
        Lines want;
        bool whole;
    };
    const std::string refusal = "Couldn't import: the file is larger than 32 MiB";
    const Case cases[] = {
        {"one line", refusal, width(refusal), 2, {refusal}, true},
        {"at the last blank that fits", refusal, width("Couldn't import: the file is"), 2,
         {"Couldn't import: the file is", "larger than 32 MiB"}, true},
        {"blanks at a break go", "a   b", width("m"), 2, {"a", "b"}, true},
        {"a number keeps its unit", refusal, width("Couldn't import: the file is larger than 32"), 2,
         {"Couldn't import: the file is larger than", "32 MiB"}, true},
        {"a word wider than a line, after a character", "abcdefgh", width("abcd"), 3, {"abcd", "efgh"}, true},
        {"more than the lines hold: the last one cut", refusal, width("Couldn't import:"), 2,
         {"Couldn't import:", paint::fit_text(engine, "the file is larger than 32 MiB", width("Couldn't import:"), 1)},
         false},
        {"nothing", "", 100, 2, {}, true},
        {"no lines", refusal, 100, 0, {}, false},
    };
    for (const Case& c : cases) {
        const paint::Wrapped got = paint::wrap_text(engine, c.text, c.width, 1, c.max_lines);
        EXPECT_EQ(got.lines, c.want) << c.name;
        EXPECT_EQ(got.whole, c.whole) << c.name;
        for (const std::string& line : got.lines) EXPECT_LE(width(line), c.width + 1e-3f) << c.name << ": " << line;
    }
    const std::string line(1 << 20, 'x');
    const paint::Wrapped huge = paint::wrap_text(engine, line, 300, 1, 2);
    EXPECT_FALSE(huge.whole) << "a line of a megabyte";
    EXPECT_TRUE(huge.lines.back().ends_with("\u2026"));
}

TEST(PaintFillRect, FillsExactlyAndRefusesBadSizes) {
    auto p = blank(20, 20);
    paint::fill_rect(p.as_mut(), {2, 3, 4, 5}, kOpaqueRed, canvas::Transform::identity());
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(alpha_at(p, x, y), inside ? 255 : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(p.pixel(3, 4)[0], 255);
    EXPECT_EQ(p.pixel(3, 4)[1], 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Rect& bad : {Rect{2, 2, -4, 4}, Rect{2, 2, 4, -1}, Rect{nan, 2, 4, 4}, Rect{2, 2, inf, 4}, Rect{2, 2, 0, 4}}) {
        auto q = blank(20, 20);
        paint::fill_rect(q.as_mut(), bad, kOpaqueRed, canvas::Transform::identity());
        paint::fill_round_rect(q.as_mut(), bad, kOpaqueRed, canvas::Transform::identity());
        paint::stroke_round_rect(q.as_mut(), bad, kOpaqueRed, 1, canvas::Transform::identity());
        EXPECT_TRUE(untouched(q));
    }
}

TEST(PaintRoundRect, CornersAreCutWithRadiusThree) {
    auto p = blank(40, 40);
    paint::fill_round_rect(p.as_mut(), {10, 10, 20, 20}, kOpaqueRed, canvas::Transform::identity());
    EXPECT_LT(alpha_at(p, 10, 10), 64) << "the corner pixel lies almost wholly outside the corner";
    EXPECT_EQ(alpha_at(p, 20, 10), 255);
    EXPECT_EQ(alpha_at(p, 10, 20), 255);
    EXPECT_EQ(alpha_at(p, 13, 13), 255);
}

// The one-device-pixel outline: width 1 / scale, inset by half of it.
TEST(PaintStrokeRoundRect, OneDevicePixelOutlineLandsOnWholePixels) {
    for (float scale : {1.0f, 2.0f, 1.5f}) {
        const canvas::Transform ts = canvas::Transform::from_scale(scale, scale);
        const uint32_t side = uint32_t(std::lround(60 * scale));
        auto p = blank(side, side);
        paint::stroke_round_rect(p.as_mut(), {10, 10, 40, 20}, kOpaqueRed, 1 / scale, ts);
        // The middle of the top edge: device row 10 x scale, fully covered, alone.
        const uint32_t mid = uint32_t(std::lround(30 * scale));
        const uint32_t row = uint32_t(std::lround(10 * scale));
        EXPECT_GE(alpha_at(p, mid, row), 254) << scale;
        EXPECT_LE(alpha_at(p, mid, row - 1), 1) << scale;
        EXPECT_LE(alpha_at(p, mid, row + 1), 1) << scale;
        // The left edge likewise, in the middle of its height.
        const uint32_t col = uint32_t(std::lround(10 * scale));
        const uint32_t y = uint32_t(std::lround(20 * scale));
        EXPECT_GE(alpha_at(p, col, y), 254) << scale;
        EXPECT_LE(alpha_at(p, col + 1, y), 1) << scale;
    }
}

TEST(PaintMenuDots, ThreeDotsFourPixelsApart) {
    auto p = blank(30, 10);
    paint::menu_dots(p.as_mut(), 15, 5, kOpaqueRed, canvas::Transform::identity());
    // Circles of radius 1.2 centred on pixel corners cover the four pixels around them.
    for (uint32_t cx : {11u, 15u, 19u}) {
        EXPECT_GT(alpha_at(p, cx, 5), 128) << cx;
        EXPECT_GT(alpha_at(p, cx - 1, 4), 128) << cx;
    }
    // 1.6 px between neighbours: the pixels there are barely touched; beyond the ends, not at all.
    for (uint32_t gap : {13u, 17u}) EXPECT_LT(alpha_at(p, gap, 5), 64) << gap;
    for (uint32_t outside : {8u, 22u}) EXPECT_EQ(alpha_at(p, outside, 5), 0) << outside;
}

// ---- close button ----

class ThemeGuard {
public:
    ThemeGuard() : saved_(Theme::current()) {}
    ~ThemeGuard() { Theme::current() = saved_; }

private:
    Theme saved_;
};

TEST(PaintCloseButton, ColoursFollowTheThreadsThemeAndHover) {
    ThemeGuard guard;
    Theme::current().colours[Theme::Label] = 0xFF00FF00;      // green
    Theme::current().colours[Theme::Text] = 0xFFFF0000;       // blue
    Theme::current().colours[Theme::HoverFill] = 0xFF0000FF;  // red

    auto idle = blank(30, 30);
    paint::close_button(idle.as_mut(), {6, 6, 18, 18}, false, canvas::Transform::identity());
    const uint8_t* centre = idle.pixel(15, 15);
    EXPECT_GE(centre[1], 240) << "the X in the label colour";
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(alpha_at(idle, 7, 20), 0) << "no fill when not hovered";

    auto hot = blank(30, 30);
    paint::close_button(hot.as_mut(), {6, 6, 18, 18}, true, canvas::Transform::identity());
    EXPECT_GE(hot.pixel(15, 15)[2], 240) << "the X in the text colour";
    EXPECT_EQ(hot.pixel(7, 20)[0], 255) << "the hover fill behind it";
    EXPECT_EQ(alpha_at(hot, 7, 20), 255);
}

TEST(PaintCloseButton, TinyRectStillGetsTheMinimumHalfSize) {
    ThemeGuard guard;
    auto p = blank(30, 30);
    // A 4 x 4 rect centred on (12, 12): the X spans 9.5 .. 14.5, past the rect.
    paint::close_button(p.as_mut(), {10, 10, 4, 4}, false, canvas::Transform::identity());
    EXPECT_GT(alpha_at(p, 9, 9), 0);
    EXPECT_GT(alpha_at(p, 14, 9), 0);
    EXPECT_GT(alpha_at(p, 9, 14), 0);
    EXPECT_EQ(alpha_at(p, 7, 7), 0);
    EXPECT_LT(alpha_at(p, 12, 9), 8) << "between the arms";
}

// A NaN width takes the height, so the button is drawn square.
TEST(PaintCloseButton, ANaNWidthTakesTheHeight) {
    ThemeGuard guard;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool hovered : {false, true}) {
        auto square = blank(40, 40);
        auto with_nan = blank(40, 40);
        paint::close_button(square.as_mut(), {6, 6, 18, 18}, hovered, canvas::Transform::identity());
        paint::close_button(with_nan.as_mut(), {6, 6, nan, 18}, hovered, canvas::Transform::identity());
        EXPECT_FALSE(untouched(with_nan)) << hovered;
        EXPECT_TRUE(std::equal(square.data().begin(), square.data().end(), with_nan.data().begin())) << hovered;
    }
}

// ---- with_theme ----

// Records the text colour of the thread's theme at each draw; may fail on demand.
class ThemeProbe final : public Widget {
public:
    explicit ThemeProbe(std::vector<uint32_t>& seen, bool fail) : seen_(seen), fail_(fail) {}
    void draw(canvas::PixmapMut, const Rect&, const canvas::Transform&, const ControlState&) override {
        seen_.push_back(Theme::current().colour(Theme::Text));
        if (fail_) fault("probe fails");
    }

private:
    std::vector<uint32_t>& seen_;
    bool fail_;
};

class GreyFaceplate final : public FaceplateProvider {
public:
    GreyFaceplate() : raster_(blank(16, 16)) {}
    canvas::PixmapRef faceplate(float) override { return raster_.as_ref(); }

private:
    canvas::Pixmap raster_;
};

struct OneControl {
    ControlDef control{{2, 2, 8, 8}, "probe", nullptr, ControlKind::Knob, 0, std::nullopt};
    ImageAsset face{ImageAsset::Embedded, {}, 16, 16};
    Layout layout{{&control, 1}, {}, 16, 16, face};
};

TEST(PaintWithTheme, ThePassSeesTheGivenThemeAndTheThreadGetsItsOwnBack) {
    ThemeGuard guard;
    Theme::current().colours[Theme::Text] = 0x11223344;
    const Theme before = Theme::current();

    OneControl one;
    std::vector<uint32_t> seen;
    std::vector<std::unique_ptr<Widget>> widgets;
    widgets.push_back(std::make_unique<ThemeProbe>(seen, false));
    Compositor compositor(one.layout, std::move(widgets));
    GreyFaceplate face;
    auto target = blank(16, 16);
    const ControlState states[1] = {};

    Theme pass;
    pass.colours[Theme::Text] = 0xAABBCCDD;
    const auto rects = paint::with_theme(pass, compositor, target.as_mut(), face, states);
    ASSERT_EQ(rects.size(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 0xAABBCCDDu);
    EXPECT_EQ(Theme::current(), before);
}

TEST(PaintWithTheme, ColoursComeBackWhenThePassUnwinds) {
    ThemeGuard guard;
    Theme::current().colours[Theme::Accent] = 0x01020304;
    const Theme before = Theme::current();

    OneControl one;
    std::vector<uint32_t> seen;
    std::vector<std::unique_ptr<Widget>> widgets;
    widgets.push_back(std::make_unique<ThemeProbe>(seen, true));
    Compositor compositor(one.layout, std::move(widgets));
    GreyFaceplate face;
    auto target = blank(16, 16);
    const ControlState states[1] = {};

    Theme pass;
    pass.colours[Theme::Accent] = 0xFFFFFFFF;
    EXPECT_THROW(paint::with_theme(pass, compositor, target.as_mut(), face, states), Fault);
    EXPECT_EQ(Theme::current(), before);
}

// ---- visible_start ----

// A text cut to its visible start draws exactly what the whole text draws in the clip,
// for the narrowest characters the font has, a pen that starts left of the clip, marks of
// no width and a zoomed canvas; and a line of a megabyte is cut to a few hundred characters.
TEST(PaintVisibleStart, TextsCutToTheirClipDrawTheSamePixels) {
    const TextEngine engine = TextEngine::current();
    std::string hyphens, marks;
    for (int i = 0; i < 400; ++i) hyphens += "\xC2\xAD-";  // soft hyphens (0.21 em) and hyphens
    for (int i = 0; i < 200; ++i) marks += "e\xCC\x81";     // e and a combining acute
    struct Case {
        const char* name;
        std::string text;
        float x;
        float scale;
    };
    const Case cases[] = {
        {"narrowest characters", hyphens, 12, 1},
        {"letters", std::string(1000, 'l') + std::string(1000, 'W'), 12, 1},
        {"a pen left of the clip", std::string(2000, 'i'), -300, 1},
        {"combining marks", marks, 12, 1},
        {"zoomed", hyphens, 12, 2.5f},
        {"short", "Saved", 12, 1},
    };
    const Rect rect{10, 4, 330, 20};
    for (const Case& c : cases) {
        const canvas::Transform ts = canvas::Transform::from_scale(c.scale, c.scale);
        const auto w = uint32_t(std::ceil(360 * c.scale)), h = uint32_t(std::ceil(28 * c.scale));
        auto cut = blank(w, h), whole = blank(w, h);
        const TextClip clip{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
        const float baseline = rect.y + 16;
        engine.draw(cut.as_mut(), paint::visible_start(c.text, c.x, clip.right), c.x, baseline,
                    paint::text_style(engine, kOpaqueRed), ts, clip);
        engine.draw(whole.as_mut(), c.text, c.x, baseline, paint::text_style(engine, kOpaqueRed), ts, clip);
        EXPECT_FALSE(untouched(whole)) << c.name;
        EXPECT_TRUE(std::equal(cut.data().begin(), cut.data().end(), whole.data().begin())) << c.name;
    }
    const std::string line(1 << 20, 'x');
    EXPECT_LT(paint::visible_start(line, 10, 340).size(), 400u);
    EXPECT_EQ(paint::visible_start(line, 10, std::numeric_limits<float>::quiet_NaN()).size(), line.size());
}

}  // namespace
