// PresetBrowser's input: what a press, a right click, a drag, hover, keys and the footer
// do, how a preset is opened, and what a refresh notices.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/ui/presets/browser_support.h"
#include "ui/editor.h"
#include "ui/paint.h"

namespace {

using namespace browsertest;

// A right-button press at the point, with default modifiers.
InputEvent right_press(float x, float y) { return {InputEvent::ButtonDown{{}, x, y, MouseButton::Right}}; }

// Bass has Deep and Lead, Keys has Soft; the browser shows Bass (rows: USER,
// Uncategorised, Bass, Keys, + New Folder) with one factory preset elsewhere.
struct Shown : BrowserWorld {
    // Clean is the one factory preset; the factory test reads its 0.75 back at kLevel.
    Shown() : BrowserWorld({{"Basics", "Clean", "name = Clean\nformat = 1\np4 = 0.75\n"}}) {
        add("Bass", "Deep", 0.1f);
        add("Bass", "Lead", 0.2f);
        add("Keys", "Soft", 0.3f);
        // The editor's preset sits in Bass, so the browser opens showing Bass.
        state.preset_place = PresetPlace::user("Bass");
    }
};
// With the factory folder the folder rows are FACTORY, Basics, USER, Uncategorised, Bass,
// Keys, + New Folder.
constexpr size_t kBassRow = 4, kKeysRow = 5, kRootRow = 3, kNewRow = 6, kFactoryRow = 1, kUserRow = 2;

TEST(PresetBrowserEvents, PressesByPlace) {
    struct Case {
        const char* name;
        InputEvent event;
        Answer want;
        size_t menu_items;  // of a pushed menu
    };
    // The preset menu zone runs from 711 up to but not including 733: presses at 711 and 732.9
    // push a menu, while 710.9 and 733 only redraw. Preset menus have three items and folder menus
    // two. The root, headings, + New Folder and factory folders get none.
    const Case cases[] = {
        {"the close button", press(kBrowser.x + kBrowser.w - 10, kBrowser.y + 10), Answer::Close, 0},
        {"any button on the close button", right_press(kBrowser.x + kBrowser.w - 26, kBrowser.y + 2), Answer::Close, 0},
        {"the search field", press(kBrowser.x + 100, kBrowser.y + 14), Answer::Redraw, 0},
        {"a user preset's menu zone", press(kPresetMenuX, row_y(0)), Answer::Push, 3},
        {"the zone's left end", press(711, row_y(0)), Answer::Push, 3},
        {"just left of the zone", press(710.9f, row_y(0)), Answer::Redraw, 0},
        {"the zone's right end", press(732.9f, row_y(0)), Answer::Push, 3},
        {"just right of the zone", press(733, row_y(0)), Answer::Redraw, 0},
        {"a named folder's menu zone", press(kFolderMenuX, row_y(kBassRow)), Answer::Push, 2},
        {"the root's menu zone", press(kFolderMenuX, row_y(kRootRow)), Answer::Redraw, 0},
        {"right on a user preset", right_press(kPresetX, row_y(1)), Answer::Push, 3},
        {"right on a named folder", right_press(kFolderX, row_y(kKeysRow)), Answer::Push, 2},
        {"right on a heading", right_press(kFolderX, row_y(kUserRow)), Answer::Redraw, 0},
        {"right on the root", right_press(kFolderX, row_y(kRootRow)), Answer::Redraw, 0},
        {"right on + New Folder", right_press(kFolderX, row_y(kNewRow)), Answer::Redraw, 0},
        {"right on a factory folder", right_press(kFolderX, row_y(kFactoryRow)), Answer::Redraw, 0},
        {"right on an empty part", right_press(kPresetX, row_y(8)), Answer::Redraw, 0},
    };
    for (const Case& c : cases) {
        // A fresh world and browser for each case, so a pushed menu or a selection never carries
        // over.
        Shown world;
        PresetBrowser b = world.open();
        // Deep and Lead, the two presets of the shown Bass folder.
        ASSERT_EQ(b.entries.size(), 2u);
        OverlayResponse r = b.on_event(c.event, world.state);
        EXPECT_EQ(name_of(kind_of(r)), std::string(name_of(c.want))) << c.name;
        if (c.menu_items == 0) continue;
        List* menu = pushed<List>(r);
        ASSERT_TRUE(menu) << c.name;
        EXPECT_EQ(menu->row_count(), c.menu_items) << c.name;
        // Opened at the pointer.
        const auto* down = c.event.as<InputEvent::ButtonDown>();
        // The menu's top-left corner is the press point: 150 wide and 18 per item plus 6 high.
        // Three items give 60.
        EXPECT_EQ(text(menu->rect), text(Rect{down->x, down->y, 150, c.menu_items * 18.0f + 6})) << c.name;
    }
}

TEST(PresetBrowserEvents, AFactoryRowIsSelectedByAPressAndOpenedByTheRelease) {
    Shown world;
    world.state.preset_place = PresetPlace::factory("Basics");
    PresetBrowser b = world.open();
    ASSERT_EQ(b.entries.size(), 1u);
    // In the spot that would open a user preset's menu.
    EXPECT_EQ(kind_of(b.on_event(press(kPresetMenuX, row_y(0)), world.state)), Answer::Redraw);
    // No press candidate is set, so no drag can start from this row.
    EXPECT_FALSE(b.press_candidate);  // factory presets are not dragged
    EXPECT_EQ(b.preset_list.selected, 0u);
    // The release opens the selected factory preset and applies its 0.75.
    EXPECT_EQ(kind_of(b.on_event(release(kPresetMenuX, row_y(0)), world.state)), Answer::Redraw);
    EXPECT_EQ(world.state.preset_name, "Clean");
    EXPECT_EQ(world.state.preset_place, PresetPlace::factory("Basics"));
    EXPECT_FLOAT_EQ(world.state.model.value(kLevel), 0.75f);
}

TEST(PresetBrowserEvents, OpeningAUserPresetAppliesItUnderTheListsName) {
    Shown world;
    // The file's own name line differs; the list's name counts.
    ASSERT_TRUE(world.disk().save(PresetRef("Bass", "Deep"), bytes_of(preset_text("Something else", 0.6f))));
    PresetBrowser b = world.open();
    b.on_event(press(kPresetX, row_y(0)), world.state);
    EXPECT_EQ(kind_of(b.on_event(release(kPresetX, row_y(0)), world.state)), Answer::Redraw);
    EXPECT_EQ(world.state.preset_name, "Deep");
    EXPECT_EQ(world.state.preset_place, PresetPlace::user("Bass"));
    EXPECT_FLOAT_EQ(world.state.model.value(kLevel), 0.6f);
    EXPECT_EQ(message_of(b), std::nullopt);

    // Gone from disk, or no longer a preset: the footer says so and nothing is applied.
    ASSERT_TRUE(world.disk().remove(PresetRef("Bass", "Lead")));
    EXPECT_EQ(kind_of(b.open_entry(1, world.state)), Answer::Redraw);
    EXPECT_EQ(message_of(b), "\u201CLead\u201D has gone");
    // Deep's file no longer parses. The message starts with the quoted name and a colon, and the
    // level keeps the 0.6 applied before.
    put_file(world.root() / "Bass" / "Deep.preset", "this is no preset\n");
    b.open_entry(0, world.state);
    EXPECT_EQ(message_of(b).value_or("").rfind("\u201CDeep\u201D: ", 0), 0u) << message_of(b).value_or("");
    EXPECT_FLOAT_EQ(world.state.model.value(kLevel), 0.6f);
    // An index past the two entries answers None.
    EXPECT_EQ(kind_of(b.open_entry(9, world.state)), Answer::None);
}

TEST(PresetBrowserEvents, ADragStartsBeyondFourPixels) {
    Shown world;
    PresetBrowser b = world.open();
    // Hovering first makes the row show its menu dots, which the drag start must clear.
    b.on_event(move(kPresetX, row_y(0)), world.state);  // hover: the dots show
    ASSERT_EQ(b.preset_menu_hover, 0u);
    b.on_event(press(kPresetX, row_y(0)), world.state);
    ASSERT_TRUE(b.press_candidate);
    // A move of exactly 4 pixels keeps it a press.
    b.on_event(move(kPresetX + 4, row_y(0)), world.state);
    EXPECT_FALSE(b.drag) << "exactly 4 px";
    // Back to the press point, then 4.01 pixels away starts the drag. The distance counts from the
    // press point, not from the last move.
    b.on_event(move(kPresetX, row_y(0)), world.state);
    OverlayResponse r = b.on_event(move(kPresetX + 4.01f, row_y(0)), world.state);
    ASSERT_TRUE(b.drag);
    // The hovered row (its dots go) and the new drag label.
    const auto d = damage_of(r);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(text(d[0]), text(b.preset_row_rect(0)));
    EXPECT_EQ(text(d[1]), text(paint::inset(*b.drag_label_rect(*b.drag, 1), -2)));
    // Further moves: the old label and the new one; over a target, its highlight too.
    r = b.on_event(move(kFolderX, row_y(kKeysRow)), world.state);
    EXPECT_EQ(damage_of(r).size(), 3u);
    EXPECT_EQ(text(damage_of(r)[1]), text(paint::inset(b.folder_row_rect(kKeysRow), -2)));
}

TEST(PresetBrowserEvents, DropMovesOnlyOntoAnotherUserFolder) {
    struct Case {
        const char* name;
        float x, y;  // the last move before the release
        std::vector<std::string> bass_after;
    };
    // Root listing lines start with "-:". Only Keys and the root receive the preset; its own
    // folder, the USER heading, factory folders, + New Folder and the preset column leave Bass
    // unchanged.
    const Case cases[] = {
        {"onto Keys", kFolderX, row_y(kKeysRow), {"Bass: Lead", "Keys: Deep Soft"}},
        {"onto the root", kFolderX, row_y(kRootRow), {"-: Deep", "Bass: Lead"}},
        {"onto its own folder", kFolderX, row_y(kBassRow), {"Bass: Deep Lead"}},
        {"onto USER", kFolderX, row_y(kUserRow), {"Bass: Deep Lead"}},
        {"onto a factory folder", kFolderX, row_y(kFactoryRow), {"Bass: Deep Lead"}},
        {"onto + New Folder", kFolderX, row_y(kNewRow), {"Bass: Deep Lead"}},
        {"outside the folder column", kPresetX, row_y(4), {"Bass: Deep Lead"}},
    };
    for (const Case& c : cases) {
        Shown world;
        // Deep is the current preset, so a move must carry the editor's place with it.
        world.state.preset_name = "Deep";  // the current preset
        PresetBrowser b = world.open();
        b.on_event(press(kPresetX, row_y(0)), world.state);
        b.on_event(move(c.x, c.y), world.state);
        ASSERT_TRUE(b.drag) << c.name;
        // Released somewhere else: the last move counts.
        EXPECT_EQ(kind_of(b.on_event(release(kPresetX, row_y(6)), world.state)), Answer::Redraw) << c.name;
        EXPECT_FALSE(b.drag);
        std::vector<std::string> got;
        // Keeps the lines that mention Deep or start with Bass, which tells where Deep went.
        for (const std::string& l : world.listing())
            if (l.find("Deep") != std::string::npos || l.rfind("Bass", 0) == 0) got.push_back(l);
        EXPECT_EQ(got, c.bass_after) << c.name;
        // Two lines mean Deep left Bass. The expected place is then the root or Keys, whichever
        // the last move targeted.
        const bool moved = c.bass_after.size() == 2;
        // The current preset moves with it, and the browser follows.
        const PresetPlace expect = !moved ? PresetPlace::user("Bass")
                                   : c.y == row_y(kRootRow) ? PresetPlace::user(std::nullopt)
                                                            : PresetPlace::user("Keys");
        EXPECT_EQ(world.state.preset_place, expect) << c.name;
        EXPECT_EQ(b.selected_folder, expect) << c.name;
    }
}

// The window's capture went elsewhere mid-drag: the press ends and nothing is dropped.
TEST(PresetBrowserEvents, ACaptureLossEndsTheDragWithoutADrop) {
    Shown world;
    PresetBrowser b = world.open();
    b.on_event(move(kPresetX, row_y(0)), world.state);
    b.on_event(press(kPresetX, row_y(0)), world.state);
    b.on_event(move(kFolderX, row_y(kKeysRow)), world.state);
    ASSERT_TRUE(b.drag);
    // The drag's shown areas are taken before the loss; each must be among the areas the loss
    // damages.
    const std::vector<Rect> shown = b.drag_damage(*b.drag);
    const OverlayResponse r = b.on_event({InputEvent::CaptureLost{}}, world.state);
    EXPECT_FALSE(b.drag);
    EXPECT_FALSE(b.press_candidate);
    // The label and the target's highlight go; the hovered row gets its menu dots back.
    std::vector<Rect> want = shown;
    // Row 0 is damaged too, since the pointer still hovers it and its menu dots return.
    want.push_back(b.preset_row_rect(0));
    const std::vector<Rect> got = damage_of(r);
    for (const Rect& w : want)
        EXPECT_NE(std::find_if(got.begin(), got.end(), [&](const Rect& g) { return text(g) == text(w); }), got.end())
            << text(w) << " not in " << text(got);
    // Moves are hover again, and the next click on a folder only picks it.
    b.on_event(move(kFolderX, row_y(kRootRow)), world.state);
    EXPECT_FALSE(b.drag);
    b.on_event(press(kFolderX, row_y(kKeysRow)), world.state);
    b.on_event(release(kFolderX, row_y(kKeysRow)), world.state);
    EXPECT_EQ(world.listing(), (std::vector<std::string>{"-:", "Bass: Deep Lead", "Keys: Soft"}));
    EXPECT_EQ(b.selected_folder, PresetPlace::user("Keys"));
}

// A drag whose release never arrived, without a capture loss either: the next press ends it.
TEST(PresetBrowserEvents, APressWhileADragIsHeldEndsItWithoutADrop) {
    Shown world;
    PresetBrowser b = world.open();
    b.on_event(press(kPresetX, row_y(0)), world.state);
    b.on_event(move(kFolderX, row_y(kKeysRow)), world.state);
    ASSERT_TRUE(b.drag);
    const std::vector<Rect> shown = b.drag_damage(*b.drag);
    // On an empty part of the preset column: the press itself answers nothing.
    const OverlayResponse r = b.on_event(press(kPresetX, row_y(8)), world.state);
    EXPECT_FALSE(b.drag);
    EXPECT_FALSE(b.press_candidate);
    const std::vector<Rect> got = damage_of(r);
    for (const Rect& w : shown)
        EXPECT_NE(std::find_if(got.begin(), got.end(), [&](const Rect& g) { return text(g) == text(w); }), got.end())
            << text(w) << " not in " << text(got);
    // A later move and release over Keys is no drop, since no drag is held any more.
    b.on_event(move(kFolderX, row_y(kKeysRow)), world.state);
    b.on_event(release(kFolderX, row_y(kKeysRow)), world.state);
    EXPECT_EQ(world.listing(), (std::vector<std::string>{"-:", "Bass: Deep Lead", "Keys: Soft"}));
}

// Shown's user presets beside 20 factory ones in Basics.
struct Crowded : BrowserWorld {
    // Twenty factory presets in Basics, more than the preset list shows at once.
    Crowded() : BrowserWorld(basics(20)) {
        add("Bass", "Deep", 0.1f);
        add("Bass", "Lead", 0.2f);
        add("Keys", "Soft", 0.3f);
        state.preset_place = PresetPlace::user("Bass");
    }
    // Factory presets are views of constant data: these strings live as long as the tests.
    static std::vector<FactoryPreset> basics(int n) {
        // The FactoryPreset entries hold views into these strings. A deque keeps existing elements
        // in place when emplace_back grows it, and static storage lets them outlive every test.
        static std::deque<std::string> texts;
        std::vector<FactoryPreset> out;
        for (int i = 0; i < n; ++i) {
            const std::string& name = texts.emplace_back(fmt::format("Clean {:02}", i));
            // Both the name view and the text view point into `texts`.
            out.push_back({"Basics", name, texts.emplace_back("name = " + name + "\nformat = 1\n")});
        }
        return out;
    }
};

// Each drag the browser holds, reached through the editor's overlay routing: after the
// capture's loss the pointer's moves no longer carry it on.
TEST(PresetBrowserEvents, ACaptureLossThroughTheEditorEndsEachDrag) {
    struct Probe {
        // Whether the browser still holds a press or drag, and a printout of what the drag
        // changes.
        bool held;
        std::string trace;  // what the drag moves
    };
    using Point = std::pair<float, float>;
    struct Case {
        const char* name;
        bool factory_shown;  // 20 presets, which overflow the list; factory rows are never dragged
        std::function<Point(const PresetBrowser&)> start;  // the press
        float dx, dy;                                       // the move before the loss, and again after it
        std::function<Probe(const PresetBrowser&)> probe;
    };
    // A preset drag goes 200 left and 60 down into the folder column. The thumb case shows the
    // factory folder so the list overflows and has a thumb, pressed 5 from the list's right edge
    // and 2 below the thumb's top. The search case presses near the field's start and drags 40
    // right across the text set below.
    const Case cases[] = {
        {"a preset's drag", false, [](const PresetBrowser&) { return Point{kPresetX, row_y(0)}; }, -200, 60,
         [](const PresetBrowser& b) {
             return Probe{b.drag || b.press_candidate, b.drag ? fmt::format("{} {}", b.drag->x, b.drag->y) : "-"};
         }},
        {"the preset list's thumb", true,
         [](const PresetBrowser& b) {
             const List& l = b.preset_list;
             return Point{l.rect.x + l.rect.w - 5, l.thumb_top() + 2};
         },
         0, 30, [](const PresetBrowser& b) { return Probe{b.preset_list.dragging, fmt::format("{}", b.preset_list.scroll)}; }},
        {"the search field's selection", false,
         [](const PresetBrowser& b) { return Point{b.search_field.rect.x + 6, b.search_field.rect.y + 9}; },
         40, 0,
         [](const PresetBrowser& b) { return Probe{b.search_field.dragging, fmt::format("{}", b.search_field.caret)}; }},
    };
    for (const Case& c : cases) {
        Crowded world;
        if (c.factory_shown) world.state.preset_place = PresetPlace::factory("Basics");
        // A 972 by 700 faceplate, the size the browser and its popups are placed in.
        Editor editor(world.state, std::make_unique<ImageFaceplate>(ImageAsset{ImageAsset::Embedded, {}, 972, 700}));
        editor.open_overlay(world.state, PresetBrowser::open(world.state));
        ASSERT_EQ(editor.overlay_count(), 1u) << c.name;
        const Shared<Panel> top = editor.top_overlay();
        // Each look borrows the top overlay only for the probe, so no borrow is held while events
        // go through the editor.
        const auto look = [&] {
            const auto panel = top.borrow();
            return c.probe(dynamic_cast<const PresetBrowser&>(*panel));
        };
        {
            // The mutable borrow lives only in this block, ending before any event is sent.
            auto panel = top.borrow_mut();
            dynamic_cast<PresetBrowser&>(*panel).search_field.set_text("Deep Lead Pad");
        }
        Point at;
        {
            const auto panel = top.borrow();
            at = c.start(dynamic_cast<const PresetBrowser&>(*panel));
        }
        double now = 1000;
        // Each event is one later than the last.
        const auto send = [&](InputEvent::Kind k) { editor.on_window_event(world.state, {std::move(k), now += 1}); };
        send(InputEvent::Moved{{}, at.first, at.second});
        send(InputEvent::ButtonDown{{}, at.first, at.second, MouseButton::Left});
        const Probe idle = look();
        send(InputEvent::Moved{{}, at.first + c.dx, at.second + c.dy});
        const Probe dragged = look();
        ASSERT_TRUE(dragged.held) << c.name;
        // The drag must have changed what the probe prints, otherwise the unchanged trace after
        // the loss would prove nothing.
        ASSERT_NE(dragged.trace, idle.trace) << c.name << ": the drag moved nothing";

        send(InputEvent::CaptureLost{});
        const Probe lost = look();
        EXPECT_FALSE(lost.held) << c.name;
        // A move twice as far after the loss must leave the trace where the loss left it.
        send(InputEvent::Moved{{}, at.first + 2 * c.dx, at.second + 2 * c.dy});
        EXPECT_EQ(look().trace, lost.trace) << c.name;
        // The capture loss ends the drag but keeps the browser open.
        EXPECT_EQ(editor.overlay_count(), 1u) << c.name;
    }
}

// The scroll bar of a long user folder scrolls; its rows are dragged only by the rows.
TEST(PresetBrowserEvents, TheScrollBarOverUserRowsScrollsAndDragsNoPreset) {
    BrowserWorld world;
    // Twenty presets in Bass overflow the list, so it gets a scroll bar.
    for (int i = 0; i < 20; ++i) world.add("Bass", fmt::format("Deep {:02}", i));
    world.state.preset_place = PresetPlace::user("Bass");
    Editor editor(world.state, std::make_unique<ImageFaceplate>(ImageAsset{ImageAsset::Embedded, {}, 972, 700}));
    editor.open_overlay(world.state, PresetBrowser::open(world.state));
    const Shared<Panel> top = editor.top_overlay();
    const auto browser = [&] { return top.borrow(); };
    float x = 0, y = 0;
    {
        const auto panel = browser();
        const List& l = dynamic_cast<const PresetBrowser&>(*panel).preset_list;
        ASSERT_TRUE(l.has_scroll_bar());
        // The same thumb spot as in the previous test: 5 from the right edge, 2 below the thumb's
        // top.
        x = l.rect.x + l.rect.w - 5;
        y = l.thumb_top() + 2;
    }
    double now = 1000;
    const auto send = [&](InputEvent::Kind k) { editor.on_window_event(world.state, {std::move(k), now += 1}); };
    send(InputEvent::Moved{{}, x, y});
    send(InputEvent::ButtonDown{{}, x, y, MouseButton::Left});
    send(InputEvent::Moved{{}, x, y + 30});
    {
        const auto panel = browser();
        const auto& b = dynamic_cast<const PresetBrowser&>(*panel);
        EXPECT_TRUE(b.preset_list.dragging);
        // The list scrolled while no preset drag began, although the thumb lies over user rows.
        EXPECT_GT(b.preset_list.scroll, 0);
        EXPECT_FALSE(b.drag);
    }
    send(InputEvent::ButtonUp{{}, x, y + 30, MouseButton::Left});
    // After the release the listing still holds all twenty presets in Bass, so no preset was
    // moved.
    EXPECT_EQ(world.listing()[1], "Bass: " + [] {
        std::string names;
        for (int i = 0; i < 20; ++i) names += fmt::format("{}Deep {:02}", i ? " " : "", i);
        return names;
    }());
}

TEST(PresetBrowserEvents, AReleaseWithoutADragIsAClick) {
    Shown world;
    PresetBrowser b = world.open();
    b.on_event(press(kPresetX, row_y(1)), world.state);
    // A 3 pixel move stays under the drag threshold, so the release opens Lead as a click.
    b.on_event(move(kPresetX + 3, row_y(1)), world.state);
    b.on_event(release(kPresetX + 3, row_y(1)), world.state);
    EXPECT_EQ(world.state.preset_name, "Lead");
    EXPECT_FALSE(b.press_candidate);
    EXPECT_EQ(world.listing()[1], "Bass: Deep Lead");
}

TEST(PresetBrowserEvents, HoverDamagesWhatChanged) {
    Shown world;
    world.install_io();
    PresetBrowser b = world.open();
    struct Step {
        const char* name;
        float x, y;
        std::vector<Rect> want;
    };
    const Rect close = b.close_hit_rect();
    const Rect footer0 = b.footer_button_rect(0), footer1 = b.footer_button_rect(1);
    // Each step lists areas that must be among the damage. The lists may add more. A step with
    // nothing listed must answer None, such as a 1 pixel move within the same row.
    const Step steps[] = {
        {"onto a preset row", kPresetX, row_y(0), {b.preset_row_rect(0)}},
        {"the next row", kPresetX, row_y(1), {b.preset_row_rect(0), b.preset_row_rect(1)}},
        {"the same row", kPresetX + 1, row_y(1), {}},
        {"onto the close button", close.x + 5, close.y + 5, {close, b.preset_row_rect(1)}},
        {"onto the first footer button", footer0.x + 2, footer0.y + 2, {close, footer0}},
        {"the second", footer1.x + 2, footer1.y + 2, {footer0, footer1}},
        {"a folder row", kFolderX, row_y(kBassRow), {b.folder_row_rect(kBassRow), footer1}},
    };
    for (const Step& s : steps) {
        OverlayResponse r = b.on_event(move(s.x, s.y), world.state);
        // The lists add their own hover damage, which is the same rows.
        std::vector<Rect> got = damage_of(r);
        for (const Rect& w : s.want)
            EXPECT_NE(std::find_if(got.begin(), got.end(), [&](const Rect& g) { return text(g) == text(w); }), got.end())
                << s.name << ": " << text(w) << " not in " << text(got);
        if (s.want.empty()) {
            EXPECT_EQ(kind_of(r), Answer::None) << s.name;
        }
    }
    // The last step left the pointer on Bass, so its folder hover is set and the close hover is
    // off.
    EXPECT_EQ(b.folder_menu_hover, kBassRow);
    EXPECT_FALSE(b.close_hover);
    // Leaving the browser answers nothing and keeps the hover.
    EXPECT_EQ(kind_of(b.on_event({InputEvent::Left{}}, world.state)), Answer::None);
    EXPECT_EQ(b.folder_menu_hover, kBassRow);  // leaving keeps the hover
}

TEST(PresetBrowserEvents, KeysSearchAndWalkThePresetList) {
    Shown world;
    PresetBrowser b = world.open();
    // Typing 'e' searches every folder: Clean, Deep and Lead match, each labelled with its place
    // after a middle dot.
    EXPECT_EQ(kind_of(b.on_event(chr(U'e'), world.state)), Answer::Redraw);
    EXPECT_EQ(b.applied_search, "e");
    EXPECT_EQ(labels_of(b.preset_list),
              (std::vector<std::string>{"Clean  \u00B7  Factory \u00B7 Basics", "Deep  \u00B7  User \u00B7 Bass",
                                        "Lead  \u00B7  User \u00B7 Bass"}));
    EXPECT_EQ(kind_of(b.on_event(key(KeyCode::ArrowDown), world.state)), Answer::Redraw);
    EXPECT_EQ(kind_of(b.on_event(key(KeyCode::ArrowDown), world.state)), Answer::Redraw);
    // After two ArrowDown presses the second match, Deep, is selected; the folder list keeps Bass.
    EXPECT_EQ(b.preset_list.selected, 1u);
    EXPECT_EQ(b.folder_list.selected, kBassRow);  // the folder list never moves
    EXPECT_EQ(kind_of(b.on_event(key(KeyCode::Enter), world.state)), Answer::Redraw);
    EXPECT_EQ(world.state.preset_name, "Deep");
    // The Enter event with its third argument false answers None and applies nothing further.
    EXPECT_EQ(kind_of(b.on_event(key(KeyCode::Enter, {}, false), world.state)), Answer::None);
    // Backspace empties the field: plain names again.
    b.on_event(key(KeyCode::Backspace), world.state);
    // Backspace removes the single letter, so the list shows Bass's plain names again.
    EXPECT_EQ(b.applied_search, "");
    EXPECT_EQ(labels_of(b.preset_list), (std::vector<std::string>{"Deep", "Lead"}));
    // A key that changes nothing answers the field.
    EXPECT_EQ(kind_of(b.on_event(key(KeyCode::Tab), world.state)), Answer::None);
}

TEST(PresetBrowserEvents, PickingAFolderClearsTheSearch) {
    Shown world;
    PresetBrowser b = world.open();
    // A typed letter first, so the folder pick has a search to clear.
    b.on_event(chr(U's'), world.state);
    b.on_event(press(kFolderX, row_y(kKeysRow)), world.state);
    EXPECT_EQ(kind_of(b.on_event(release(kFolderX, row_y(kKeysRow)), world.state)), Answer::Redraw);
    EXPECT_EQ(b.selected_folder, PresetPlace::user("Keys"));
    EXPECT_EQ(b.search_field.text, "");
    EXPECT_EQ(b.applied_search, "");
    EXPECT_EQ(labels_of(b.preset_list), (std::vector<std::string>{"Soft"}));
    // A heading is selected by the press, and the release puts the selection back.
    b.on_event(press(kFolderX, row_y(kUserRow)), world.state);
    // A press on the USER heading selects it for the moment. The release puts the selection back
    // on Keys, and the shown folder never changes.
    EXPECT_EQ(b.folder_list.selected, kUserRow);
    b.on_event(release(kFolderX, row_y(kUserRow)), world.state);
    EXPECT_EQ(b.folder_list.selected, kKeysRow);
    EXPECT_EQ(b.selected_folder, PresetPlace::user("Keys"));
}

TEST(PresetBrowserEvents, NewFolderIsSelectedAndNamedAtOnce) {
    Shown world;
    PresetBrowser b = world.open();
    // A typed 'x' first, so the new folder's pick must clear the search.
    b.on_event(chr(U'x'), world.state);
    b.on_event(press(kFolderX, row_y(kNewRow)), world.state);
    // The release creates "New Folder" on disk, selects it, and pushes a name field over its row.
    // The new row sits at index 6, ahead of + New Folder.
    OverlayResponse r = b.on_event(release(kFolderX, row_y(kNewRow)), world.state);
    ASSERT_EQ(kind_of(r), Answer::Push);
    EXPECT_TRUE(files::exists(world.root() / "New Folder"));
    EXPECT_EQ(b.selected_folder, PresetPlace::user("New Folder"));
    EXPECT_EQ(b.applied_search, "");
    TextField* field = pushed<TextField>(r);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text, "New Folder");
    EXPECT_EQ(field->placeholder, "Folder Name");
    // Rows: ..., Keys, New Folder, + New Folder.
    EXPECT_EQ(text(field->rect), text(b.folder_row_rect(6)));
    // Committing "  Drums " closes the field and gives the folder the name trimmed to "Drums".
    EXPECT_EQ(kind_of(field->commit("  Drums ", world.state)), Answer::Close);
    EXPECT_TRUE(files::exists(world.root() / "Drums"));
    // The next refresh redraws the whole browser and keeps Drums selected; its label is indented
    // by three spaces.
    EXPECT_TRUE(std::holds_alternative<PanelRefresh::Whole>(b.refresh(world.state).kind));
    EXPECT_EQ(b.selected_folder, PresetPlace::user("Drums"));
    EXPECT_EQ(labels_of(b.folder_list)[size_t(*b.folder_list.selected)], "   Drums");
}

TEST(PresetBrowserEvents, RefreshFollowsTheStatusAndTheEditorsPreset) {
    Shown world;
    PresetBrowser b = world.open();
    // Nothing changed since opening, so refresh answers Nothing. A new status answers Whole and
    // shows as the message, and the same status a second time answers Nothing again.
    EXPECT_TRUE(std::holds_alternative<PanelRefresh::Nothing>(b.refresh(world.state).kind));
    world.state.status = "Saved \u201CDeep\u201D";
    EXPECT_TRUE(std::holds_alternative<PanelRefresh::Whole>(b.refresh(world.state).kind));
    EXPECT_EQ(message_of(b), "Saved \u201CDeep\u201D");
    EXPECT_TRUE(std::holds_alternative<PanelRefresh::Nothing>(b.refresh(world.state).kind));
    world.state.status.reset();  // the editor clears it after 1500 ms
    b.refresh(world.state);
    EXPECT_EQ(message_of(b), std::nullopt);
    // A message of the browser's own stays when the editor's preset changes.
    b.shared.borrow_mut()->message = "mine";
    // The browser's own message survives a change of the editor's preset, while the preset
    // selection moves to Lead.
    world.state.preset_name = "Lead";
    b.refresh(world.state);
    EXPECT_EQ(message_of(b), "mine");
    EXPECT_EQ(b.preset_list.selected, 1u);  // the selection follows the current preset

    // The shown folder deleted by someone else: the next change falls back to the root.
    ASSERT_TRUE(files::remove_tree(world.root() / "Bass"));
    // Deleting the shown folder on disk is not noticed by refresh alone. Only once `dirty` is set
    // does refresh rescan, fall back to the root and clear the flag.
    EXPECT_TRUE(std::holds_alternative<PanelRefresh::Nothing>(b.refresh(world.state).kind));
    EXPECT_EQ(b.selected_folder, PresetPlace::user("Bass"));
    b.shared.borrow_mut()->dirty = true;
    b.refresh(world.state);
    EXPECT_EQ(b.selected_folder, PresetPlace::user(std::nullopt));
    EXPECT_EQ(b.folder_list.selected, kRootRow);
    EXPECT_FALSE(b.shared.borrow()->dirty);
}

TEST(PresetBrowserEvents, FooterActions) {
    Shown world;
    auto io = world.install_io();
    PresetBrowser b = world.open();
    // Finds the footer button by its label and presses its middle.
    const auto click_footer = [&](const std::string& label) {
        const auto labels = b.footer_labels();
        const size_t i = size_t(std::find(labels.begin(), labels.end(), label) - labels.begin());
        const Rect r = b.footer_button_rect(i);
        return b.on_event(press(r.x + r.w / 2, r.y + r.h / 2), world.state);
    };

    // Save without a named user preset opens the save dialog over the browser.
    OverlayResponse r = click_footer("Save");
    SaveDialog* dialog = pushed<SaveDialog>(r);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog->rect), text(paint::place_popup(kBrowser, 280, 130, 972, 700)));
    EXPECT_EQ(*dialog->folder.borrow(), "Bass");  // the shown folder
    r = click_footer("Save As\u2026");
    ASSERT_TRUE(pushed<SaveDialog>(r));

    // Save over the current preset.
    b.open_entry(0, world.state);
    // After opening Deep, an editor edit of kLevel to 0.9 makes Save write over Deep's file, which
    // then contains 0.9.
    world.state.model.edit(EditSource::Editor).set_value(kLevel, 0.9f);
    EXPECT_EQ(kind_of(click_footer("Save")), Answer::Redraw);
    EXPECT_EQ(world.state.status, "Saved \u201CDeep\u201D");
    EXPECT_NE(file_text(world.root() / "Bass" / "Deep.preset").find("0.9"), std::string::npos);

    // An old message is set before Init and before Random, so each button must clear it.
    b.shared.borrow_mut()->message = "old";
    EXPECT_EQ(kind_of(click_footer("Init")), Answer::Redraw);
    EXPECT_EQ(world.state.preset_name, std::nullopt);
    EXPECT_EQ(message_of(b), std::nullopt);
    b.shared.borrow_mut()->message = "old";
    EXPECT_EQ(kind_of(click_footer("Random")), Answer::Redraw);
    EXPECT_TRUE(world.state.preset_name);
    EXPECT_EQ(message_of(b), std::nullopt);

    // Import hands the request to the installed io, counting one import.
    EXPECT_EQ(kind_of(click_footer("Import")), Answer::Redraw);
    EXPECT_EQ(io.borrow()->imports, 1);

    r = click_footer("Export");
    List* menu = pushed<List>(r);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->items, (std::vector<std::string>{"This preset\u2026", "All user presets\u2026"}));
    const Rect export_button = b.footer_button_rect(0);
    // Two items give 2 × 18 + 6 = 42. The menu sits directly above the button, 150 wide, its
    // bottom at the button's top.
    EXPECT_EQ(text(menu->rect), text(Rect{export_button.x, export_button.y - 42, 150, 42}));

    // With sharing on, Share reports "Link copied" and hands one text to the io. A failing share
    // shows the error's text instead.
    io.borrow_mut()->sharing = true;
    EXPECT_EQ(kind_of(click_footer("Share")), Answer::Redraw);
    EXPECT_EQ(message_of(b), "Link copied");
    EXPECT_EQ(io.borrow()->shared_texts.size(), 1u);
    io.borrow_mut()->share_result = Error{"no network"};
    click_footer("Share");
    EXPECT_EQ(message_of(b), "no network");
}

TEST(PresetBrowserEvents, CursorIsAHandOverRows) {
    Shown world;
    PresetBrowser b = world.open();
    struct Case {
        float x, y;
        CursorKind want;
    };
    // A hand over the USER heading and over the Lead row. An arrow over the empty third preset
    // row, the search field, the close button and the footer.
    for (const Case& c : {Case{kFolderX, row_y(kUserRow), CursorKind::Hand}, Case{kPresetX, row_y(1), CursorKind::Hand},
                          Case{kPresetX, row_y(2), CursorKind::Arrow}, Case{kBrowser.x + 100, kBrowser.y + 14, CursorKind::Arrow},
                          Case{kBrowser.x + kBrowser.w - 10, kBrowser.y + 10, CursorKind::Arrow},
                          Case{kPresetX, kBrowser.y + kBrowser.h - 10, CursorKind::Arrow}})
        EXPECT_EQ(b.cursor_at(c.x, c.y), c.want) << c.x << ", " << c.y;
}

}  // namespace
