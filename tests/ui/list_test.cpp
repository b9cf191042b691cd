#include "ui/list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/widget_support.h"
#include "ui/editor.h"

namespace {

using namespace widgettest;

std::vector<std::string> rows(size_t n) {
    std::vector<std::string> v;
    for (size_t i = 0; i < n; ++i) v.push_back("Row " + std::to_string(i));
    return v;
}

// A list that records the rows it activates and answers Close.
struct Recorded {
    std::vector<size_t> activated;
    List list;
    Recorded(const Rect& r, size_t n)
        : list(r, rows(n), [this](size_t row, EditorState&) {
              activated.push_back(row);
              return OverlayResponse{OverlayResponse::Close{}};
          }) {}
};

constexpr Rect kShort{10, 10, 120, 200};  // 5 rows fit with room to spare
constexpr Rect kTall{10, 10, 120, 100};   // 100 rows overflow; vh = 94

// y of the middle of row i at the current scroll
float row_y(const List& l, size_t i) { return l.view_top() + 18 * float(i) - l.scroll + 9; }

// ---- geometry ----

TEST(ListGeometry, ScrollBarAndThumb) {
    World w;
    struct Case {
        const char* name;
        Rect rect;
        size_t n;
        float scroll;
        bool bar;
        float overflow, thumb_length, thumb_top, thumb_bottom, row_width;
    };
    const Case cases[] = {
        {"5 rows in 200: no scroll bar", kShort, 5, 0, false, 90 - 194, 190, 0, 0, 118},
        {"100 rows in 100, at the top", kTall, 100, 0, true, 1706, 16, 15, 31, 110},
        {"100 rows in 100, at the end: the thumb ends at y + 95", kTall, 100, 1706, true, 1706, 16, 89, 105, 110},
        {"100 rows, halfway", kTall, 100, 853, true, 1706, 16, 52, 68, 110},
        {"6 rows in 100: a long thumb", kTall, 6, 0, true, 108 - 94, 90 * 94 / 108.0f, 15, 93, 110},
    };
    for (const Case& c : cases) {
        List l(c.rect, rows(c.n), {});
        l.scroll = c.scroll;
        EXPECT_EQ(l.has_scroll_bar(), c.bar) << c.name;
        EXPECT_FLOAT_EQ(l.overflow(), c.overflow) << c.name;
        EXPECT_FLOAT_EQ(l.row_width(), c.row_width) << c.name;
        if (!c.bar) continue;
        EXPECT_FLOAT_EQ(l.thumb_length(), c.thumb_length) << c.name;
        EXPECT_EQ(l.thumb_top(), c.thumb_top) << c.name;
        EXPECT_EQ(l.thumb_bottom(), c.thumb_bottom) << c.name;
    }
}

TEST(ListGeometry, RowsUnderThePointerCursorAndOpaqueRect) {
    List l(kTall, rows(100), {});
    l.scroll = 10;
    struct Case {
        const char* name;
        float x, y;
        std::optional<size_t> row;
    };
    const Case cases[] = {
        {"first visible row", 20, 13, 0},
        {"scrolled: y 13 + 8 is row 1", 20, 21, 1},
        {"above the view (the 3 px inset)", 20, 12.5f, std::nullopt},
        {"below the view", 20, 107, std::nullopt},
        {"left inset", 10.5f, 50, std::nullopt},
        {"in the scroll-bar zone", 121, 50, std::nullopt},
        {"just left of the zone", 120.9f, 50, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l.row_at(c.x, c.y), c.row) << c.name;
        EXPECT_EQ(l.cursor_at(c.x, c.y), c.row ? CursorKind::Hand : CursorKind::Arrow) << c.name;
    }
    List few(kShort, rows(5), {});
    EXPECT_EQ(few.row_at(20, 13 + 18 * 5), std::nullopt) << "below the last row";
    EXPECT_EQ(few.row_at(125, 20), 0u) << "no scroll bar: the zone is a row";
    EXPECT_EQ(text(few.opaque_rect()), "(13, 13, 114, 194)");
    EXPECT_EQ(text(List({0, 0, 6, 100}, {}, {}).opaque_rect()), "none");
    EXPECT_EQ(text(List({0, 0, 7, 7}, {}, {}).opaque_rect()), "(3, 3, 1, 1)");
}

// ---- pointer ----

TEST(ListPointer, AClickIsPressAndReleaseOnOneRow) {
    World w;
    Recorded r(kShort, 5);
    List& l = r.list;
    EXPECT_EQ(kind_of(l.on_event(press(20, row_y(l, 3)), w.state)), Answer::Redraw);
    EXPECT_EQ(l.selected, 3u);
    EXPECT_EQ(l.pressed, 3u);
    EXPECT_EQ(kind_of(l.on_event(release(20, row_y(l, 4)), w.state)), Answer::None);
    EXPECT_TRUE(r.activated.empty()) << "released on another row";
    EXPECT_EQ(l.selected, 3u);
    EXPECT_EQ(l.pressed, std::nullopt);

    l.on_event(press(20, row_y(l, 3)), w.state);
    EXPECT_EQ(kind_of(l.on_event(release(20, row_y(l, 3)), w.state)), Answer::Close) << "the callback's answer";
    EXPECT_EQ(r.activated, std::vector<size_t>{3});

    EXPECT_EQ(kind_of(l.on_event(release(20, row_y(l, 3)), w.state)), Answer::None) << "a release without a press";
    EXPECT_EQ(kind_of(l.on_event(press(20, row_y(l, 6)), w.state)), Answer::None) << "below the rows";
    EXPECT_EQ(l.pressed, std::nullopt);
    EXPECT_EQ(l.selected, 3u);
    EXPECT_EQ(r.activated.size(), 1u);
}

TEST(ListPointer, TrackPressesPageAndNeverSelect) {
    World w;
    struct Case {
        const char* name;
        float scroll;
        float y;
        float want;
    };
    // vh - 18 = 76 per page; the thumb runs 16 px in y 15 .. 105.
    const Case cases[] = {
        {"below the thumb pages down", 0, 80, 76},
        {"above the thumb pages up", 800, 20, 724},
        {"up past the start clamps at 0", 50, 14, 0},
        {"down past the end clamps at the overflow", 1700, 106, 1706},
    };
    for (const Case& c : cases) {
        Recorded r(kTall, 100);
        r.list.scroll = c.scroll;
        EXPECT_EQ(kind_of(r.list.on_event(press(126, c.y), w.state)), Answer::Redraw) << c.name;
        EXPECT_FLOAT_EQ(r.list.scroll, c.want) << c.name;
        EXPECT_EQ(r.list.selected, std::nullopt) << c.name;
        EXPECT_EQ(r.list.pressed, std::nullopt) << c.name;
        EXPECT_EQ(kind_of(r.list.on_event(release(126, c.y), w.state)), Answer::None) << c.name;
        EXPECT_TRUE(r.activated.empty()) << c.name;
    }
}

TEST(ListPointer, ThumbDragFollowsThePointer) {
    World w;
    Recorded r(kTall, 100);
    List& l = r.list;
    EXPECT_EQ(kind_of(l.on_event(press(125, 20), w.state)), Answer::Redraw);
    EXPECT_TRUE(l.dragging);
    // The thumb travels 90 - 16 = 74 px for 1706 px of scroll.
    EXPECT_EQ(kind_of(l.on_event(move(125, 20 + 37), w.state)), Answer::Redraw);
    EXPECT_FLOAT_EQ(l.scroll, 853);
    l.on_event(move(300, 20 + 500), w.state);
    EXPECT_FLOAT_EQ(l.scroll, 1706) << "clamped at the end";
    l.on_event(move(125, -400), w.state);
    EXPECT_FLOAT_EQ(l.scroll, 0) << "and at the start";
    EXPECT_EQ(kind_of(l.on_event(release(125, 20), w.state)), Answer::Redraw);
    EXPECT_FALSE(l.dragging);
    EXPECT_TRUE(r.activated.empty());
    EXPECT_EQ(l.selected, std::nullopt);
}

// The window lost the capture mid-press: the thumb lets go where it was, and the release
// that may still come is no click.
TEST(ListPointer, ACaptureLossEndsTheThumbDragAndThePress) {
    World w;
    Recorded r(kTall, 100);
    List& l = r.list;
    const InputEvent lost{InputEvent::CaptureLost{}};
    l.on_event(press(125, 20), w.state);
    l.on_event(move(125, 20 + 37), w.state);
    ASSERT_FLOAT_EQ(l.scroll, 853);
    EXPECT_EQ(kind_of(l.on_event(lost, w.state)), Answer::Redraw);
    EXPECT_FALSE(l.dragging);
    l.on_event(move(125, 20 + 74), w.state);
    EXPECT_FLOAT_EQ(l.scroll, 853);

    l.on_event(press(20, row_y(l, 49)), w.state);  // a row in view at this scroll
    EXPECT_EQ(kind_of(l.on_event(lost, w.state)), Answer::None);
    EXPECT_EQ(l.pressed, std::nullopt);
    EXPECT_EQ(kind_of(l.on_event(release(20, row_y(l, 49)), w.state)), Answer::None);
    EXPECT_TRUE(r.activated.empty());
    EXPECT_EQ(l.selected, 49u) << "the press still selected it";
}

TEST(ListPointer, ADragSurvivesTheItemsShrinkingUnderIt) {
    World w;
    List l(kTall, rows(100), {});
    l.on_event(press(125, 20), w.state);
    l.items.resize(2);
    EXPECT_EQ(kind_of(l.on_event(move(125, 60), w.state)), Answer::Redraw);
    EXPECT_FALSE(l.dragging);
    EXPECT_EQ(l.scroll, 0);
}

TEST(ListPointer, HoverDamagesTheOldThenTheNewRow) {
    World w;
    List l(kTall, rows(100), {});
    l.scroll = 9;  // row 0 shows its lower half
    struct Step {
        const char* name;
        float x, y;
        Answer answer;
        std::string damage;
        std::optional<size_t> hovered;
    };
    const Step steps[] = {
        {"onto row 2", 20, 13 + 36 - 9 + 1, Answer::Damage, "(11, 40, 118, 18)", 2},
        {"within row 2", 60, 13 + 36 - 9 + 17, Answer::None, "", 2},
        {"row 2 to row 3", 20, 13 + 54 - 9 + 1, Answer::Damage, "(11, 40, 118, 18) (11, 58, 118, 18)", 3},
        {"row 3 to the half-visible row 0: cut at the view", 20, 14, Answer::Damage,
         "(11, 58, 118, 18) (11, 13, 118, 9)", 0},
        {"into the scroll bar: only the old row", 125, 14, Answer::Damage, "(11, 13, 118, 9)", std::nullopt},
        {"outside, nothing hovered: None", 300, 300, Answer::None, "", std::nullopt},
    };
    for (const Step& s : steps) {
        const OverlayResponse r = l.on_event(move(s.x, s.y), w.state);
        EXPECT_EQ(kind_of(r), s.answer) << s.name;
        EXPECT_EQ(text(damage_of(r)), s.damage) << s.name;
        EXPECT_EQ(l.hovered, s.hovered) << s.name;
    }
    l.hovered = 50;  // far out of view: no visible part, so no damage
    EXPECT_EQ(kind_of(l.on_event(move(300, 300), w.state)), Answer::None);
    EXPECT_EQ(l.hovered, std::nullopt);
}

TEST(ListWheel, ScrollsByRowsWithinTheOverflow) {
    World w;
    struct Case {
        const char* name;
        Rect rect;
        size_t n;
        float scroll, dy;
        float want;
        Answer answer;
    };
    const Case cases[] = {
        {"a list without overflow does nothing", kShort, 5, 0, -3, 0, Answer::None},
        {"down three lines", kTall, 100, 0, -3, 54, Answer::Redraw},
        {"up one line", kTall, 100, 54, 1, 36, Answer::Redraw},
        {"up at the top: unchanged", kTall, 100, 0, 2, 0, Answer::None},
        {"down past the end clamps", kTall, 100, 1700, -1, 1706, Answer::Redraw},
        {"a fractional line", kTall, 100, 0, -0.5f, 9, Answer::Redraw},
    };
    for (const Case& c : cases) {
        List l(c.rect, rows(c.n), {});
        l.scroll = c.scroll;
        EXPECT_EQ(kind_of(l.on_event(wheel(c.dy), w.state)), c.answer) << c.name;
        EXPECT_FLOAT_EQ(l.scroll, c.want) << c.name;
    }
}

// ---- keys ----

TEST(ListKeys, SelectionMovesAndScrollsIntoView) {
    struct Case {
        const char* name;
        size_t n;
        std::optional<size_t> selected;
        float scroll;
        KeyCode key;
        std::optional<size_t> want;
        float want_scroll;
        Answer answer;
    };
    // kTall: vh 94, a page of 5 rows.
    const Case cases[] = {
        {"down from nothing selects row 0", 100, std::nullopt, 0, KeyCode::ArrowDown, 0, 0, Answer::Redraw},
        {"up from nothing selects row 0", 100, std::nullopt, 0, KeyCode::ArrowUp, 0, 0, Answer::Redraw},
        {"page up from nothing selects row 0", 100, std::nullopt, 0, KeyCode::PageUp, 0, 0, Answer::Redraw},
        {"page down from nothing selects row 0", 100, std::nullopt, 0, KeyCode::PageDown, 0, 0, Answer::Redraw},
        {"down on the last row keeps it", 5, 4, 0, KeyCode::ArrowDown, 4, 0, Answer::Redraw},
        {"up on row 0 keeps it", 5, 0, 0, KeyCode::ArrowUp, 0, 0, Answer::Redraw},
        {"down past the view scrolls the row in at the bottom", 100, 4, 0, KeyCode::ArrowDown, 5, 14, Answer::Redraw},
        {"up above the view scrolls it in at the top", 100, 10, 200, KeyCode::ArrowUp, 9, 162, Answer::Redraw},
        {"page down moves 5 rows", 100, 10, 180, KeyCode::PageDown, 15, 194, Answer::Redraw},
        {"page up stops at 0", 100, 3, 0, KeyCode::PageUp, 0, 0, Answer::Redraw},
        {"page down stops at the last row", 100, 97, 1706, KeyCode::PageDown, 99, 1706, Answer::Redraw},
        {"Home", 100, 50, 900, KeyCode::Home, 0, 0, Answer::Redraw},
        {"End scrolls to the end", 100, 3, 0, KeyCode::End, 99, 1706, Answer::Redraw},
        {"a character answers None", 100, 3, 0, KeyCode(U'a'), 3, 0, Answer::None},
        {"Tab answers None", 100, 3, 0, KeyCode::Tab, 3, 0, Answer::None},
        {"Enter without a selection answers None", 100, std::nullopt, 0, KeyCode::Enter, std::nullopt, 0, Answer::None},
        {"keys on an empty list answer None", 0, std::nullopt, 0, KeyCode::ArrowDown, std::nullopt, 0, Answer::None},
        {"End on an empty list answers None", 0, std::nullopt, 0, KeyCode::End, std::nullopt, 0, Answer::None},
    };
    for (const Case& c : cases) {
        World w;
        Recorded r(kTall, c.n);
        r.list.selected = c.selected;
        r.list.scroll = c.scroll;
        EXPECT_EQ(kind_of(r.list.on_event(key(c.key), w.state)), c.answer) << c.name;
        EXPECT_EQ(r.list.selected, c.want) << c.name;
        EXPECT_FLOAT_EQ(r.list.scroll, c.want_scroll) << c.name;
        EXPECT_TRUE(r.activated.empty()) << c.name;
    }
}

TEST(ListKeys, EnterActivatesTheSelectionAndKeyUpIsIgnored) {
    World w;
    Recorded r(kTall, 10);
    r.list.selected = 7;
    EXPECT_EQ(kind_of(r.list.on_event(key(KeyCode::ArrowDown, {}, false), w.state)), Answer::None);
    EXPECT_EQ(r.list.selected, 7u);
    EXPECT_EQ(kind_of(r.list.on_event(key(KeyCode::Enter), w.state)), Answer::Close);
    EXPECT_EQ(r.activated, std::vector<size_t>{7});
    EXPECT_FALSE(r.list.wants_keys());
}

// ---- drawing ----

struct Painted {
    Rect icon;
    size_t row;
    uint32_t colour;
};

TEST(ListDraw, RowsSelectionHoverScrollBarAndIcons) {
    const Theme theme;
    for (float scale : {1.0f, 2.0f}) {
        List l(kTall, rows(30), {});
        l.items[1] = "A label much too long for the row, it runs on and on and on";
        l.row_styles = {0, 0, 1};
        l.selected = 1;
        l.hovered = 3;
        auto painted = std::make_shared<std::vector<Painted>>();
        l.row_painter = std::make_shared<const RowPainter>(
            [painted](canvas::PixmapMut, const Rect& icon, size_t row, uint32_t colour, const canvas::Transform&) {
                painted->push_back({icon, row, colour});
            });
        const canvas::Pixmap p = picture(l, 140, 120, scale);
        keep_picture(p, "list_" + std::to_string(int(scale)));
        const canvas::ColorU8 box = over(theme.colour(Theme::Background), kBackdrop);

        // Rows 0..4 have their icons inside the view; row 5 (top 103) does not fit.
        ASSERT_EQ(painted->size(), 5u) << scale;
        EXPECT_EQ(text((*painted)[0].icon), "(19, 16, 18, 12)") << scale;
        EXPECT_EQ((*painted)[2].colour, theme.colour(Theme::DimText)) << scale << ": style 1 is dim";
        EXPECT_EQ((*painted)[3].colour, theme.colour(Theme::Text)) << scale;

        // Selected row 1 (y 31..49) in the accent, hovered row 3 (y 67..85) in the hover fill,
        // left of the labels (x 11..43 holds no glyph: labels start at x + 33).
        EXPECT_TRUE(near(pixel(p, 14, 40, scale), over(theme.colour(Theme::Accent), box), 3)) << scale;
        EXPECT_TRUE(near(pixel(p, 14, 76, scale), over(theme.colour(Theme::HoverFill), box), 3)) << scale;
        EXPECT_TRUE(near(pixel(p, 14, 58, scale), box)) << scale;
        // The long label stops at the row's right edge (x 121), before the scroll bar (x 122).
        EXPECT_GT(count_unlike(p, {60, 31, 60, 18}, over(theme.colour(Theme::Accent), box), scale, 40), 0u) << scale;
        EXPECT_EQ(count_unlike(p, {121, 31, 1, 18}, box, scale, 3), 0u) << scale << ": nothing of the label past the row";
        // Track and thumb.
        EXPECT_TRUE(near(pixel(p, 124, 60, scale), over(theme.colour(Theme::FaintFill), box), 3)) << scale;
        const canvas::ColorU8 track = over(theme.colour(Theme::FaintFill), box);
        EXPECT_TRUE(near(pixel(p, 124, 16, scale), over(theme.colour(Theme::FaintFillStrong), track), 3)) << scale;
        // Outline, and the backdrop outside.
        EXPECT_TRUE(near(pixel(p, 5, 5, scale), kBackdrop)) << scale;
        EXPECT_FALSE(near(pixel(p, 60, 10, scale), box, 6)) << scale << ": the outline";
    }
}

// Labels too long for their row used to be cut mid-letter at the row's end.
TEST(ListDraw, ALongLabelEndsInAnEllipsisAtItsRowsEnd) {
    const std::string long_label = "A label much too long for the row, it runs on and on and on";
    for (const float scale : {1.0f, 2.0f}) {
        for (const size_t n : {3, 30}) {  // without and with a scroll bar
            const auto draw = [&](const std::string& label) {
                List l(kTall, rows(n), {});
                l.items[1] = label;
                l.selected = 1;
                return picture(l, 140, 120, scale);
            };
            EXPECT_TRUE(shows_cut_with_ellipsis(draw, long_label)) << scale << ", " << n << " rows";
        }
    }
}

TEST(ListDraw, ScrolledRowsAreCutAtTheView) {
    List l(kTall, rows(30), {});
    l.scroll = 9;
    l.selected = 0;  // half visible: y 13 .. 22
    const canvas::Pixmap p = picture(l, 140, 120, 1);
    keep_picture(p, "list_scrolled");
    const Theme theme;
    const canvas::ColorU8 box = over(theme.colour(Theme::Background), kBackdrop);
    EXPECT_TRUE(near(pixel(p, 14, 13, 1), over(theme.colour(Theme::Accent), box), 3));
    EXPECT_TRUE(near(pixel(p, 14, 12, 1), box)) << "nothing of the row above the view";
    EXPECT_TRUE(near(pixel(p, 14, 23, 1), box));
}

}  // namespace
