// PresetBrowser's geometry, columns, search filter, selection and scroll on rebuild,
// footer, drop target and drag label, and what it draws where.
#include "ui/presets/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/ui/presets/browser_support.h"
#include "ui/dialog.h"
#include "ui/paint.h"

namespace {

using namespace browsertest;

// Placement centres a 520 x 320 browser and shrinks it to stay 8 px inside a small faceplate. For
// 972 x 700: (972 - 520) / 2 = 226 and (700 - 320) / 2 = 190. For 537 x 337: (537 - 520) / 2 =
// 8.5, which rounds to 9. Opening also needs the state's preset store: once it is reset, open
// gives back an empty panel.
TEST(PresetBrowser, OpensOverTheMiddleOfTheFaceplateOnlyWithAStore) {
    struct Case {
        float w, h;
        Rect want;
    };
    const Case cases[] = {
        {972, 700, {226, 190, 520, 320}},  // the product's faceplate
        {400, 300, {8, 8, 384, 284}},      // small: 8 px inside
        {537, 337, {9, 9, 520, 320}},      // half pixels round away from zero
    };
    // Rects are compared through text(), so a failure prints all four numbers of both, with the
    // width as the case's tag.
    for (const Case& c : cases) EXPECT_EQ(text(PresetBrowser::placement(c.w, c.h)), text(c.want)) << c.w;

    BrowserWorld world;
    const Shared<Panel> browser = PresetBrowser::open(world.state);
    ASSERT_TRUE(browser);
    EXPECT_EQ(text(browser.borrow()->bounds()), text(kBrowser));
    EXPECT_TRUE(browser.borrow()->wants_keys());
    // The opaque part is the bounds inset by 3 on every side: 226 + 3 = 229, 190 + 3 = 193, 520 -
    // 6 = 514 and 320 - 6 = 314.
    EXPECT_EQ(text(browser.borrow()->opaque_rect()), "(229, 193, 514, 314)");
    world.state.presets.reset();
    EXPECT_FALSE(PresetBrowser::open(world.state));
}

// The folder column is 0.36 of the width, clamped to 100 ..= 170. At 520 wide, 187.2 clamps to
// 170; at 200, 72 rises to 100; at 300, 108 is kept.
TEST(PresetBrowser, GeometryFollowsTheWidth) {
    struct Case {
        float w;
        float folder;
    };
    // 0.36 w, at least 100 and at most 170.
    for (const Case& c : {Case{520, 170}, Case{200, 100}, Case{300, 108}}) {
        BrowserWorld world;
        PresetBrowser b = world.open();
        // The rect is overwritten after opening, so the layout methods must derive every rect from
        // b.rect each time they are called.
        b.rect = {10, 20, c.w, 300};
        EXPECT_FLOAT_EQ(b.folder_width(), c.folder) << c.w;
        const float f = b.folder_width();
        // The folder list starts 4 right and 27 below the browser's corner. Its height of 300 - 56
        // = 244 leaves room for the header and the footer.
        EXPECT_EQ(text(b.folder_list_rect()), text(Rect{14, 47, f, 244}));
        // The preset list starts 8 px right of the folder column and gets the rest of the width
        // less 12. At 520 wide that is x = 188 and w = 338.
        EXPECT_EQ(text(b.preset_list_rect()), text(Rect{10 + f + 8, 47, c.w - f - 12, 244}));
        EXPECT_EQ(text(b.search_rect()), text(Rect{15, 25, c.w - 36, 18}));
        // The close hit area is a 26 px square, 1 px down from the top, whose left edge is 27 px
        // in from the right edge.
        EXPECT_EQ(text(b.close_hit_rect()), text(Rect{10 + c.w - 27, 21, 26, 26}));
    }
}

// The first block has only user folders. Keys is made first and holds nothing, yet it is listed
// after Bass and still shown. The root is listed as Uncategorised, and "+ New Folder" comes last.
// In row_styles, 1 marks a heading and 0 an indented row.
TEST(PresetBrowser, FolderColumnListsHeadingsFoldersAndNewFolder) {
    {
        BrowserWorld world;
        world.add_folder("Keys");
        world.add("Bass", "Deep");
        PresetBrowser b = world.open();
        EXPECT_EQ(labels_of(b.folder_list),
                  (std::vector<std::string>{"USER", "   Uncategorised", "   Bass", "   Keys", "   + New Folder"}));
        EXPECT_EQ(b.folder_list.row_styles, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    }
    {
        // Factory folders in order of first appearance, each once.
        BrowserWorld world({{"Pads", "Warm", "name = Warm\nformat = 1\n"},
                            {"Basics", "Clean", "name = Clean\nformat = 1\n"},
                            {"Pads", "Cold", "name = Cold\nformat = 1\n"}});
        // These factory folders keep their first-seen order (Pads before Basics), not an
        // alphabetical one. With an empty store the USER part holds only Uncategorised and "+ New
        // Folder".
        PresetBrowser b = world.open();
        EXPECT_EQ(labels_of(b.folder_list), (std::vector<std::string>{"FACTORY", "   Pads", "   Basics", "USER",
                                                                        "   Uncategorised", "   + New Folder"}));
        EXPECT_EQ(b.folder_list.row_styles, (std::vector<uint8_t>{1, 0, 0, 1, 0, 0}));
        // Nothing current: the first factory folder, its presets in list order.
        EXPECT_EQ(b.selected_folder, PresetPlace::factory("Pads"));
        // Row 0 is the FACTORY heading, so the first factory folder is row 1. Its presets keep the
        // factory order, Warm before Cold.
        EXPECT_EQ(b.folder_list.selected, 1u);
        EXPECT_EQ(labels_of(b.preset_list), (std::vector<std::string>{"Warm", "Cold"}));
    }
}

// The store holds Bass {Deep, Lead}, Keys {Lead} and the root {Loose}. A known place wins over the
// name. Without a place, the first folder holding the name is chosen: Bass, where Lead is row 1
// after Deep. No name, or one that is found nowhere, falls back to the user root with no preset
// row selected.
TEST(PresetBrowser, InitialFolderAndSelectionFollowTheCurrentPreset) {
    struct Case {
        const char* name;
        std::optional<std::string> preset_name;
        PresetPlace place;
        PresetPlace want_folder;
        std::optional<size_t> want_row;  // in the preset list
    };
    const Case cases[] = {
        {"the current place", "Lead", PresetPlace::user("Keys"), PresetPlace::user("Keys"), 0},
        {"a place without that name", "Nope", PresetPlace::user("Keys"), PresetPlace::user("Keys"), std::nullopt},
        {"no place: the first entry of the name", "Lead", PresetPlace::nowhere(), PresetPlace::user("Bass"), 1},
        {"no name, no place: the root", std::nullopt, PresetPlace::nowhere(), PresetPlace::user(std::nullopt),
         std::nullopt},
        {"an unknown name: the root", "Nope", PresetPlace::nowhere(), PresetPlace::user(std::nullopt), std::nullopt},
    };
    for (const Case& c : cases) {
        BrowserWorld world;
        world.add("Bass", "Deep");
        world.add("Bass", "Lead");
        world.add("Keys", "Lead");
        world.add(std::nullopt, "Loose");
        world.state.preset_name = c.preset_name;
        world.state.preset_place = c.place;
        PresetBrowser b = world.open();
        EXPECT_EQ(b.selected_folder, c.want_folder) << c.name;
        EXPECT_EQ(b.preset_list.selected, c.want_row) << c.name;
        // A user-only column is USER (0), Uncategorised (1), Bass (2), Keys (3), then + New
        // Folder. The expected folder row is read off that order.
        const size_t folder_row = c.want_folder.folder == "Bass" ? 2 : c.want_folder.folder == "Keys" ? 3 : 1;
        EXPECT_EQ(b.folder_list.selected, folder_row) << c.name;
    }
}

// The current preset's folder was deleted by another program (or another instance)
// since: the browser opens on the user root, not on an empty column.
TEST(PresetBrowser, OpensOnTheUserRootWhenTheCurrentFolderIsGone) {
    // Only the root and Bass exist. "Gone" names no folder in the store, so the browser shows the
    // root's single preset, and folder row 1 (Uncategorised) is selected.
    BrowserWorld world;
    world.add("Bass", "Deep");
    world.add(std::nullopt, "Loose");
    world.state.preset_name = "Deep";
    world.state.preset_place = PresetPlace::user("Gone");
    PresetBrowser b = world.open();
    EXPECT_EQ(b.selected_folder, PresetPlace::user(std::nullopt));
    EXPECT_EQ(b.folder_list.selected, 1u);
    EXPECT_EQ(labels_of(b.preset_list), std::vector<std::string>{"Loose"});
    // The fallback only changes what the browser shows; state.preset_place is not rewritten.
    EXPECT_EQ(world.state.preset_place, PresetPlace::user("Gone")) << "the editor's own place is left alone";
}

// Rows are 18 px, so 40 rows are 720 px high, and 720 - 258 = 462 is the largest scroll. The
// selected row's centre goes to the middle of the view, then the scroll is clamped to 0 ..= 462.
// Row 20: 369 - 129 = 240. Row 6: 117 - 129 < 0, so 0. Row 39: 711 - 129 = 582, so 462. Row 30:
// 549 - 129 = 420.
TEST(PresetBrowser, CurrentPresetIsCentredAndTheScrollStopsAtBothEnds) {
    BrowserWorld world;
    for (int i = 0; i < 40; ++i) world.add("Many", fmt::format("P{:02}", i));
    // The view is 320 - 56 - 6 = 258 high; 40 rows overflow it by 462.
    struct Case {
        int row;
        float scroll;
    };
    for (const Case& c : {Case{20, 240}, Case{1, 0}, Case{6, 0}, Case{39, 462}, Case{30, 420}}) {
        world.state.preset_name = fmt::format("P{:02}", c.row);
        world.state.preset_place = PresetPlace::user("Many");
        PresetBrowser b = world.open();
        EXPECT_EQ(b.preset_list.selected, size_t(c.row));
        EXPECT_FLOAT_EQ(b.preset_list.scroll, c.scroll) << c.row;
    }
}

// Matching ignores case and surrounding blanks and looks only at preset names. Pluck is not found,
// though its folder's name holds "Bassy". Factory matches come first, then the user root, then
// user folders in order. Each label gets "  ·  Factory|User · folder", with the root named
// Uncategorised.
TEST(PresetBrowser, SearchMatchesNamesInEveryFolderAndLabelsTheirPlace) {
    BrowserWorld world({{"Basics", "Bass Basics", "name = Bass Basics\nformat = 1\n"}});
    world.add("Bass", "Deep Bass");
    world.add("Leads", "BASSLINE");
    world.add("Leads", "Saw");
    world.add(std::nullopt, "Sub bass");
    world.add("Bassy Folder", "Pluck");  // folder names are not searched
    PresetBrowser b = world.open();
    struct Case {
        const char* search;
        std::vector<std::string> want;
    };
    // Nothing is current, so the selected folder is the factory Basics. A blank-only search lists
    // that folder but still adds place labels; only the empty string gives plain names.
    const Case cases[] = {
        {"bass",
         {"Bass Basics  \u00B7  Factory \u00B7 Basics", "Sub bass  \u00B7  User \u00B7 Uncategorised",
          "Deep Bass  \u00B7  User \u00B7 Bass", "BASSLINE  \u00B7  User \u00B7 Leads"}},
        {"  BaSs ", {"Bass Basics  \u00B7  Factory \u00B7 Basics", "Sub bass  \u00B7  User \u00B7 Uncategorised",
                     "Deep Bass  \u00B7  User \u00B7 Bass", "BASSLINE  \u00B7  User \u00B7 Leads"}},
        // Blanks only: the selected folder's presets, still labelled with their place.
        {"  ", {"Bass Basics  \u00B7  Factory \u00B7 Basics"}},
        {"", {"Bass Basics"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        // applied_search is set directly and rebuild_presets is called, so the search field's own
        // text plays no part here.
        b.applied_search = c.search;
        b.rebuild_presets(world.state);
        EXPECT_EQ(labels_of(b.preset_list), c.want) << '"' << c.search << '"';
        // The entries stay in step with the list's labels, one for each row shown.
        EXPECT_EQ(b.entries.size(), c.want.size());
    }
}

// Without a PresetIo the footer has four buttons. Installing one adds Export and Import in front.
// When the io can share, Share joins at index 2, for seven buttons.
TEST(PresetBrowser, FooterButtonsAreRightAlignedAndShrinkTogether) {
    BrowserWorld world;
    PresetBrowser plain = world.open();
    EXPECT_EQ(plain.footer_labels(), (std::vector<std::string>{"Random", "Init", "Save", "Save As\u2026"}));
    auto io = world.install_io();
    PresetBrowser with_io = world.open();
    EXPECT_EQ(with_io.footer_labels(),
              (std::vector<std::string>{"Export", "Import", "Random", "Init", "Save", "Save As\u2026"}));
    io.borrow_mut()->sharing = true;
    // The io changed after with_io was opened, yet the count follows it. So footer_labels asks the
    // io on each call rather than at opening.
    EXPECT_EQ(with_io.footer_labels().size(), 7u);
    EXPECT_EQ(with_io.footer_labels()[2], "Share");
    // Sharing is switched off again, so the layout below is measured over the six labels.
    io.borrow_mut()->sharing = false;

    const TextEngine engine = TextEngine::current();
    const auto labels = with_io.footer_labels();
    // Full size: text width + 16, 4 apart, the last ending 5 before the right edge.
    float right = kBrowser.x + kBrowser.w - 1;
    // This walks from the last button to the first, moving `right` left by each button's width
    // plus the 4 px gap. The first right is 745, so the last button ends at 741, 5 px inside the
    // browser's right edge at 746.
    for (size_t i = labels.size(); i-- > 0;) {
        const float w = engine.measure(labels[i], 11, 1) + 16;
        const Rect r = with_io.footer_button_rect(i);
        EXPECT_FLOAT_EQ(r.x, std::round(right - (w + 4))) << labels[i];
        EXPECT_FLOAT_EQ(r.w, std::floor(w));
        // The buttons sit 25 px above the browser's bottom, 485 here, and are 20 high.
        EXPECT_FLOAT_EQ(r.y, kBrowser.y + kBrowser.h - 25);
        EXPECT_FLOAT_EQ(r.h, 20);
        right -= w + 4;
    }
    const Rect status = with_io.status_rect();
    // The status area ends 4 px left of the first button.
    EXPECT_FLOAT_EQ(status.x + status.w, with_io.footer_button_rect(0).x - 4);

    // 200 wide: all shrink by one factor and still fit inside.
    with_io.rect = {0, 0, 200, 300};
    // At 200 px there is not room enough, so one scale s = 194 / (sum of text width + 20) is
    // applied to every label's text width + 16, floored. The test asserts s < 1 so that the shrink
    // path is really taken.
    float total = 0;
    for (const std::string& l : labels) total += engine.measure(l, 11, 1) + 20;
    const float s = 194 / total;
    ASSERT_LT(s, 1);
    for (size_t i = 0; i < labels.size(); ++i) {
        const Rect r = with_io.footer_button_rect(i);
        EXPECT_FLOAT_EQ(r.w, std::floor(s * (engine.measure(labels[i], 11, 1) + 16))) << labels[i];
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.w, 200);
    }
}

// Bass is the current place, so its row is no target, and neither are headings, factory folders, +
// New Folder, empty space or the preset column. A point 5 px in from the browser's left edge is
// inside the column; 4.9 px is outside.
TEST(PresetBrowser, DropTargetsAreOtherUserFoldersOnly) {
    BrowserWorld world({{"Basics", "Clean", "name = Clean\nformat = 1\n"}});
    world.add("Bass", "Deep");
    world.add("Keys", "Soft");
    world.state.preset_place = PresetPlace::user("Bass");
    PresetBrowser b = world.open();
    // Rows: FACTORY, Basics, USER, Uncategorised, Bass, Keys, + New Folder.
    ASSERT_EQ(b.folder_rows.size(), 7u);
    ASSERT_EQ(b.entries.size(), 1u);
    struct Case {
        const char* name;
        float x, y;
        std::optional<size_t> row;
    };
    const Case cases[] = {
        {"another folder", kFolderX, row_y(5), 5},
        {"the root", kFolderX, row_y(3), 3},
        {"its own folder", kFolderX, row_y(4), std::nullopt},
        {"the USER heading", kFolderX, row_y(2), std::nullopt},
        {"a factory folder", kFolderX, row_y(1), std::nullopt},
        {"+ New Folder", kFolderX, row_y(6), std::nullopt},
        {"below the rows", kFolderX, row_y(7), std::nullopt},
        {"the preset column", kPresetX, row_y(5), std::nullopt},
        {"the column's left edge", kBrowser.x + 5, row_y(5), 5},
        {"left of the rows", kBrowser.x + 4.9f, row_y(5), std::nullopt},
    };
    for (const Case& c : cases) {
        // drop_target takes a pointer hold {entry index, x, y}. It gives back the row and the
        // folder it names, or nothing.
        const auto target = b.drop_target({0, c.x, c.y});
        EXPECT_EQ(target ? std::optional<size_t>(target->first) : std::nullopt, c.row) << c.name;
    }
    // The root's target folder is nullopt, while a named folder gives its name.
    EXPECT_EQ(b.drop_target({0, kFolderX, row_y(3)})->second, std::nullopt);
    EXPECT_EQ(b.drop_target({0, kFolderX, row_y(5)})->second, "Keys");
    // Entry 1 is out of range, since only Deep is listed, so no target is found even over a valid
    // row.
    EXPECT_FALSE(b.drop_target({1, kFolderX, row_y(5)}));  // no such entry
}

// The label is the name's width + 12 wide and 18 high. It sits 10 right of the pointer, centred on
// its y (300 - 9 = 291), and is pushed back to stay 1 px inside the browser. Near the right edge
// it ends at 745. Near the top it starts at 191 rather than 186. Near the bottom 496 + 18 would
// pass 509, so it starts at 491.
TEST(PresetBrowser, DragLabelStaysInsideTheBrowser) {
    BrowserWorld world;
    world.add(std::nullopt, "Deep");
    PresetBrowser b = world.open();
    const float w = TextEngine::current().measure("Deep", 11, 1) + 12;
    struct Case {
        const char* name;
        float px, py;
        Rect want;
    };
    const Case cases[] = {
        {"right of the pointer", 400, 300, {410, 291, w, 18}},
        {"left of it near the right edge", 740, 300, {745 - w, 291, w, 18}},
        {"1 px inside the top", 400, 195, {410, 191, w, 18}},
        {"19 px above the bottom", 400, 505, {410, 491, w, 18}},
    };
    for (const Case& c : cases) EXPECT_EQ(text(*b.drag_label_rect({0, c.px, c.py}, 1)), text(c.want)) << c.name;
    // Entry 3 does not exist, so there is no label rect.
    EXPECT_FALSE(b.drag_label_rect({3, 400, 300}, 1));
    // A name wider than the browser used to take its label out over the editor.
    b.entries[0].name = std::string(120, 'W');
    // An over-wide name's label is capped at the browser width less 2 and starts 1 px inside the
    // left edge.
    EXPECT_EQ(text(*b.drag_label_rect({0, 400, 300}, 1)), text(Rect{kBrowser.x + 1, 291, kBrowser.w - 2, 18}));
}

// ---- pictures ----

canvas::Pixmap draw_browser(const PresetBrowser& b, float scale = 1) { return picture(b, 972, 700, scale); }

// Steps over whole-pixel points in r and compares them with zero tolerance. It returns true at the
// first pixel that differs.
bool differ(const canvas::Pixmap& a, const canvas::Pixmap& b, const Rect& r) {
    for (float y = r.y; y < r.y + r.h; y += 1)
        for (float x = r.x; x < r.x + r.w; x += 1)
            if (!near(pixel(a, x, y), pixel(b, x, y), 0)) return true;
    return false;
}

// The hint area lies right of where a one-letter text and its caret would end. Once "x" is typed
// it must hold only background.
TEST(PresetBrowser, DrawsTheSearchHintOnlyWhileTheFieldIsEmpty) {
    BrowserWorld world;
    PresetBrowser b = world.open();
    const canvas::ColorU8 bg = over_backdrop(Theme().colour(Theme::Background));
    const Rect hint{kBrowser.x + 20, kBrowser.y + 7, 30, 14};  // right of a one-letter text and its caret
    EXPECT_GT(count_unlike(draw_browser(b), hint, bg, 1, 12), 10u);
    b.search_field.set_text("x");
    EXPECT_EQ(count_unlike(draw_browser(b), hint, bg, 1, 12), 0u);
}

// The rows are FACTORY 0, Basics 1, USER 2, Uncategorised 3, Bass 4 and + New Folder 5. The dots
// appear only for a user preset and a named user folder. Factory rows, the root, headings and +
// New Folder get none.
TEST(PresetBrowser, MenuDotsShowOnHoveredUserRowsOnly) {
    BrowserWorld world({{"Basics", "Clean", "name = Clean\nformat = 1\n"}});
    world.add("Bass", "Deep");
    // Rows: FACTORY, Basics, USER, Uncategorised, Bass, + New Folder.
    struct Case {
        const char* name;
        PresetPlace shown;
        std::optional<size_t> preset_hover, folder_hover;
        bool preset_dots, folder_dots;
    };
    const Case cases[] = {
        {"a user preset and a named folder", PresetPlace::user("Bass"), 0, 4, true, true},
        {"a factory preset and folder", PresetPlace::factory("Basics"), 0, 1, false, false},
        {"the root", PresetPlace::user(std::nullopt), std::nullopt, 3, false, false},
        {"+ New Folder and the heading", PresetPlace::user("Bass"), std::nullopt, 5, false, false},
        {"a heading", PresetPlace::user("Bass"), std::nullopt, 2, false, false},
    };
    for (const Case& c : cases) {
        world.state.preset_place = c.shown;
        PresetBrowser b = world.open();
        const canvas::Pixmap quiet = draw_browser(b);
        b.preset_menu_hover = c.preset_hover;
        b.folder_menu_hover = c.folder_hover;
        const canvas::Pixmap hovered = draw_browser(b);
        // With no hover, row 0's zone is checked, and it must stay the same.
        const float preset_row_y = c.preset_hover ? row_y(*c.preset_hover) : row_y(0);
        const float folder_row_y = c.folder_hover ? row_y(*c.folder_hover) : row_y(0);
        // The checked boxes, x 715 ..< 729 and 373 ..< 387, lie inside the preset and folder menu
        // zones named in the support file.
        EXPECT_EQ(differ(quiet, hovered, {715, preset_row_y - 3, 14, 6}), c.preset_dots) << c.name;
        EXPECT_EQ(differ(quiet, hovered, {373, folder_row_y - 3, 14, 6}), c.folder_dots) << c.name;
        // Nothing else changes.
        EXPECT_FALSE(differ(quiet, hovered, {kBrowser.x, kBrowser.y, 100, 320})) << c.name;
        // No dots while a drag is on.
        b.drag = PresetBrowser::PointerHold{0, 600, 400};
        const canvas::Pixmap dragging = draw_browser(b);
        b.preset_menu_hover.reset();
        b.folder_menu_hover.reset();
        EXPECT_FALSE(differ(dragging, draw_browser(b), {715, preset_row_y - 3, 14, 6})) << c.name;
        EXPECT_FALSE(differ(dragging, draw_browser(b), {373, folder_row_y - 3, 14, 6})) << c.name;
    }
}

// The dots used to be drawn over the end of a long name.
TEST(PresetBrowser, AHoveredRowCutsItsLongLabelBeforeTheMenuDots) {
    // Both zones run from 31 px left of the list's right edge, 30 wide and 16 high around the row
    // centre. A long row's zone must match a short row's pixel for pixel at every scale.
    BrowserWorld world;
    const std::string long_name = "Deep Bass Crush with the long tail, resampled twice at 4.7 bits";
    const std::string long_folder = "Basses that were made for the long night drive home";
    world.add(long_folder, "Short");
    world.add(long_folder, long_name);
    world.state.preset_place = PresetPlace::user(long_folder);
    PresetBrowser b = world.open();
    ASSERT_EQ(labels_of(b.preset_list), (std::vector<std::string>{long_name, "Short"}));
    // These are references into the lists. They stay valid because the layout does not change
    // within the test.
    const Rect& presets = b.preset_list.rect;
    const Rect& folders = b.folder_list.rect;
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        // From the menu zone's left edge to the list's right edge: a long row and a short
        // one look alike, dots over the hover fill and nothing else.
        const auto zone = [&](const Rect& list, size_t row) {
            return Rect{list.x + list.w - 31, row_y(row) - 8, 30, 16};
        };
        b.preset_menu_hover = 0;
        const canvas::Pixmap long_row = draw_browser(b, scale);
        b.preset_menu_hover = 1;
        const canvas::Pixmap short_row = draw_browser(b, scale);
        const Rect long_zone = zone(presets, 0), short_zone = zone(presets, 1);
        for (float y = 0; y < long_zone.h; y += 1)
            for (float x = 0; x < long_zone.w; x += 1)
                ASSERT_TRUE(near(pixel(long_row, long_zone.x + x, long_zone.y + y, scale),
                                 pixel(short_row, short_zone.x + x, short_zone.y + y, scale), 0))
                    << "preset row at scale " << scale << ", " << x << "," << y;
        // The label still runs up to the zone, ending in the ellipsis.
        const canvas::ColorU8 row_fill = pixel(short_row, presets.x + 3, row_y(1), scale);  // left of the label
        // Ink just left of the zone shows that the long label reaches the zone, with its ellipsis,
        // rather than being cut far earlier.
        EXPECT_GT(count_unlike(long_row, {long_zone.x - 12, long_zone.y, 12, 16}, row_fill, scale, 2), 0u) << scale;

        // The same for a long folder name (row 2, after USER and Uncategorised): nothing
        // between the cut (its first device pixel aside) and the dots' edge, 5.8 px on.
        b.preset_menu_hover.reset();
        // The long folder is row 2. Four px just after the cut must show only the hover fill, the
        // dots begin from about 6 px on, and the label's ink runs up to the zone.
        b.folder_menu_hover = 2;
        const canvas::Pixmap folder_row = draw_browser(b, scale);
        const Rect fz = zone(folders, 2);
        const canvas::ColorU8 hover = pixel(folder_row, folders.x + 3, row_y(2), scale);
        EXPECT_EQ(count_unlike(folder_row, {fz.x + 1, fz.y + 1, 4, fz.h - 2}, hover, scale, 2), 0u) << scale;
        EXPECT_GT(count_unlike(folder_row, {fz.x + 6, fz.y + 4, 18, 8}, hover, scale, 2), 0u) << "the dots, " << scale;
        EXPECT_GT(count_unlike(folder_row, {fz.x - 12, fz.y + 1, 12, fz.h - 2}, hover, scale, 2), 0u)
            << "the label up to the cut, " << scale;
        b.folder_menu_hover.reset();
    }
}

// The refusals and reports of imports, drops and saves, as the footer shows them.
const std::string kFooterTexts[] = {
    "Couldn't import: the file is larger than 32 MiB",
    "line 4: the comment is longer than 16 KiB",
    "Couldn't import: line 4: the comment is longer than 16 KiB",
    "line 4100: a preset holds at most 4096 values",
    "Couldn't import: line 4100: a preset holds at most 4096 values",
    "the library holds more than 10000 presets and folders",
    "Couldn't import: the library holds more than 10000 presets and folders",
    "Couldn't export: the library holds more than 10000 presets and folders",
    // A bad line quoted at its bound, 64 characters.
    "Couldn't import: line 5: expected `key = value`, found \u201C[Pads/Warm]] and then a great deal more of "
    "the same line\u2026\u201D",
};

// Joins the lines with single spaces, with none before the first; an empty vector gives an empty
// string.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
}

// The footer cut every refusal with an ellipsis ("Couldn't import: the file is larger
// than…"), even with four buttons beside it.
TEST(PresetBrowser, EveryFooterTextReadsWhole) {
    // This runs once without and once with a PresetIo, so the footer has four and then six buttons
    // beside the status text.
    for (const bool io : {false, true}) {
        BrowserWorld world;
        if (io) world.install_io();
        world.add(std::nullopt, "Deep");
        PresetBrowser b = world.open();
        const canvas::Pixmap quiet = draw_browser(b);
        Sheet sheet;  // the footer with each text, at 1 and 0.75
        for (const std::string& t : kFooterTexts) {
            SCOPED_TRACE(t);
            b.shared.borrow_mut()->message = t;
            // The joined lines must equal the whole text. So wrapping happens only at spaces, adds
            // no ellipsis, and makes at most two lines.
            const PresetBrowser::StatusLayout status = b.status_layout();
            EXPECT_EQ(joined(status.lines), t) << "every word, in order, no ellipsis";
            EXPECT_LE(status.lines.size(), 2u);
            for (const float scale : {0.75f, 1.0f, 1.5f, 2.0f}) {
                for (const std::string& line : status.lines) {
                    EXPECT_LE(status.text_x + TextEngine::current().measure(line, 11, scale), status.rect.x + status.rect.w)
                        << "\"" << line << "\" at scale " << scale;
                }
            }
            // Beside the buttons while it fits there; else the buttons give way to it.
            const Rect beside = b.status_rect();
            // A text shorter than twice the space beside the buttons, less 40, fits in two lines
            // there. Such a text must never make the buttons give way.
            const bool fits_beside = TextEngine::current().measure(t, 11, 1) < 2 * (beside.x + beside.w - status.text_x) - 40;
            // When the buttons give way, the status takes the whole footer, and a point inside
            // Save hits no button.
            if (status.buttons_give_way) {
                EXPECT_EQ(text(status.rect), text(b.footer_rect()));
                const Rect save = b.footer_button_rect(b.footer_labels().size() - 2);
                EXPECT_EQ(b.footer_button_at(save.x + 5, save.y + 5), std::nullopt);
            } else {
                EXPECT_EQ(text(status.rect), text(beside));
            }
            EXPECT_TRUE(!fits_beside || !status.buttons_give_way);
            // Ink up to the end of every line, at the scales a small editor works in.
            for (const float scale : {0.75f, 1.0f}) {
                const canvas::Pixmap shown = draw_browser(b, scale);
                const canvas::ColorU8 bg = pixel(shown, kBrowser.x + 3, status.rect.y + 2, scale);
                const float n = float(status.lines.size());
                for (size_t i = 0; i < status.lines.size(); ++i) {
                    const float end = status.text_x + TextEngine::current().measure(status.lines[i], 11, scale);
                    // Line centres are spread about the status rect's middle by the line pitch.
                    // With two lines the offsets are -0.5 and +0.5 pitch; with one it is 0.
                    const float cy = status.rect.y + status.rect.h / 2 + (float(i) - (n - 1) / 2) * dialog::kLinePitch;
                    EXPECT_GT(count_unlike(shown, {end - 6, cy - 5, 6, 8}, bg, scale, 12), 0u)
                        << "the end of line " << i << " at " << scale;
                }
                sheet.add(shown, {kBrowser.x, kBrowser.y + kBrowser.h - 30, kBrowser.w, 30}, scale);
            }
        }
        // The sheet is written into the build folder, with a different name for the run without
        // io.
        const std::string out = fmt::format("{}/browser_footer{}.png", MORVEX_BINARY_DIR, io ? "" : "_without_io");
        EXPECT_TRUE(sheet.write(out)) << out;
        b.shared.borrow_mut()->message.reset();
        // Once the message is cleared, the picture must match the one from before any message was
        // set.
        EXPECT_TRUE(same_pixels(draw_browser(b), quiet));
    }
}

// While the buttons give way, a press on the footer puts them back: the text was read.
TEST(PresetBrowser, APressOnTheFooterBringsTheButtonsBack) {
    // The last footer text, the long quoted line, is set to make the buttons give way. A press
    // where Save would be only clears the message and repaints the footer. The test then checks
    // that nothing was saved and that Save can be hit again.
    BrowserWorld world;
    world.install_io();
    PresetBrowser b = world.open();
    const Rect save = b.footer_button_rect(b.footer_labels().size() - 2);
    b.shared.borrow_mut()->message = kFooterTexts[std::size(kFooterTexts) - 1];
    ASSERT_TRUE(b.status_layout().buttons_give_way);
    const OverlayResponse r = b.on_event(press(save.x + 5, save.y + 5), world.state);
    // The damage is exactly the footer rect, not the whole browser.
    EXPECT_EQ(text(damage_of(r)), text(std::vector<Rect>{b.footer_rect()}));
    EXPECT_EQ(b.shared.borrow()->message, std::nullopt);
    EXPECT_FALSE(world.state.preset_name) << "nothing was saved";
    EXPECT_EQ(b.footer_button_at(save.x + 5, save.y + 5), b.footer_labels().size() - 2);
}

// A search match's place used to be cut away first ("Deep Bass Crush with the lo…").
TEST(PresetBrowser, ASearchMatchKeepsItsPlaceAndShortensItsName) {
    // Only the long name matches "bass", since Sub does not. Its place suffix is kept whole, and
    // the name is cut with an ellipsis before it.
    BrowserWorld world;
    const std::string long_name = "Deep Bass Crush with the long tail, resampled twice at 4.7 bits";
    world.add("Bass", long_name);
    world.add("Bass", "Sub");
    PresetBrowser b = world.open();
    b.search_field.text = b.applied_search = "bass";
    b.filter_presets(world.state);
    ASSERT_EQ(labels_of(b.preset_list),
              (std::vector<std::string>{long_name + "  \u00B7  User \u00B7 Bass"}));
    for (const float scale : {0.75f, 1.0f, 2.0f}) {
        // The available width is the list width less 2, 6 and 9 of padding. The fitted text must
        // fit within it, with a 1e-3 slack for float measuring.
        const float width = b.preset_list.rect.w - 2 - 6 - 9;
        const std::string shown = b.preset_list.fit_label(0, width, scale);
        EXPECT_TRUE(shown.ends_with("\u2026  \u00B7  User \u00B7 Bass")) << shown << " at " << scale;
        EXPECT_TRUE(shown.starts_with("Deep Bass Crush")) << shown;
        EXPECT_LE(TextEngine::current().measure(shown, 11, scale), width + 1e-3f);
    }
    keep_picture(draw_browser(b, 2), "browser-search-long-name");
    // Without a search the plain name is cut at its end.
    b.search_field.text = b.applied_search = "";
    b.filter_presets(world.state);
    // With no search, the labels have no protected ends, so fit_label cuts a plain name at its
    // end.
    EXPECT_TRUE(b.preset_list.kept_ends.empty());
}

// A dragged name too long for its label used to be cut mid-letter.
TEST(PresetBrowser, LongTextsEndInAnEllipsis) {
    BrowserWorld world;
    world.add(std::nullopt, "Deep");
    PresetBrowser b = world.open();

    // A drag on entry 0 makes the drag label part of every drawing below.
    b.drag = PresetBrowser::PointerHold{0, 600, 400};
    const auto dragged = [&](const std::string& name) {
        b.entries[0].name = name;
        return draw_browser(b);
    };
    std::string long_name;
    while (TextEngine::current().measure(long_name, 11, 1) < kBrowser.w) long_name += "Deep Bass ";
    EXPECT_TRUE(shows_cut_with_ellipsis(dragged, long_name)) << "the drag label";
}

// The user rows are USER 0, Uncategorised 1, Bass 2, Keys 3 and + New Folder 4. A drag over Keys,
// which is not the current folder, outlines that row in the accent colour. Over Bass, its own
// folder, there is no outline.
TEST(PresetBrowser, DragDrawsTheDropHighlightAndTheLabel) {
    BrowserWorld world;
    world.add("Bass", "Deep");
    world.add("Keys", "Soft");
    world.state.preset_place = PresetPlace::user("Bass");
    PresetBrowser b = world.open();
    const canvas::ColorU8 accent{226, 38, 46, 255};
    const Rect keys_row = b.folder_row_rect(3);
    b.drag = PresetBrowser::PointerHold{0, kFolderX, row_y(3)};
    const canvas::Pixmap p = draw_browser(b, 2);
    // The outline's left edge is accent at full opacity.
    EXPECT_TRUE(near(pixel(p, keys_row.x + 0.5f, keys_row.y + 9, 2), accent, 8)) << text(pixel(p, keys_row.x + 0.5f, keys_row.y + 9, 2));
    // Over its own folder: no highlight.
    b.drag->y = row_y(2);
    const canvas::Pixmap own = draw_browser(b, 2);
    EXPECT_FALSE(near(pixel(own, keys_row.x + 0.5f, b.folder_row_rect(2).y + 9, 2), accent, 8));
    // Over its own folder only the label needs repainting. Over a target, the damage also holds
    // the row grown by 2 px, for the outline.
    EXPECT_EQ(b.drag_damage(*b.drag).size(), 1u);  // the label only
    b.drag->y = row_y(3);
    const auto d = b.drag_damage(*b.drag);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(text(d[0]), text(paint::inset(keys_row, -2)));
}

}  // namespace
