/*
 * Tests the dropdown box painter and the value popup that lists a parameter's choices. box_picture
 * renders a Dropdown onto a fixed backdrop, so the painter tests compare the pixels of two boxes
 * rather than stored images. The popup tests build a List with dropdown::value_popup over a
 * World's state and check its geometry and selection. They then drive the list with events and
 * check the model's value, the messages sent and the undo history. Most tests run a table of named
 * cases in a loop and stream each name into its failures.
 */
#include "ui/dropdown.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "tests/ui/widget_support.h"
#include "ui/editor.h"

namespace {

using namespace widgettest;

// The default box sits inside the 140x40 picture with a 10 px margin on the left and top, so the
// border and chevron lie wholly inside the pixmap.
constexpr Rect kBox{10, 10, 100, 20};

// The picture's size scales with the transform, so at scale 2 it is 280x80 and the scaled box
// still fits. The pixmap is filled with the shared backdrop first, so translucent theme colours
// composite over a known colour.
canvas::Pixmap box_picture(Dropdown& d, const ControlState& s, const Rect& rect = kBox, float scale = 1) {
    // lround keeps a fractional scale's size whole, and create's result is dereferenced here and
    // moved out at the return.
    auto p = canvas::Pixmap::create(uint32_t(std::lround(140 * scale)), uint32_t(std::lround(40 * scale)));
    canvas::fill(p->as_mut(), canvas::Color::from_rgba8(kBackdrop.r, kBackdrop.g, kBackdrop.b, kBackdrop.a));
    d.draw(p->as_mut(), rect, canvas::Transform::from_scale(scale, scale), s);
    return std::move(*p);
}

// Copies the views into owned strings so they compare directly with what choice_labels returns.
std::vector<std::string> labels_of(std::initializer_list<std::string_view> l) { return {l.begin(), l.end()}; }

// ---- the painter ----

TEST(DropdownLabels, FromTheParameterKind) {
    // Labels depend on the parameter's kind: choice and two-state parameters list names, while a
    // continuous one such as kLevel gives none, as the next lines check.
    EXPECT_EQ(dropdown::choice_labels(kSpecs[kWave]), labels_of({"Sine", "Square", "Saw", "Noise"}));
    EXPECT_EQ(dropdown::choice_labels(kSpecs[kStereoMode]), labels_of({"Mono", "Stereo"}));
    EXPECT_EQ(dropdown::choice_labels(kSpecs[kBypass]), labels_of({"Off", "On"}));
    EXPECT_TRUE(dropdown::choice_labels(kSpecs[kLevel]).empty());
}

// The box shows label i exactly as a box whose only label is that one, at value 0.
TEST(DropdownDraw, ShowsTheCurrentChoicesLabel) {
    // NaN is a case of its own because the box must map it to the first label rather than to an
    // index taken from an unordered float.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value;
        uint16_t steps;
        std::vector<std::string> shown;  // empty: no text at all
    };
    // The first case holds value 2/3 on 4 steps, which the case name maps to the third label, Saw.
    // A value above 1 clamps to the last label, and steps 0 falls back to the first. With 8 steps
    // and only 4 labels, value 1 points past the list, so the box must show no text.
    const Case cases[] = {
        {"value 2 of 0..3 shows the third label", 2.0f / 3.0f, 4, {"Saw"}},
        {"the last", 1, 4, {"Noise"}},
        {"steps 0 shows the first", 0.7f, 0, {"Sine"}},
        {"a value past 1 is clamped", 3, 4, {"Noise"}},
        {"NaN reads as 0", nan, 4, {"Sine"}},
        {"more steps than labels: no text past the labels", 1, 8, {}},
    };
    // One box with the wave labels is drawn in every state. Each result is compared with a
    // reference box whose only label is the expected one, drawn at value 0 with one step; an empty
    // `shown` makes the reference draw no text at all.
    Dropdown d(dropdown::choice_labels(kSpecs[kWave]));
    for (const Case& c : cases) {
        Dropdown reference(c.shown);
        const canvas::Pixmap got = box_picture(d, {.value = c.value, .steps = c.steps});
        const canvas::Pixmap want = box_picture(reference, {.value = 0, .steps = 1});
        EXPECT_TRUE(same_pixels(got, want)) << c.name;
    }
    Dropdown empty({});
    // Without this check every comparison above could pass if no box drew text; the default state
    // must differ from a label-less box.
    EXPECT_FALSE(same_pixels(box_picture(d, {}), box_picture(empty, {}))) << "a label is drawn at all";
    EXPECT_FALSE(d.draws_inactive_itself());
}

TEST(DropdownDraw, ALongLabelEndsInAnEllipsisBeforeTheChevron) {
    // Both rects are taller than 16, so the chevron's width min(h, 16) is 16 for each, and stop is
    // 10 + 100 - 16 = 94 in both cases.
    for (const Rect& rect : {kBox, Rect{10, 5, 100, 30}}) {
        Dropdown long_label({"An overly long label that runs past the box"});
        Dropdown none({});
        const canvas::Pixmap with = box_picture(long_label, {}, rect);
        const canvas::Pixmap without = box_picture(none, {}, rect);
        keep_picture(with, "dropdown_long");
        const float stop = rect.x + rect.w - std::fmin(rect.h, 16.0f);
        for (uint32_t y = 0; y < with.height(); ++y) {
            // Every column from the stop to the picture's right edge must match the label-less
            // box, so no glyph or ellipsis pixel reaches into the chevron area.
            for (uint32_t x = uint32_t(stop); x < with.width(); ++x)
                ASSERT_EQ(drawtest::px(with, x, y), drawtest::px(without, x, y)) << x << "," << y;
        }
        // Text does reach the stop, less the room a next letter would need.
        size_t differ = 0;
        for (uint32_t y = 0; y < with.height(); ++y) {
            // Columns 84 to 93 must differ somewhere. This proves the cut text runs up close to
            // the stop rather than ending far short of it.
            for (uint32_t x = uint32_t(stop) - 10; x < uint32_t(stop); ++x)
                differ += drawtest::px(with, x, y) != drawtest::px(without, x, y);
        }
        EXPECT_GT(differ, 0u);
        // At each scale the helper gets a drawer that builds a fresh single-label box at the same
        // rect and scale, so any candidate text can be rendered exactly as the long label was.
        for (const float scale : {1.0f, 2.0f}) {
            const auto draw = [&](const std::string& label) {
                Dropdown d({label});
                return box_picture(d, {}, rect, scale);
            };
            EXPECT_TRUE(shows_cut_with_ellipsis(draw, long_label.labels[0])) << scale;
        }
    }
}

TEST(DropdownDraw, BoxColoursComeFromTheTheme) {
    const Theme theme;
    Dropdown d({});
    // Both pictures are taken at scale 2, and pixel is given the same scale to read the point (40,
    // 20) in box coordinates.
    const canvas::Pixmap idle = box_picture(d, {}, kBox, 2);
    const canvas::Pixmap hot = box_picture(d, {.hovered = true}, kBox, 2);
    keep_picture(hot, "dropdown_hot");
    // The hovered fill is colour 5 over colour 0, with colour 0's (opaque) alpha.
    const uint32_t c0 = theme.colour(Theme::Background), c5 = theme.colour(Theme::HoverFill);
    // The idle fill is the background colour composited over the backdrop. The hovered fill is the
    // hover colour composited over that result, and a tolerance of 1 absorbs rounding.
    const canvas::ColorU8 fill = over(c0, kBackdrop);
    const canvas::ColorU8 hot_fill = over(c5, fill);
    EXPECT_TRUE(near(pixel(idle, 40, 20, 2), fill, 1)) << text(pixel(idle, 40, 20, 2));
    EXPECT_TRUE(near(pixel(hot, 40, 20, 2), hot_fill, 1)) << text(pixel(hot, 40, 20, 2));
    // The point (40, 10) lies on the box's top edge, so with a tolerance of 6 it must not read as
    // the fill, which shows a distinct border is painted there.
    EXPECT_FALSE(near(pixel(idle, 40, 10, 2), fill, 6)) << "the border";
}

// ---- the value popup ----

TEST(ValuePopup, PlacementSizeAndSelection) {
    struct Case {
        const char* name;
        uint16_t control;
        uint32_t param;
        float value;
        // Only x, y and h are checked here, because the popup's width depends on measured text and
        // is covered by the Widths test.
        float x, y, h;  // the popup's rect; the width is checked separately
        std::optional<size_t> selected;
        float scroll;
    };
    // The heights fit 18 px rows plus 6: 3 rows give 60, 12 rows give 222 and 1 row gives 24. With
    // a 216 px view, row 9 spans 162 to 180, and centring its middle (171) gives a scroll of 171 -
    // 108 = 63. Row 19 would need more than the maximum scroll, 20 * 18 - 216 = 144, so it is
    // clamped to 144.
    const Case cases[] = {
        {"3 choices near the top open below, 60 high", kTop, kSmall, 0, 20, 32, 60, 0, 0},
        {"30 choices show 12 rows, 222 high", kTop, kVeryMany, 0, 20, 32, 222, 0, 0},
        {"near the bottom: above, ending 2 px above the control", kBottom, kVeryMany, 0, 20, 16, 222, 0, 0},
        {"enough rows below for min(count, 4): below", kHigh, kSmall, 1, 20, 222, 60, 1, 0},
        {"too few rows below, more space above: above", kHigh, kVeryMany, 0, 20, 12, 186, 0, 0},
        {"choice 9 of 20 is selected and centred", kTop, kMany, 9, 20, 32, 222, 9, 63},
        {"choice 19 of 20: scrolled to the end", kTop, kMany, 19, 20, 32, 222, 19, 144},
        {"a two-state parameter lists its labels", kTop, kStereoMode, 1, 20, 32, 42, 1, 0},
        {"a continuous parameter: one empty row, nothing selected", kTop, kLevel, 0.5f, 20, 32, 24, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        World w;
        // The value is set through a host edit before the popup is built, so the selection is read
        // from the model as it stands when the popup opens.
        w.state.model.edit(EditSource::Host).set_value(c.param, c.value);
        const List l = dropdown::value_popup(w.state, c.control, c.param, 1);
        EXPECT_EQ(l.rect.x, c.x) << c.name;
        EXPECT_EQ(l.rect.y, c.y) << c.name;
        EXPECT_EQ(l.rect.h, c.h) << c.name;
        EXPECT_EQ(l.selected, c.selected) << c.name;
        EXPECT_FLOAT_EQ(l.scroll, c.scroll) << c.name;
        EXPECT_EQ(l.items, dropdown::choice_labels(kSpecs[c.param])) << c.name;
        // A fresh popup has no hovered or pressed row, no per-row styles and no custom row
        // painter; only the items come from the parameter's labels.
        EXPECT_EQ(l.hovered, std::nullopt) << c.name;
        EXPECT_EQ(l.pressed, std::nullopt) << c.name;
        EXPECT_TRUE(l.row_styles.empty()) << c.name;
        EXPECT_FALSE(l.row_painter) << c.name;
    }
}

TEST(ValuePopup, Widths) {
    World w;
    const TextEngine text = TextEngine::current();
    struct Case {
        const char* name;
        uint16_t control;
        uint32_t param;
        float scale;
        float want_w;
        float want_x;
    };
    // The expected width when Square is the widest wave label is 16 plus its measured width at
    // size 11 and the given scale, plus 10.
    const float square = 16 + text.measure("Square", 11, 1) + 10;
    const float square2 = 16 + text.measure("Square", 11, 2) + 10;
    // Right-hand cases end 2 px inside a 400 px area, so x = 398 - w. A full-width control is
    // clamped to 400 - 4 = 396 wide at x 2.
    const Case cases[] = {
        {"a control wider than its labels gives its width", kWide, kWave, 1, 300, 20},
        {"no labels: at least 26, here the control's 80", kTop, kLevel, 1, 80, 20},
        {"labels wider than the control; kept 2 px inside the right edge", kRight, kWave, 1, square, 398 - square},
        {"measured at the given scale", kRight, kWave, 2, square2, 398 - square2},
        {"never wider than the area less 4, and 2 px in from the left", kFull, kWave, 1, 396, 2},
    };
    // The right-hand cases only test the wider-than-control branch if the labels really exceed
    // that control's width.
    ASSERT_GT(square, 40) << "the labels must be wider than the right-hand control";
    for (const Case& c : cases) {
        const List l = dropdown::value_popup(w.state, c.control, c.param, c.scale);
        EXPECT_FLOAT_EQ(l.rect.w, c.want_w) << c.name;
        EXPECT_FLOAT_EQ(l.rect.x, c.want_x) << c.name;
    }
}

TEST(ValuePopup, AChosenRowSetsTheParameterAsOneGestureAndCloses) {
    World w;
    List l = dropdown::value_popup(w.state, kTop, kWave, 1);
    // This is the middle of row 2: the view's top, plus two 18 px rows, plus half a row.
    const float y = l.view_top() + 18 * 2 + 9;
    l.on_event(press(40, y), w.state);
    EXPECT_EQ(kind_of(l.on_event(release(40, y), w.state)), Answer::Close);
    EXPECT_EQ(w.state.model.value(kWave), 2);
    // The press and release produce a single begin/value/end gesture. Afterwards the gesture is
    // idle again and exactly one undo step is recorded.
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"begin 0", "value 0 2", "end 0"}));
    EXPECT_TRUE(w.state.model.gesture(kWave).is_idle()) << "the gesture is closed";
    EXPECT_EQ(w.state.model.history().undo_count(), 1u) << "one undo step";

    // Enter on the selection: the same road.
    List again = dropdown::value_popup(w.state, kTop, kWave, 1);
    // The reopened popup selects the value just set, so ArrowDown moves to choice 3 and Enter
    // commits it along the same path as a click.
    EXPECT_EQ(again.selected, 2u);
    again.on_event(key(KeyCode::ArrowDown), w.state);
    EXPECT_EQ(kind_of(again.on_event(key(KeyCode::Enter), w.state)), Answer::Close);
    EXPECT_EQ(w.state.model.value(kWave), 3);
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"begin 0", "value 0 3", "end 0"}));
}

TEST(ValuePopup, OnChoiceOfTheCurrentValueSendsNoValue) {
    World w;
    EXPECT_EQ(kind_of(dropdown::on_choice(kWave, 0, w.state)), Answer::Close);
    EXPECT_EQ(w.state.model.value(kWave), 0);
    // rfind with position 0 acts as a starts-with test, so no message beginning with "value" may
    // be sent when the chosen index equals the current value.
    for (const std::string& m : w.sent()) EXPECT_NE(m.rfind("value", 0), 0u) << m;
}

TEST(ValuePopup, BadIndicesAreFaults) {
    World w;
    // 99 is out of range both as a control index and as a parameter index, and each must raise a
    // Fault rather than build a list.
    EXPECT_THROW((void)dropdown::value_popup(w.state, 99, kWave, 1), Fault);
    EXPECT_THROW((void)dropdown::value_popup(w.state, kTop, 99, 1), Fault);
}

TEST(ValuePopup, Picture) {
    World w;
    w.state.model.edit(EditSource::Host).set_value(kMany, 9);
    List l = dropdown::value_popup(w.state, kTop, kMany, 2);
    // Row 11 is hovered so the picture also shows a hover highlight next to the selected row.
    l.hovered = 11;
    const canvas::Pixmap p = picture(l, 120, 260, 2);
    keep_picture(p, "value_popup");
    const Theme theme;
    // Row 9 sits in the middle of the view: rows start at 35, scrolled by 63.
    const float row9 = 35 + 18 * 9 - 63;
    EXPECT_TRUE(near(pixel(p, 23, row9 + 9, 2), over(theme.colour(Theme::Accent), over(theme.colour(0), kBackdrop)), 3));
}

}  // namespace
