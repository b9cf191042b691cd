// The panels the browser opens and their callbacks: row menus and where they open,
// rename fields, delete confirmations with their counts, "Move to…", the export menu,
// and that every callback reports through the shared cell, also after a rebuild.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/ui/presets/browser_support.h"
#include "ui/editor.h"
#include "ui/paint.h"
#include "ui/presets/library.h"

namespace {

using namespace browsertest;

// Rows: USER, Uncategorised, Bass, Keys, + New Folder; Bass shown.
struct Shown : BrowserWorld {
    Shown() {
        add("Bass", "Deep");
        add("Bass", "Lead");
        add("Keys", "Soft");
        add(std::nullopt, "Loose");
        state.preset_place = PresetPlace::user("Bass");
    }
};

// The choice of the menu that a press at the point pushes: what it answers with.
OverlayResponse choose(PresetBrowser& b, EditorState& state, const InputEvent& at, size_t choice) {
    OverlayResponse r = b.on_event(at, state);
    List* menu = pushed<List>(r);
    if (!menu) {
        ADD_FAILURE() << "no menu";
        return {};
    }
    return menu->activate(choice, state);
}
constexpr size_t kBassRow = 2, kKeysRow = 3;

TEST(PresetBrowserMenus, MenusOpenAtThePointerAndStayInsideTheWindow) {
    struct Case {
        const char* name;
        float px, py, height;
        Rect want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"at the pointer", 300, 200, 60, {300, 200, 150, 60}},
        {"the right edge", 900, 200, 60, {820, 200, 150, 60}},
        {"the left edge", -5, 200, 42, {2, 200, 150, 42}},
        {"no x", nan, 200, 42, {820, 200, 150, 42}},
        {"fits to 2 px from the bottom", 300, 638, 60, {300, 638, 150, 60}},
        {"above the pointer near the bottom", 300, 639, 60, {300, 579, 150, 60}},
        {"never above the top", 300, 40, 690, {300, 2, 150, 690}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(PresetBrowser::menu_rect(c.px, c.py, c.height, 972, 700)), text(c.want)) << c.name;
}

TEST(PresetBrowserMenus, RenamingAPreset) {
    Shown world;
    world.state.preset_name = "Deep";
    PresetBrowser b = world.open();
    OverlayResponse r = choose(b, world.state, press(kPresetMenuX, row_y(0)), 0);
    TextField* field = pushed<TextField>(r);
    ASSERT_TRUE(field);
    EXPECT_EQ(name_of(kind_of(r)), std::string("Replace"));
    EXPECT_EQ(field->text, "Deep");
    EXPECT_EQ(field->placeholder, "Preset Name");
    EXPECT_EQ(text(field->rect), text(Rect{405, b.preset_row_rect(0).y, 336, 18}));

    // Onto a name that is taken: the store's words in the footer, the field stays.
    EXPECT_EQ(kind_of(field->commit("Lead", world.state)), Answer::Redraw);
    EXPECT_EQ(message_of(b), "a preset called \"Bass/Lead\" already exists");
    EXPECT_EQ(world.listing()[1], "Bass: Deep Lead");
    // Only the case changes: allowed.
    EXPECT_EQ(kind_of(field->commit("DEEP", world.state)), Answer::Close);
    EXPECT_EQ(world.state.preset_name, "DEEP");
    // Trimmed, and the current preset follows.
    b.refresh(world.state);
    world.state.preset_name = "Lead";
    OverlayResponse again = choose(b, world.state, press(kPresetMenuX, row_y(1)), 0);
    EXPECT_EQ(kind_of(pushed<TextField>(again)->commit(" Leader ", world.state)), Answer::Close);
    EXPECT_TRUE(world.on_disk("Bass", "Leader"));
    EXPECT_FALSE(world.on_disk("Bass", "Lead"));
    EXPECT_EQ(world.state.preset_name, "Leader");
    EXPECT_EQ(message_of(b), std::nullopt);
    EXPECT_TRUE(b.shared.borrow()->dirty);
}

// The store takes names of any length (a library import, a file saved elsewhere); the
// field used to open on the first 64 characters, and Enter renamed the file to them.
TEST(PresetBrowserMenus, RenamingALongNamedPresetWithoutTypingChangesNothing) {
    BrowserWorld world;
    const std::string long_name(67, 'L');
    world.add("Bass", long_name);
    world.add_folder("Long " + std::string(60, 'F'));
    world.state.preset_place = PresetPlace::user("Bass");
    world.state.preset_name = long_name;
    PresetBrowser b = world.open();
    ASSERT_EQ(labels_of(b.preset_list), std::vector<std::string>{long_name});
    const std::string before = *world.disk().load(PresetRef("Bass", long_name));

    OverlayResponse r = choose(b, world.state, press(kPresetMenuX, row_y(0)), 0);
    TextField* field = pushed<TextField>(r);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text, long_name) << "the field opens on the whole name";
    EXPECT_EQ(kind_of(field->on_event(key(KeyCode::Enter), world.state)), Answer::Close);
    EXPECT_EQ(world.listing()[1], "Bass: " + long_name);
    EXPECT_EQ(world.disk().load(PresetRef("Bass", long_name)), before) << "the file is untouched";
    EXPECT_EQ(world.state.preset_name, long_name);

    // The same for a folder whose name is past the limit.
    const std::string folder = "Long " + std::string(60, 'F');
    b.refresh(world.state);
    OverlayResponse f = choose(b, world.state, press(kFolderMenuX, row_y(3)), 0);
    TextField* folder_field = pushed<TextField>(f);
    ASSERT_TRUE(folder_field);
    EXPECT_EQ(folder_field->text, folder);
    EXPECT_EQ(kind_of(folder_field->on_event(key(KeyCode::Enter), world.state)), Answer::Close);
    EXPECT_EQ(world.listing()[2], folder + ":");
}

TEST(PresetBrowserMenus, RenamingAFolderKeepsTheSelectionOnlyForTheSelectedFolder) {
    for (const bool selected : {true, false}) {
        Shown world;
        world.state.preset_name = "Deep";
        if (!selected) world.state.preset_place = PresetPlace::user("Keys");
        PresetBrowser b = world.open();
        OverlayResponse r = choose(b, world.state, press(kFolderMenuX, row_y(kBassRow)), 0);
        TextField* field = pushed<TextField>(r);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text, "Bass");
        EXPECT_EQ(field->placeholder, "Folder Name");
        EXPECT_EQ(text(field->rect), text(Rect{231, b.folder_row_rect(kBassRow).y, 168, 18}));
        EXPECT_EQ(kind_of(field->commit("Keys", world.state)), Answer::Redraw);  // taken
        EXPECT_EQ(message_of(b), "a folder called \"Keys\" already exists");
        EXPECT_EQ(kind_of(field->commit(" Low End ", world.state)), Answer::Close);
        EXPECT_TRUE(files::exists(world.root() / "Low End"));
        b.refresh(world.state);
        if (selected) {
            EXPECT_EQ(b.selected_folder, PresetPlace::user("Low End"));
        } else {
            EXPECT_EQ(b.selected_folder, PresetPlace::user("Keys"));
            EXPECT_EQ(world.state.preset_place, PresetPlace::user("Keys"));
        }
    }
    // The current preset's folder follows the rename.
    Shown world;
    world.state.preset_name = "Deep";
    PresetBrowser b = world.open();
    OverlayResponse r = choose(b, world.state, press(kFolderMenuX, row_y(kBassRow)), 0);
    pushed<TextField>(r)->commit("Low End", world.state);
    EXPECT_EQ(world.state.preset_place, PresetPlace::user("Low End"));
}

TEST(PresetBrowserMenus, DeletingAFolderSaysHowManyPresetsGoWithIt) {
    struct Case {
        int presets;
        const char* want;
    };
    for (const Case& c : {Case{0, "Delete \u201CPads\u201D?"}, Case{1, "Delete \u201CPads\u201D and its preset?"},
                          Case{3, "Delete \u201CPads\u201D and its 3 presets?"}}) {
        Shown world;
        world.add_folder("Pads");
        for (int i = 0; i < c.presets; ++i) world.add("Pads", fmt::format("P{}", i));
        world.state.preset_name = "P0";
        world.state.preset_place = PresetPlace::user("Pads");
        PresetBrowser b = world.open();
        // Rows: USER, Uncategorised, Bass, Keys, Pads, + New Folder.
        OverlayResponse r = choose(b, world.state, press(kFolderMenuX, row_y(4)), 1);
        ConfirmDialog* ask = pushed<ConfirmDialog>(r);
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->message, c.want);
        EXPECT_EQ(ask->action_label, "Delete");
        EXPECT_EQ(text(ask->rect), "(356, 313, 260, 74)");
        EXPECT_EQ(kind_of(ask->callback(world.state)), Answer::Close);
        EXPECT_FALSE(files::exists(world.root() / "Pads"));
        EXPECT_EQ(world.state.preset_place, PresetPlace::nowhere());
        EXPECT_EQ(message_of(b), "Deleted \u201CPads\u201D");
        b.refresh(world.state);
        EXPECT_EQ(b.selected_folder, PresetPlace::user(std::nullopt));
    }
}

// The confirmation removes the presets it counted and no more: files the browser does
// not show, and a preset saved after the question, keep the folder, and the footer says so.
TEST(PresetBrowserMenus, DeletingAFolderKeepsWhatItDidNotCount) {
    Shown world;
    world.add_folder("Old");
    for (const char* name : {"Kick", "Snare", "Hat"}) world.add("Old", name);
    for (const char* name : {" Bass.preset", "COM1.preset", "Lead.PRESET", "Kick.preset.bak"})
        put_file(world.root() / "Old" / u8path(name), "not listed");
    world.state.preset_name = "Kick";
    world.state.preset_place = PresetPlace::user("Old");
    PresetBrowser b = world.open();
    // Rows: USER, Uncategorised, Bass, Keys, Old, + New Folder.
    OverlayResponse r = choose(b, world.state, press(kFolderMenuX, row_y(4)), 1);
    ConfirmDialog* ask = pushed<ConfirmDialog>(r);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->message, "Delete \u201COld\u201D and its 3 presets?");
    world.add("Old", "Late");  // another instance, while the question is shown
    EXPECT_EQ(kind_of(ask->callback(world.state)), Answer::Close);
    EXPECT_EQ(message_of(b), "Deleted 3 presets; \u201COld\u201D still holds 5 other files");
    EXPECT_EQ(world.state.preset_place, PresetPlace::nowhere());  // its preset went
    for (const char* name : {" Bass.preset", "COM1.preset", "Lead.PRESET", "Kick.preset.bak"})
        EXPECT_EQ(file_text(world.root() / "Old" / u8path(name)), "not listed") << name;
    EXPECT_EQ(world.listing(), (std::vector<std::string>{"-: Loose", "Bass: Deep Lead", "Keys: Soft", "Old: Late"}));
}

// A preset too large to read opens with the reason; an export of all leaves it out and
// says so when the dialog reports the file written.
TEST(PresetBrowserMenus, APresetTooLargeToReadSaysSoAndTheExportCountsIt) {
    Shown world;
    auto io = world.install_io();
    put_file(world.root() / "Keys" / "Big.preset", "");
    std::filesystem::resize_file(world.root() / "Keys" / "Big.preset", kMaxPresetFileBytes + 1);  // sparse
    world.state.preset_place = PresetPlace::user("Keys");
    PresetBrowser b = world.open();
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[0].name, "Big");
    b.open_entry(0, world.state);
    EXPECT_EQ(message_of(b), "\u201C" "Big\u201D: the file is larger than 32 MiB");

    const Rect export_button = b.footer_button_rect(0);
    EXPECT_EQ(kind_of(choose(b, world.state, press(export_button.x + 5, export_button.y + 5), 1)), Answer::Close);
    ASSERT_EQ(io.borrow()->exports.size(), 1u);
    EXPECT_EQ(PresetLibrary::parse(io.borrow()->exports[0].contents)->presets.size(), 4u);
    EXPECT_EQ(world.state.export_note, "left out 1 preset that could not be read");
}

TEST(PresetBrowserMenus, DeletingThePresetItCameFromLeavesTheNameWithoutAPlace) {
    Shown world;
    world.state.preset_name = "Lead";
    PresetBrowser b = world.open();
    OverlayResponse r = choose(b, world.state, press(kPresetMenuX, row_y(1)), 2);
    ConfirmDialog* ask = pushed<ConfirmDialog>(r);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->message, "Delete \u201CLead\u201D?");
    EXPECT_EQ(kind_of(ask->callback(world.state)), Answer::Close);
    EXPECT_FALSE(world.on_disk("Bass", "Lead"));
    EXPECT_EQ(world.state.preset_name, "Lead");
    EXPECT_EQ(world.state.preset_place, PresetPlace::nowhere());
    EXPECT_EQ(message_of(b), "Deleted \u201CLead\u201D");
    // So a later Save asks where to write.
    EXPECT_EQ(world.state.save_current(), std::nullopt);
    // Deleted twice (another window was quicker): the store's words.
    EXPECT_EQ(kind_of(ask->callback(world.state)), Answer::Close);
    EXPECT_EQ(message_of(b), "no preset \"Bass/Lead\"");
}

TEST(PresetBrowserMenus, MoveToListsEveryOtherFolder) {
    Shown world;
    world.state.preset_name = "Deep";
    PresetBrowser b = world.open();
    OverlayResponse r = choose(b, world.state, press(kPresetMenuX, row_y(0)), 1);
    List* targets = pushed<List>(r);
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->items, (std::vector<std::string>{"Uncategorised", "Keys"}));
    EXPECT_EQ(text(targets->rect), text(Rect{kPresetMenuX, row_y(0), 150, 42}));
    EXPECT_EQ(kind_of(targets->activate(1, world.state)), Answer::Close);
    EXPECT_EQ(world.listing(), (std::vector<std::string>{"-: Loose", "Bass: Lead", "Keys: Deep Soft"}));
    EXPECT_EQ(world.state.preset_place, PresetPlace::user("Keys"));
    b.refresh(world.state);
    EXPECT_EQ(b.selected_folder, PresetPlace::user("Keys"));  // the browser follows
    EXPECT_EQ(b.preset_list.selected, 0u);

    // From the root: every sub-folder, no "Uncategorised". A clash closes and reports.
    world.add("Bass", "Loose");
    b.selected_folder = PresetPlace::user(std::nullopt);
    b.rebuild_folders();
    b.rebuild_presets(world.state);
    r = choose(b, world.state, press(kPresetMenuX, row_y(0)), 1);
    targets = pushed<List>(r);
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->items, (std::vector<std::string>{"Bass", "Keys"}));
    EXPECT_EQ(kind_of(targets->activate(0, world.state)), Answer::Close);
    EXPECT_EQ(message_of(b), "a preset called \"Bass/Loose\" already exists");
    EXPECT_TRUE(world.on_disk(std::nullopt, "Loose"));

    // With no sub-folders the list is empty and one row high.
    BrowserWorld bare;
    bare.add(std::nullopt, "Only");
    PresetBrowser lone = bare.open();
    const Shared<Panel> empty = PresetBrowser::move_to_list(lone.shared, 300, 300, 972, 700, PresetRef(std::nullopt, "Only"),
                                                            PresetPlace::user(std::nullopt));
    EXPECT_EQ(text(empty.borrow()->bounds()), "(300, 300, 150, 24)");
}

TEST(PresetBrowserMenus, ExportsThePresetOrTheLibrary) {
    Shown world;
    auto io = world.install_io();
    PresetBrowser b = world.open();
    const Rect export_button = b.footer_button_rect(0);
    const InputEvent at_export = press(export_button.x + 5, export_button.y + 5);

    EXPECT_EQ(kind_of(choose(b, world.state, at_export, 0)), Answer::Close);
    ASSERT_EQ(io.borrow()->exports.size(), 1u);
    EXPECT_EQ(io.borrow()->exports[0].name, "Init.preset");  // nothing current
    EXPECT_EQ(io.borrow()->exports[0].contents, world.state.export_current().second);

    b.open_entry(1, world.state);
    choose(b, world.state, at_export, 0);
    EXPECT_EQ(io.borrow()->exports.back().name, "Lead.preset");

    EXPECT_EQ(kind_of(choose(b, world.state, at_export, 1)), Answer::Close);
    EXPECT_EQ(io.borrow()->exports.back().name, "User presets.presetbank");
    const auto library = PresetLibrary::parse(io.borrow()->exports.back().contents);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->presets.size(), 4u);
    EXPECT_EQ(library->product, "Morvex");

    BrowserWorld empty;
    auto none = empty.install_io();
    PresetBrowser bare = empty.open();
    EXPECT_EQ(kind_of(choose(bare, empty.state, at_export, 1)), Answer::Close);
    EXPECT_TRUE(none.borrow()->exports.empty());
    EXPECT_EQ(message_of(bare), "No user presets to export");
    EXPECT_TRUE(bare.shared.borrow()->dirty);
}

TEST(PresetBrowserMenus, AnExportImportWouldRefuseIsNotOffered) {
    BrowserWorld world;
    auto io = world.install_io();
    // More presets than one library may hold, written straight to disk: a hundred to a
    // folder, since Wine looks through the whole folder for every new file's name.
    constexpr size_t kPerFolder = 100;
    for (size_t i = 0; i <= PresetLibrary::kMaxEntries; ++i) {
        const std::filesystem::path folder = world.root() / fmt::format("F{}", i / kPerFolder);
        if (i % kPerFolder == 0) std::filesystem::create_directories(folder);
        std::ofstream(folder / fmt::format("P{}.preset", i)) << "name = P\n";
    }
    PresetBrowser b = world.open();
    const Rect export_button = b.footer_button_rect(0);
    EXPECT_EQ(kind_of(choose(b, world.state, press(export_button.x + 5, export_button.y + 5), 1)), Answer::Close);
    EXPECT_TRUE(io.borrow()->exports.empty());
    EXPECT_EQ(message_of(b), "Couldn't export: the library holds more than 10000 presets and folders");
}

TEST(PresetBrowserMenus, ExportMenuSitsAboveTheExportButton) {
    Shown world;
    world.install_io();
    PresetBrowser b = world.open();
    const Rect button = b.footer_button_rect(0);
    EXPECT_EQ(text(b.export_menu_rect()), text(Rect{button.x, button.y - 42, 150, 42}));
    // A browser low in a short window: the menu goes higher.
    b.window_h = button.y;
    EXPECT_EQ(text(b.export_menu_rect()), text(Rect{button.x, button.y - 84, 150, 42}));
}

TEST(PresetBrowserMenus, CallbacksWorkAfterTheBrowserRebuilt) {
    Shown world;
    PresetBrowser b = world.open();
    OverlayResponse r = choose(b, world.state, press(kPresetMenuX, row_y(1)), 2);
    ConfirmDialog* ask = pushed<ConfirmDialog>(r);
    ASSERT_TRUE(ask);
    // Things change below the dialog: another folder shown, the columns rebuilt.
    b.on_event(press(kFolderX, row_y(kKeysRow)), world.state);
    b.on_event(release(kFolderX, row_y(kKeysRow)), world.state);
    ASSERT_EQ(labels_of(b.preset_list), (std::vector<std::string>{"Soft"}));
    EXPECT_EQ(kind_of(ask->callback(world.state)), Answer::Close);
    EXPECT_FALSE(world.on_disk("Bass", "Lead"));  // the preset the menu was for
    EXPECT_TRUE(world.on_disk("Keys", "Soft"));
    EXPECT_TRUE(std::holds_alternative<PanelRefresh::Whole>(b.refresh(world.state).kind));
    EXPECT_EQ(message_of(b), "Deleted \u201CLead\u201D");
}

}  // namespace
