// Files dropped on the editor, end to end: the plug-in made through its entry and
// factory, its EditorState, Model, bridge and AudioLink, an Editor fed the drop as the
// editor window hands it over, process calls that show what the host receives, and a
// state save and reload into a second instance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "product/editor.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"
#include "tests/ui/editor_instance.h"
#include "tests/ui/presets/temp_folder.h"
#include "ui/editor.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

namespace {

using testhost::gesture_event;
using testhost::Seen;
using testhost::value_event;
using Events = EditorInstance::Events;

ParamTable table() { return morvex::param_table(); }

// A value for every parameter away from its default.
std::vector<float> away_from_defaults() {
    // Each parameter takes the value at 0.37 of its range; where that equals the default as
    // sanitize leaves it, it takes the value at 0.81 instead. So every entry differs from its
    // default, and applying the vector moves every parameter. A parameter whose default sits at
    // 0.37 ends up at 0.81.
    std::vector<float> v;
    for (const ParamSpec& s : table()) {
        float x = s.denormalize(0.37f);
        if (x == s.sanitize(s.default_value)) x = s.denormalize(0.81f);
        v.push_back(x);
    }
    return v;
}

// Pairs values[i] with table()[i].id in order, so `values` must follow table order and be no
// longer than the table. Product and version default to the editor's own identity. Passing nullopt
// is how the foreign and versionless cases build their files.
std::string preset_text(std::string_view name, const std::vector<float>& values,
                        std::optional<std::string> product = "Morvex", std::optional<std::string> version = "0.3.1") {
    Preset p;
    p.name = std::string(name);
    for (size_t i = 0; i < values.size(); ++i) p.values.emplace_back(table()[i].id, values[i]);
    p.product = std::move(product);
    p.version = std::move(version);
    // The fixed comment is what the reload test later expects as preset_comment on the second
    // instance.
    p.comment = "made for the drop";
    return p.to_text(table());
}

class PresetDrop : public EditorInstance {
public:
    // The editor opens with a file store rooted at temp/Presets, so imported libraries land inside
    // the fixture's folder. The first process result is thrown away so later comparisons see only
    // events caused by the test's own steps.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            open_editor([&](EditorState& s) { s.set_presets(std::make_unique<FilePresetStore>(temp / "Presets"), {}); }));
        (void)process();
    }

    std::vector<float> values() {
        std::vector<float> v;
        // Every read of editor state goes through `with`, which hands over the EditorState; the
        // result is copied out before the lambda returns.
        with([&](EditorState& s) { v = s.model.values(); });
        return v;
    }
    std::optional<std::string> status() {
        std::optional<std::string> t;
        with([&](EditorState& s) { t = s.status; });
        return t;
    }
    std::string file(std::string_view name, std::string_view text) {
        // The file goes into the temporary folder, and the returned path is in files::display
        // form, the string the drop event carries.
        put_file(temp / name, text);
        return files::display(temp / name);
    }
    // Dropped over the middle of the faceplate, as the window hands a drop over.
    // The drop, and the ticks that finish a file too large to read at once.
    void drop(std::vector<std::string> paths) {
        // Each drop happens 16 later than anything before it. Inside the same `with`, the editor
        // is ticked in 16 steps until `imports` is empty, so a file read in slices finishes before
        // the checks. A drop that queues nothing gets no tick at all.
        now += 16;
        with([&](EditorState& s) {
            editor->on_window_event(s, {InputEvent::FilesDropped{std::move(paths), 486, 350}, now});
            while (!s.imports.empty()) editor->tick(s, now += 16);
        });
    }
    // Gesture begin, value and end for each parameter whose value differs from `before`.
    static Events gestures(const std::vector<float>& before, const std::vector<float>& after) {
        // Expected host output: for each parameter whose value changed, in table order, a gesture
        // begin, the new value and a gesture end. Equal vectors give an empty list, matching a
        // drop that applies nothing.
        Events e;
        for (size_t i = 0; i < after.size(); ++i) {
            if (before[i] == after[i]) continue;
            const clap_id id = table()[i].id;
            e.push_back(gesture_event(CLAP_EVENT_PARAM_GESTURE_BEGIN, id));
            e.push_back(value_event(id, double(after[i])));
            e.push_back(gesture_event(CLAP_EVENT_PARAM_GESTURE_END, id));
        }
        return e;
    }

    // The store root and every dropped file share this folder, so both vanish with the fixture.
    TempFolder temp;
};

TEST_F(PresetDrop, ADroppedPresetSetsEveryParameterReachesTheHostAsGesturesAndSurvivesAReload) {
    const std::vector<float> before = values(), want = away_from_defaults();
    // Three spellings of the extension, so the case of ".preset" must not matter.
    for (const char* name : {"Night.PRESET", "Night.preset", "Night.Preset"}) {
        SCOPED_TRACE(name);
        // Without init_preset the second and third drops would find the values already equal to
        // `want`, and `gestures` would expect nothing. `start` is read after the reset for the
        // same reason.
        with([&](EditorState& s) { s.init_preset(); });
        const std::vector<float> start = values();
        (void)process();
        drop({file(name, preset_text("Night Drive", want))});
        EXPECT_EQ(values(), want);
        // The status and what the editor actually shows must agree.
        EXPECT_EQ(status(), "Imported “Night Drive”");
        EXPECT_EQ(editor->shown_status(), "Imported “Night Drive”");
        EXPECT_EQ(process(), gestures(start, want));
    }
    // Every parameter moved from its default, so the expected host output holds three events per
    // parameter.
    ASSERT_EQ(gestures(before, want).size(), 3 * table().size()) << "every parameter moved";

    // A knob edit afterwards marks the preset modified; a reload keeps all of it.
    testhost::editor_drag(plugin.get(), 0, {table()[0].denormalize(0.6f)});
    (void)process();
    // `edited` already holds the dragged value of the first parameter, so the reload must keep the
    // knob edit as well as the dropped values.
    const std::vector<float> edited = values();
    const std::vector<uint8_t> saved = plugin.save();

    // A separate host and plugin, so the loaded state can only come from `saved`.
    testhost::Host other_host;
    testhost::Plugin other{other_host};
    ASSERT_TRUE(other.load(saved));
    for (size_t i = 0; i < table().size(); ++i) EXPECT_EQ(other.value(table()[i].id), edited[i]) << i;
    auto state = instance_of(other.get())->plugin->main.editor.borrow();
    EXPECT_EQ(state->preset_name, "Night Drive");
    EXPECT_EQ(state->preset_comment, "made for the drop");
    // A dropped preset has no place in any folder. It stays modified because of the knob edit made
    // after the drop.
    EXPECT_EQ(state->preset_place, PresetPlace::nowhere());
    EXPECT_TRUE(state->preset_modified);
}

TEST_F(PresetDrop, ADroppedLibraryGoesIntoTheUserFolderWithItsReportAsStatus) {
    TempFolder source;
    FilePresetStore source_store(source / "Presets");
    const std::vector<float> want = away_from_defaults();
    const auto text = preset_text("x", want);
    // One preset at the store root and two in Pads, all with the same text. Only their refs
    // differ.
    for (const auto& [folder, name] : {std::pair<std::optional<std::string>, std::string>{std::nullopt, "Crisp"},
                                       {"Pads", "Warm"}, {"Pads", "Wide"}}) {
        ASSERT_TRUE(source_store.save(PresetRef(folder, name), bytes_of(text)));
    }
    // The library is written from the source store, whose folder is not the editor's.
    const std::string library = write_library(source_store, ProductIdentity{"Morvex", "0.3.1"}).text;
    const std::vector<float> before = values();

    drop({file("Mine.PresetBank", library)});
    EXPECT_EQ(status(), "Imported 3 presets");
    // A preset at the root lands directly under Presets, and a folder's presets land under a
    // subfolder of the same name.
    for (const char* stored : {"Crisp.preset", "Pads/Warm.preset", "Pads/Wide.preset"}) {
        EXPECT_TRUE(files::is_file(temp / "Presets" / u8path(stored))) << stored;
    }
    // A library only stores files: the editor's values stay put and the host receives nothing.
    EXPECT_EQ(values(), before) << "a library applies nothing";
    EXPECT_TRUE(process().empty());

    // The library again: every name is taken, so each comes in renamed.
    drop({file("again.PRESETBANK", library)});
    // The second drop finds all three names taken. Each is stored under a numbered name, such as
    // "Warm" becoming "Warm 2".
    EXPECT_EQ(status(), "Imported 3 presets (3 renamed)");
    EXPECT_TRUE(files::is_file(temp / "Presets" / u8path("Pads/Warm 2.preset")));
}

TEST_F(PresetDrop, ADamagedOrForeignFileChangesNothingAndSaysWhy) {
    const std::vector<float> want = away_from_defaults();
    struct Case {
        const char* name;
        std::string file_name, text;
        bool store;
        std::string status;
    };
    // A library header with its three lines and no sections, used for the case with no user
    // folder.
    const std::string library = std::string(PresetLibrary::kHeader) + "\nlibrary = 1\nproduct = Morvex\nversion = 0.3.1\n";
    // Only the last case clears the store, and the reset stays for the rest of the loop, so it
    // must come last. The versionless preset is reported as made by 0.1.0.
    const Case cases[] = {
        {"another product", "Other.preset", preset_text("Other", want, "Crushinator"), true,
         "Couldn't import: it is a Crushinator preset, not Morvex"},
        {"no version line", "Old.preset", preset_text("Old", want, "Morvex", std::nullopt), true,
         "Couldn't import: it was made by Morvex 0.1.0; this is 0.3.1, which reads 0.3.x"},
        {"a damaged value", "Damaged.preset", "name = Damaged\nformat = 1\np1 = 0.5\np2 = loud\n", true,
         "Couldn't import: line 4: \"loud\" is not a number"},
        {"no name line", "Nameless.preset", "format = 1\np1 = 0.5\n", true, "Couldn't import: no `name = ...` line"},
        {"a library without a user folder", "Bank.presetbank", library, false,
         "Couldn't import: this editor keeps no user presets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.store) with([&](EditorState& s) { s.presets.reset(); });
        // Setting the name to "Kept" first lets each case prove that a failed import leaves the
        // current preset's name and its unmodified flag untouched.
        with([&](EditorState& s) { s.preset_name = "Kept"; });
        const std::vector<float> before = values();
        drop({file(c.file_name, c.text)});
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(values(), before);
        EXPECT_TRUE(process().empty());
        with([&](EditorState& s) {
            EXPECT_EQ(s.preset_name, "Kept");
            EXPECT_FALSE(s.preset_modified);
        });
    }
}

// A hand-edited file whose editor put a UTF-8 byte-order mark first.
TEST_F(PresetDrop, AByteOrderMarkIsSkippedInDroppedPresetsLibrariesAndStoredPresets) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<float> before = values(), want = away_from_defaults();
    drop({file("Hand.preset", bom + preset_text("Hand made", want))});
    EXPECT_EQ(status(), "Imported “Hand made”");
    EXPECT_EQ(values(), want);

    // Library lines before the first section count from 1: header, then `library`, `product`,
    // `version`. After a blank line comes one [Kept] section holding a whole preset.
    drop({file("Hand.presetbank", bom + std::string(PresetLibrary::kHeader) +
                                      "\nlibrary = 1\nproduct = Morvex\nversion = 0.3.1\n\n[Kept]\n" +
                                      preset_text("Kept", before))});
    EXPECT_EQ(status(), "Imported 1 preset");

    // One put into the preset folder by hand: stepping reaches it and applies it.
    put_file(temp / "Presets" / "Also.preset", bom + preset_text("Also", before));
    // From the init state, stepping forward is expected to reach "Also", the file placed at the
    // root by hand, and apply it from the root of the user folder.
    with([&](EditorState& s) {
        s.init_preset();
        ASSERT_TRUE(s.step_preset(true));
        EXPECT_EQ(s.preset_name, "Also");
        EXPECT_EQ(s.preset_place, PresetPlace::user(std::nullopt));
    });
}

// A dropped file beyond the bound is refused from its size, unread (a sparse 2 GiB file
// here), and a bad line of any length reaches the status as a short excerpt.
TEST_F(PresetDrop, HugeFilesAreRefusedUnreadAndBadLinesAreQuotedShort) {
    const std::vector<float> before = values();
    // An empty file grown to 2 << 30 bytes. It is refused from its size alone, so nothing of it
    // has to be read.
    put_file(temp / "Huge.preset", "");
    std::filesystem::resize_file(temp / "Huge.preset", uintmax_t(2) << 30);
    const std::string library = std::string(PresetLibrary::kHeader) + "\nlibrary = 1\nproduct = Morvex\nversion = 0.3.1\n";
    // `line` is a 1 MiB run of 'x'; `dots` is the 64 characters the status is expected to quote,
    // followed by an ellipsis.
    const std::string line(1 << 20, 'x'), dots(64, 'x');
    struct Case {
        const char* name;
        std::string path;
        std::string status;
    };
    const Case cases[] = {
        {"2 GiB", files::display(temp / "Huge.preset"), "Couldn't import: the file is larger than 32 MiB"},
        {"a comment of a megabyte", file("Long.preset", preset_text("Long", before) + "comment = " + line),
         "Couldn't import: line 45: the comment is longer than 16 KiB"},
        {"a megabyte line in a library", file("Bad.presetbank", library + line),
         "Couldn't import: line 5: expected `library = 1` or a `[folder/name]` section, found \"" + dots + "\u2026\""},
        {"a long bad line in one of its presets", file("Part.presetbank", library + "[Pad]\nname = Pad\n" + line.substr(0, 60000)),
         "Imported 0 presets (1 skipped: “Pad”: line 2: expected `key = value`, found \"" + dots + "\u2026\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the name "Kept", checked again after the drop.
        with([&](EditorState& s) { s.preset_name = "Kept"; });
        drop({c.path});
        EXPECT_EQ(status(), c.status);
        // A refused file must show the same message the status holds, including the shortened
        // excerpt.
        EXPECT_EQ(editor->shown_status(), c.status);
        EXPECT_EQ(values(), before);
        EXPECT_TRUE(process().empty());
        with([&](EditorState& s) { EXPECT_EQ(s.preset_name, "Kept"); });
    }
}

TEST_F(PresetDrop, SeveralFilesAreReadInTurnAndTheLastOneSaysHowItWent) {
    const std::vector<float> before = values(), want = away_from_defaults();
    // The text file is passed over, the good preset is applied, and the foreign one fails. The
    // status comes from the last file read.
    drop({file("notes.txt", "hello"), file("Good.preset", preset_text("Good", want)),
          file("Foreign.preset", preset_text("Foreign", before, "Crushinator"))});
    EXPECT_EQ(values(), want) << "the good one was applied";
    EXPECT_EQ(status(), "Couldn't import: it is a Crushinator preset, not Morvex");
    // The host receives only the good preset's gestures; the refused file adds nothing.
    EXPECT_EQ(process(), gestures(before, want));
    with([&](EditorState& s) { EXPECT_EQ(s.preset_name, "Good"); });

    // Nothing for the presets: the drop goes on to the controls and shows nothing.
    with([&](EditorState& s) { s.status.reset(); });
    drop({file("notes.txt", "hello"), file("Readme.md", "# hi")});
    EXPECT_EQ(status(), std::nullopt);
    // Neither file is a preset, so the values the first drop applied stay.
    EXPECT_EQ(values(), want);
}

}  // namespace
