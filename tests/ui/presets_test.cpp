// The editor's preset actions on an EditorState of its own, with a store in a temporary
// folder and a scripted PresetIo: apply, Init, step across factory and user folders,
// save, save as through the dialog with its overwrite confirmation, export, import of
// texts and dropped files, random presets and the modified flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/ui/presets/processes.h"
#include "tests/ui/presets/temp_folder.h"
#include "tests/ui/recording_host.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/paint.h"
#include "ui/presets/browser.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Three labels, so the stepped Mode parameter takes the values 0, 1 and 2, the set the random test
// expects to see.
const std::string_view kModes[] = {"Soft", "Hard", "Fold"};
// Each parameter's id (10, 20, 30, 40) differs from its index (0 to 3): Preset values and the
// factory texts' p10 lines key on ids, while the model and values() use indices. The defaults make
// defaults() {0, 1, 1, 25}.
std::vector<ParamSpec> make_specs() {
    return {
        ParamSpec::continuous("Gain", -24, 24, 0).with_unit("dB").with_decimals(1).with_id(10),
        ParamSpec::stepped("Mode", kModes, 1).with_id(20),
        ParamSpec::toggle("On", 1).with_id(30),
        ParamSpec::continuous("Drive", 0, 100, 25).with_taper(Taper::skew(10)).with_id(40),
    };
}
const std::vector<ParamSpec> kSpecs = make_specs();
// Indices into kSpecs and into the model's value vector, not ids.
constexpr uint32_t kGain = 0, kMode = 1, kOn = 2, kDrive = 3;

// The window the editor lays out in, 972 by 700, with an embedded faceplate image of the same
// size; the dialog positions checked below are centred in it.
const Layout kLayout{{}, {}, 972, 700, {ImageAsset::Embedded, {}, 972, 700}};

// "kind index value" for each message, so that failures read well.
std::vector<std::string> texts(const std::vector<LinkMessage>& sent) {
    std::vector<std::string> out;
    for (const LinkMessage& m : sent) {
        switch (m.kind) {
            case LinkKind::Value: out.push_back(fmt::format("value {} {}", m.index, m.value)); break;
            case LinkKind::GestureBegin: out.push_back(fmt::format("begin {}", m.index)); break;
            case LinkKind::GestureEnd: out.push_back(fmt::format("end {}", m.index)); break;
            case LinkKind::PresetLoad: out.push_back("preset"); break;
            // Any other kind is printed by its number, so an unexpected message still reads in a
            // failure.
            default: out.push_back(fmt::format("kind {}", int(m.kind)));
        }
    }
    return out;
}

// A preset text of this table: name, values by index, then the metadata lines.
std::string preset_text(std::string_view name, std::vector<std::pair<uint32_t, float>> values,
                        std::optional<std::string> product = "Morvex", std::optional<std::string> version = "0.3.1",
                        std::optional<std::string> comment = std::nullopt) {
    // Values come by index and are stored under the spec's id, as the text keys them. The default
    // product and version match PresetBench's identity, so these texts pass an import's check;
    // nullopt leaves that line out.
    Preset p;
    p.name = std::string(name);
    for (auto [index, v] : values) p.values.emplace_back(kSpecs[index].id, v);
    p.product = std::move(product);
    p.version = std::move(version);
    p.comment = std::move(comment);
    return p.to_text(kSpecs);
}

// The platform's dialogs as a script: what the editor asked for, and results to hand out.
struct ScriptedIo final : PresetIo {
    // Each export request as its suggested name and the bytes it would write.
    std::vector<std::pair<std::string, std::string>> exports;
    int imports = 0;
    // Handed out by poll one per call, oldest first; an empty queue means no result is ready.
    std::deque<PresetIoResult> results;
    std::vector<std::vector<uint32_t>> drops;
    // The answer accept_drop gives; every drop is recorded in drops whatever the answer.
    bool take_drops = false;

    void export_dialog(std::string_view name, std::span<const uint8_t> contents) override {
        exports.emplace_back(std::string(name), std::string(contents.begin(), contents.end()));
    }
    void import_dialog() override { ++imports; }
    bool accept_drop(std::span<const uint32_t> items) override {
        drops.emplace_back(items.begin(), items.end());
        return take_drops;
    }
    // Sharing is reported unavailable and share always fails.
    bool can_share() override { return false; }
    Status share(std::string_view) override { return Error{"no sharing"}; }
    std::optional<PresetIoResult> poll() override {
        if (results.empty()) return std::nullopt;
        PresetIoResult r = std::move(results.front());
        results.pop_front();
        return r;
    }
};

// Lists one preset that it cannot load: a file taken away between the listing and the step.
struct ForgetfulStore final : PresetStore {
    // One listing: the user root (no folder) with the single name Lost, which load then never
    // finds.
    std::vector<FolderListing> list() override { return {{{"Lost"}, std::nullopt}}; }
    std::optional<std::string> load(const PresetRef&) override { return std::nullopt; }
    // Every write is refused, and exists answers false, so nothing here ever changes.
    Status save(const PresetRef&, std::span<const uint8_t>) override { return Error{"read-only"}; }
    Status remove(const PresetRef&) override { return Error{"read-only"}; }
    Status create_folder(std::string_view) override { return Error{"read-only"}; }
    Status rename_folder(std::string_view, std::string_view) override { return Error{"read-only"}; }
    Result<FolderRemoval> delete_folder(std::string_view, std::span<const std::string>) override {
        return Error{"read-only"};
    }
    bool exists(const PresetRef&) override { return false; }
    Status rename(const PresetRef&, std::string_view) override { return Error{"read-only"}; }
    Status move_to(const PresetRef&, std::optional<std::string_view>) override { return Error{"read-only"}; }
    Result<std::string> new_folder() override { return Error{"read-only"}; }
};

// An EditorState over a small table with the product identity; the store, when asked
// for, lives in a temporary folder.
class PresetBench {
public:
    // Saved and exported presets take these as product and version, and imports are checked
    // against them.
    PresetBench() {
        state.product_name = "Morvex";
        state.product_version = "0.3.1";
    }

    // The store in the temporary folder, with the factory list.
    void with_store(std::span<const FactoryPreset> factory = {}) {
        // A FilePresetStore over root(); the factory presets are handed over as a list next to it
        // and are not written to disk.
        state.set_presets(std::make_unique<FilePresetStore>(root()), factory);
    }
    // Under the bench's own temporary folder, so every bench has a separate store.
    std::filesystem::path root() const { return temp / "Presets"; }
    // A user preset's path: the root when folder is nullopt, else that subfolder, with .preset
    // added to the name.
    std::filesystem::path file(std::optional<std::string_view> folder, std::string_view name) const {
        std::filesystem::path p = root();
        if (folder) p /= u8path(*folder);
        return p / u8path(std::string(name) + ".preset");
    }
    // Parent folders are created first, so a preset can be put into a folder no store has made
    // yet.
    void put_preset(std::optional<std::string_view> folder, std::string_view name, std::string_view text) {
        (void)files::create_directories(file(folder, name).parent_path());
        put_file(file(folder, name), text);
    }
    // The preset stored on disk, parsed.
    Preset stored(std::optional<std::string_view> folder, std::string_view name) const {
        // A file that is missing (read as <missing>) or does not parse gives a preset named
        // <unreadable> with no values.
        auto p = Preset::parse(file_text(file(folder, name)));
        return p ? *p : Preset{"<unreadable>", {}, {}, {}, {}, {}, {}};
    }

    // An edit made as the editor makes one: a gesture around the value from EditSource::Editor,
    // then flush_edits. The modified-flag test shows a gesture without a value, or a host value,
    // does not mark the preset modified.
    void edit(uint32_t param, float value) {
        EditContext ctx = state.model.edit(EditSource::Editor);
        ctx.begin_gesture(param);
        ctx.set_value(param, value);
        ctx.end_gesture(param);
        state.flush_edits();
    }
    // In spec order, indexed by kGain and the others.
    std::vector<float> values() const { return state.model.values(); }
    std::vector<float> defaults() const { return default_values(kSpecs); }

    // The four fields the preset actions change together, compared in one expectation.
    struct Identity {
        std::optional<std::string> name, comment;
        PresetPlace place;
        bool modified;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const { return {state.preset_name, state.preset_comment, state.preset_place, state.preset_modified}; }

    // Declared before state: record must exist when state's RecordingHost is built from it, and
    // members are destroyed in reverse, so state and its store go before the folder is removed.
    TempFolder temp;
    HostRecord record;
    EditorState state{kLayout, kSpecs, {}, std::make_unique<RecordingHost>(record)};
};

// Each test gets a fresh bench, and with it a fresh temporary folder.
class PresetActions : public ::testing::Test, public PresetBench {};

TEST_F(PresetActions, ApplyingSendsOneNoticeThenGesturedEditsOfTheChangedValuesAsOneUndoGroup) {
    edit(kGain, 3);
    state.preset_place = PresetPlace::user("Pads");
    state.random_note = "Bass";
    // Only what the apply sends is checked, so the edit's messages and edits_sent are cleared
    // first.
    record.sent.clear();
    state.edits_sent = false;

    Preset p;
    p.name = "Warm";
    p.values = {{10, 3}, {20, 2}, {40, 50}, {99, 7}};  // gain unchanged, On missing, an unknown id
    p.comment = "soft and wide";
    state.apply_preset(p);

    // One notice, then a gesture per changed value: Mode (index 1) to 2 and Drive (index 3) to 50.
    // Gain is already 3, On is not in the preset and id 99 matches no spec, so none of these is
    // sent.
    EXPECT_THAT(texts(record.sent), ElementsAre("preset", "begin 1", "value 1 2", "end 1", "begin 3", "value 3 50", "end 3"));
    EXPECT_EQ(values(), (std::vector<float>{3, 2, 1, 50}));
    // The place set before the apply stays; name and comment are the preset's and the modified
    // flag is clear.
    EXPECT_EQ(identity(), (Identity{"Warm", "soft and wide", PresetPlace::user("Pads"), false}));
    // A plain apply forgets the note a random preset left.
    EXPECT_EQ(state.random_note, std::nullopt);
    EXPECT_TRUE(state.edits_sent);
    EXPECT_FALSE(state.applying_preset);

    ASSERT_TRUE(state.undo());  // one step takes the whole preset back
    // Gain 3 from the earlier edit stays; Mode and Drive return to 1 and 25.
    EXPECT_EQ(values(), (std::vector<float>{3, 1, 1, 25}));
}

TEST_F(PresetActions, TheModifiedFlagFollowsValueEditsOnlyAndClearsAtEveryApplyAndSave) {
    with_store();
    state.apply_preset(Preset{"Warm", {}, {}, {}, {}, {}, {}});
    EXPECT_FALSE(state.preset_modified);
    {
        EditContext ctx = state.model.edit(EditSource::Editor);
        ctx.begin_gesture(kGain);
        ctx.end_gesture(kGain);
    }
    state.flush_edits();
    EXPECT_FALSE(state.preset_modified) << "a gesture alone";
    // A value loaded from the host side is not an edit of the preset.
    state.model.load_values(kGain, 5);  // from the host
    state.flush_edits();
    EXPECT_FALSE(state.preset_modified) << "a host value";
    edit(kGain, 4);
    EXPECT_TRUE(state.preset_modified);
    // The identity goes into the plug-in state as these two strings.
    EXPECT_THAT(state.state_strings(), ElementsAre(std::pair<std::string, std::string>{"preset.name", "Warm"},
                                                   std::pair<std::string, std::string>{"preset.modified", "1"}));
    // Saving into the user root under the same name clears the flag, as applying does.
    ASSERT_TRUE(state.save_preset_as("Warm", std::nullopt));
    EXPECT_FALSE(state.preset_modified);
    edit(kGain, 6);
    EXPECT_TRUE(state.preset_modified);
    // Init clears it too.
    state.init_preset();
    EXPECT_FALSE(state.preset_modified);
}

TEST_F(PresetActions, InitPutsEveryParameterAtItsDefaultAndForgetsThePreset) {
    // Every value off its default, and a comment, so Init has everything to reset.
    state.apply_preset(Preset{"Warm", {{10, 7}, {20, 0}, {30, 0}, {40, 80}}, {}, {}, {}, {}, "a comment"});
    state.preset_place = PresetPlace::user(std::nullopt);
    edit(kGain, 9);
    state.init_preset();
    EXPECT_EQ(values(), defaults());
    // Name, comment and place are all forgotten, and the flag is clear.
    EXPECT_EQ(identity(), (Identity{std::nullopt, std::nullopt, PresetPlace::nowhere(), false}));
}

// Factory presets first, then the user root and the user folders, each in store order.
class Stepping : public PresetActions {
public:
    // The root holds dusty, whose name line says otherwise, and Crisp; Pads holds Warm with a
    // comment. Each gain tells which preset was applied.
    Stepping() {
        put_preset(std::nullopt, "dusty", preset_text("a name line that differs", {{kGain, 4}}));
        put_preset(std::nullopt, "Crisp", preset_text("Crisp", {{kGain, 3}}));
        put_preset("Pads", "Warm", preset_text("Warm", {{kGain, 5}}, "Morvex", "0.3.1", "pad comment"));
        with_store(kFactory);
    }
    // Two factory presets in one folder; p10 is the gain's id, so Alpha applies gain 1 and Beta
    // gain 2.
    static constexpr FactoryPreset kFactory[] = {
        {"Classics", "Alpha", "name = Alpha\nformat = 1\np10 = 1\n"},
        {"Classics", "Beta", "name = Beta\nformat = 1\np10 = 2\n"},
    };
};

TEST_F(Stepping, StepsForwardAndBackAcrossFactoryAndUserFoldersAndWrapsAtBothEnds) {
    struct Case {
        const char* name;
        PresetPlace place;
        std::optional<std::string> current;
        bool forward;
        PresetPlace want_place;
        std::string want;
        float gain;
    };
    const auto root = PresetPlace::user(std::nullopt), pads = PresetPlace::user("Pads");
    const auto classics = PresetPlace::factory("Classics");
    // The order the cases expect is Alpha, Beta, Crisp, dusty, Pads/Warm. A current name counts as
    // a position only with the place it is listed in; otherwise forward gives the first and back
    // the last. Crisp before dusty, and lower-case crisp matching nothing, fit a byte-wise
    // comparison.
    const Case cases[] = {
        {"no current preset, forward: the first", PresetPlace::nowhere(), std::nullopt, true, classics, "Alpha", 1},
        {"no current preset, back: the last", PresetPlace::nowhere(), std::nullopt, false, pads, "Warm", 5},
        {"a name from nowhere is no position", PresetPlace::nowhere(), "Crisp", false, pads, "Warm", 5},
        {"factory to user", classics, "Beta", true, root, "Crisp", 3},
        {"user back to factory", root, "Crisp", false, classics, "Beta", 2},
        {"within the root", root, "Crisp", true, root, "dusty", 4},
        {"root to folder", root, "dusty", true, pads, "Warm", 5},
        {"the last wraps to the first", pads, "Warm", true, classics, "Alpha", 1},
        {"the first wraps back to the last", classics, "Alpha", false, pads, "Warm", 5},
        {"a deleted preset starts at the first", root, "Gone", true, classics, "Alpha", 1},
        {"and back at the last", root, "Gone", false, pads, "Warm", 5},
        {"the same name in another folder", pads, "Crisp", true, classics, "Alpha", 1},
        {"names match byte for byte", root, "crisp", true, classics, "Alpha", 1},
    };
    // Each case moves gain to −10 first, so the checked gain shows the apply happened and the flag
    // shows it cleared the edit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.preset_place = c.place;
        state.preset_name = c.current;
        edit(kGain, -10);
        ASSERT_TRUE(state.step_preset(c.forward));
        EXPECT_EQ(state.preset_name, c.want) << "the entry's name, not its name line";
        EXPECT_EQ(state.preset_place, c.want_place);
        EXPECT_EQ(state.model.value(kGain), c.gain);
        EXPECT_FALSE(state.preset_modified);
    }
    // Forward from dusty lands on Pads/Warm, whose stored comment becomes the current one.
    state.preset_place = PresetPlace::user(std::nullopt);
    state.preset_name = "dusty";
    ASSERT_TRUE(state.step_preset(true));
    EXPECT_EQ(state.preset_comment, "pad comment");
}

TEST_F(PresetActions, AStepThatFindsNothingToApplySaysWhyAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(PresetBench&)> setup;
        std::string want;
    };
    // Both step directions must fail with the case's message.
    const Case cases[] = {
        {"no store", [](PresetBench&) {}, "No presets yet"},
        {"an empty store and no factory presets", [](PresetBench& t) { t.with_store(); }, "No presets yet"},
        {"a listed preset that cannot be read",
         [](PresetBench& t) { t.state.set_presets(std::make_unique<ForgetfulStore>(), {}); }, "“Lost” has gone"},
        {"a preset that does not parse",
         [](PresetBench& t) {
             t.put_preset(std::nullopt, "Broken", "format = 1\n");
             t.with_store();
         },
         "“Broken”: " + Preset::parse("format = 1\n").error()},
        {"a stored preset with a comment beyond 16 KiB",
         [](PresetBench& t) {
             // A comment one byte over Preset::kMaxTextBytes.
             t.put_preset(std::nullopt, "Big", "name = Big\ncomment = " + std::string(Preset::kMaxTextBytes + 1, 'c'));
             t.with_store();
         },
         "“Big”: line 2: the comment is longer than 16 KiB"},
        {"a stored file beyond what is ever read",
         [](PresetBench& t) {
             // The file is then made 2 GiB (2 << 30 bytes), far beyond the 32 MiB in the message,
             // which shows the refusal comes from its size.
             t.put_preset(std::nullopt, "Huge", "");
             std::filesystem::resize_file(t.file(std::nullopt, "Huge"), uintmax_t(2) << 30);  // sparse
             t.with_store();
         },
         "“Huge”: the file is larger than 32 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bench per case, since each setup installs its own store or none.
        PresetBench t;
        c.setup(t);
        t.edit(kGain, 2);
        t.state.preset_name = "Mine";
        const Identity before = t.identity();
        const std::size_t sent = t.record.sent.size();
        for (bool forward : {true, false}) {
            const Status s = t.state.step_preset(forward);
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error(), c.want);
        }
        // A failed step leaves the identity, the values and the host's messages as they were.
        EXPECT_EQ(t.identity(), before);
        EXPECT_EQ(t.state.model.value(kGain), 2);
        EXPECT_EQ(t.record.sent.size(), sent);
    }
}

TEST_F(Stepping, SaveWritesOverTheCurrentUserPresetAndOnlyThere) {
    state.preset_place = PresetPlace::user(std::nullopt);
    state.preset_name = "dusty";
    ASSERT_TRUE(state.step_preset(true));  // Pads/Warm
    edit(kGain, 7);
    edit(kMode, 0);
    ASSERT_TRUE(state.preset_modified);
    // save_current gives nullopt when there is no user preset to write over, else the store's
    // status.
    const std::optional<Status> saved = state.save_current();
    ASSERT_TRUE(saved && *saved);
    const Preset p = stored("Pads", "Warm");
    // The stored values are the current ones; product and version come from the bench and the
    // comment is the one the step loaded.
    EXPECT_EQ(p.values_for(kSpecs), values());
    EXPECT_EQ(p.product, "Morvex");
    EXPECT_EQ(p.version, "0.3.1");
    EXPECT_EQ(p.comment, "pad comment");
    EXPECT_EQ(identity(), (Identity{"Warm", "pad comment", PresetPlace::user("Pads"), false}));
    EXPECT_EQ(stored(std::nullopt, "Crisp").values_for(kSpecs)[kGain], 3) << "no other preset is touched";

    // The identity goes into the plug-in state and back, and Save still knows where to write.
    edit(kGain, 2);
    // reloaded has its own temporary folder with no Pads in it; the restored strings alone are
    // enough for Save to write Pads/Warm there.
    PresetBench reloaded;
    reloaded.with_store();
    reloaded.state.restore_strings(state.state_strings());
    // modified is true because gain was edited after the save and before the strings were taken.
    EXPECT_EQ(reloaded.identity(), (Identity{"Warm", "pad comment", PresetPlace::user("Pads"), true}));
    const std::optional<Status> again = reloaded.state.save_current();
    EXPECT_TRUE(again && *again);

    struct Case {
        const char* name;
        PresetPlace place;
        std::optional<std::string> current;
    };
    // None of these has a user preset to write over, so save_current does nothing and returns
    // nullopt.
    const Case not_applicable[] = {
        {"a preset from a drop", PresetPlace::nowhere(), "Warm"},
        {"a factory preset", PresetPlace::factory("Classics"), "Alpha"},
        {"a user place without a name", PresetPlace::user("Pads"), std::nullopt},
    };
    for (const Case& c : not_applicable) {
        SCOPED_TRACE(c.name);
        state.preset_place = c.place;
        state.preset_name = c.current;
        EXPECT_EQ(state.save_current(), std::nullopt);
    }
}

TEST_F(PresetActions, SaveAsWritesIntoANewFolderAndMakesItTheCurrentPreset) {
    // Without a store Save As fails with this message.
    EXPECT_EQ(state.save_preset_as("Bright", std::nullopt).error(), "no presets");
    with_store();
    edit(kDrive, 60);
    state.preset_comment = "kept";
    // Keys does not exist yet; the save creates it.
    ASSERT_TRUE(state.save_preset_as("Bright", "Keys"));
    EXPECT_TRUE(files::is_file(file("Keys", "Bright")));
    EXPECT_EQ(stored("Keys", "Bright").values_for(kSpecs), values());
    EXPECT_EQ(stored("Keys", "Bright").comment, "kept");
    EXPECT_EQ(identity(), (Identity{"Bright", "kept", PresetPlace::user("Keys"), false}));

    // The store's refusal passes through and the identity stays.
    const Status bad = state.save_preset_as("Bright", "a/b");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), check_folder_name("a/b").error());
    EXPECT_EQ(identity(), (Identity{"Bright", "kept", PresetPlace::user("Keys"), false}));
}

// The Editor's preset actions through its dispatch and the save dialog's buttons.
class PresetEditor : public PresetActions {
public:
    // The Editor works on the bench's state; its faceplate comes from kLayout.
    PresetEditor() { editor = std::make_unique<Editor>(state, std::make_unique<ImageFaceplate>(kLayout.faceplate)); }

    // Actions are queued on the model and run by the next tick.
    void run(EditorAction action) {
        state.model.queue_action(action);
        tick();
    }
    // Each tick advances the clock by 16 ms; now starts at 1000 and only grows.
    void tick() { editor->tick(state, now += 16); }
    // A left click: button down and up at the same point, 1 ms apart.
    void click(float x, float y) {
        editor->on_window_event(state, {InputEvent::ButtonDown{{}, x, y, MouseButton::Left}, now += 1});
        editor->on_window_event(state, {InputEvent::ButtonUp{{}, x, y, MouseButton::Left}, now += 1});
    }
    // Presses button i (0 Cancel, 1 the action) of the top dialog.
    template <class D>
    void press_button(size_t i) {
        // The rectangle is taken inside a block, so the borrow of the top overlay has ended before
        // the click reaches that panel.
        Rect r;
        {
            const auto top = editor->top_overlay();
            ASSERT_TRUE(top);
            const auto* d = dynamic_cast<const D*>(&*top.borrow());
            ASSERT_NE(d, nullptr);
            r = dialog::button_rect(d->rect, i);
        }
        click(r.x + r.w / 2, r.y + r.h / 2);
    }
    // top_ keeps the panel alive so the returned pointer stays usable after this call; null when
    // nothing, or something other than a SaveDialog, is on top.
    SaveDialog* save_dialog() {
        if (!editor->top_overlay()) return nullptr;
        top_ = editor->top_overlay();
        return dynamic_cast<SaveDialog*>(&*top_.borrow_mut());
    }
    // The top dialog's message when it is a ConfirmDialog, else nullopt.
    std::optional<std::string> confirm_message() {
        if (!editor->top_overlay()) return std::nullopt;
        const auto* d = dynamic_cast<const ConfirmDialog*>(&*editor->top_overlay().borrow());
        return d ? std::optional(d->message) : std::nullopt;
    }

    std::unique_ptr<Editor> editor;
    double now = 1000;

private:
    Shared<Panel> top_;
};

TEST_F(PresetEditor, ActionsOneAndFourToEightRunTheirPresetOperations) {
    // Without a store a step only reports, and the browser and Save open nothing.
    run({EditorActionKind::PresetStep, 1});
    EXPECT_EQ(editor->shown_status(), "No presets yet");
    run({EditorActionKind::PresetBrowser});
    run({EditorActionKind::Save});
    EXPECT_EQ(editor->overlay_count(), 0u) << "without a store nothing opens";

    put_preset("Pads", "Warm", preset_text("Warm", {{kGain, 5}}));
    with_store();
    // With a single stored preset the step lands on Pads/Warm.
    run({EditorActionKind::PresetStep, 0});
    EXPECT_EQ(identity(), (Identity{"Warm", std::nullopt, PresetPlace::user("Pads"), false}));

    edit(kGain, 8);
    // A user preset is current, so Save writes over it with no dialog.
    run({EditorActionKind::Save});
    EXPECT_EQ(editor->shown_status(), "Saved “Warm”");
    EXPECT_EQ(stored("Pads", "Warm").values_for(kSpecs)[kGain], 8);
    EXPECT_EQ(editor->overlay_count(), 0u);

    // Random names the preset Random and puts its seed code in the comment.
    run({EditorActionKind::Random});
    EXPECT_THAT(state.preset_comment.value_or(""), StartsWith("Random, seed "));
    EXPECT_EQ(state.preset_name, "Random");

    run({EditorActionKind::Init});
    EXPECT_EQ(values(), defaults());
    EXPECT_EQ(state.preset_name, std::nullopt);

    run({EditorActionKind::SaveAs});
    EXPECT_NE(save_dialog(), nullptr);

    // Escape closes the save dialog, so the browser is then the only overlay.
    editor->on_window_event(state, {InputEvent::Key{KeyCode::Escape, {}, true}, now += 1});
    run({EditorActionKind::PresetBrowser});
    ASSERT_EQ(editor->overlay_count(), 1u);
    const auto* browser = dynamic_cast<const PresetBrowser*>(&*editor->top_overlay().borrow());
    ASSERT_NE(browser, nullptr);
    // Centred in the 972 by 700 window: (972 − 520) / 2 = 226 and (700 − 320) / 2 = 190.
    EXPECT_EQ((std::array{browser->rect.x, browser->rect.y, browser->rect.w, browser->rect.h}),
              (std::array<float, 4>{226, 190, 520, 320}));
}

TEST_F(PresetEditor, SaveWithoutAUserPresetOpensTheDialogWhichSavesAndAsksBeforeReplacing) {
    put_preset(std::nullopt, "Crisp", preset_text("Crisp", {{kGain, 3}}));
    put_preset("Pads", "Warm", preset_text("Warm", {{kGain, 5}}));
    with_store();
    // A loaded text has no place, like a dropped file, and its gain 9 differs from the stored
    // Crisp's 3.
    ASSERT_TRUE(state.load_preset_text(preset_text("Crisp", {{kGain, 9}})));  // a dropped file: place nowhere

    run({EditorActionKind::Save});
    SaveDialog* d = save_dialog();
    ASSERT_NE(d, nullptr) << "Save from nowhere is Save As";
    // The dialog starts with the current name in the user root and lists the one existing folder.
    EXPECT_EQ(d->name.text, "Crisp");
    EXPECT_EQ(*d->folder.borrow(), std::nullopt);
    EXPECT_THAT(d->folders, ElementsAre("Pads"));
    // A 280 by 130 dialog centred in the window: (972 − 280) / 2 = 346 and (700 − 130) / 2 = 285.
    EXPECT_EQ((std::array{d->rect.x, d->rect.y, d->rect.w, d->rect.h}), (std::array<float, 4>{346, 285, 280, 130}));

    // The name is taken: the dialog gives way to the confirmation, and Cancel keeps the old preset.
    press_button<SaveDialog>(1);
    EXPECT_EQ(confirm_message(), "Replace “Crisp”?");
    press_button<ConfirmDialog>(0);
    EXPECT_EQ(editor->overlay_count(), 0u);
    // Cancel closes everything and writes nothing; the preset still has no place.
    EXPECT_EQ(stored(std::nullopt, "Crisp").values_for(kSpecs)[kGain], 3);
    EXPECT_EQ(state.preset_place, PresetPlace::nowhere());

    // Again, and Replace.
    run({EditorActionKind::Save});
    press_button<SaveDialog>(1);
    // Replace writes gain 9 over the stored 3 and makes the root's Crisp the current preset.
    press_button<ConfirmDialog>(1);
    EXPECT_EQ(editor->overlay_count(), 0u);
    EXPECT_EQ(stored(std::nullopt, "Crisp").values_for(kSpecs)[kGain], 9);
    EXPECT_EQ(editor->shown_status(), "Saved “Crisp”");
    EXPECT_EQ(identity(), (Identity{"Crisp", std::nullopt, PresetPlace::user(std::nullopt), false}));

    // A name of blanks stays in the dialog with the name rule's message; a new name in
    // a folder saves at once, trimmed.
    run({EditorActionKind::SaveAs});
    save_dialog()->name.set_text("   ");
    press_button<SaveDialog>(1);
    ASSERT_NE(save_dialog(), nullptr);
    // Blanks fail check_preset_name, and the dialog stays open with that rule's error.
    EXPECT_EQ(save_dialog()->error, check_preset_name("   ").error());
    save_dialog()->name.set_text(" Bright ");
    *save_dialog()->folder.borrow_mut() = "Pads";
    // The name is saved trimmed to Bright, in Pads, with no question since it is new.
    press_button<SaveDialog>(1);
    EXPECT_EQ(editor->overlay_count(), 0u);
    EXPECT_EQ(editor->shown_status(), "Saved “Bright”");
    EXPECT_EQ(stored("Pads", "Bright").values_for(kSpecs)[kGain], 9);
    EXPECT_EQ(identity(), (Identity{"Bright", std::nullopt, PresetPlace::user("Pads"), false}));
}

// A preset file that does not load (a byte that is not UTF-8) is still a file that Save
// As would replace: it asks first, and Cancel leaves the file as it was.
TEST_F(PresetEditor, SaveAsOverAPresetThatDoesNotLoadAsksFirst) {
    // A 0xFF byte is not UTF-8, so this file does not load, yet a file named Crisp is there.
    put_preset(std::nullopt, "Crisp", "name = Crisp\xFF\n");
    with_store();
    ASSERT_TRUE(state.load_preset_text(preset_text("Crisp", {{kGain, 9}})));
    run({EditorActionKind::SaveAs});
    ASSERT_NE(save_dialog(), nullptr);
    press_button<SaveDialog>(1);
    EXPECT_EQ(confirm_message(), "Replace \u201cCrisp\u201d?");
    press_button<ConfirmDialog>(0);
    // The unloadable file's bytes are untouched.
    EXPECT_EQ(file_text(file(std::nullopt, "Crisp")), "name = Crisp\xFF\n");
}

TEST_F(PresetActions, TheSaveDialogStartsInTheFolderThePresetCameFromOrThatItsRandomNoteNames) {
    // Without a store there is no dialog: the Shared is empty.
    EXPECT_FALSE(state.save_as_dialog({0, 0, 972, 700}, std::nullopt)) << "no store, no dialog";
    put_preset("Bass", "One", preset_text("One", {}));
    put_preset("pads", "Two", preset_text("Two", {}));
    with_store();
    struct Case {
        const char* name;
        PresetPlace place;
        std::optional<std::string> note, preferred;
        std::optional<std::string> want_folder;
        std::vector<std::string> want_folders;
    };
    // The place's folder comes first, a user folder or the root. Otherwise, as in the last three
    // cases, a random note names the folder, matched regardless of case and added to the list when
    // new, and without a note the preferred folder is used.
    const Case cases[] = {
        {"a user folder", PresetPlace::user("pads"), "Bass", "Bass", "pads", {"Bass", "pads"}},
        {"the user root", PresetPlace::user(std::nullopt), std::nullopt, "Bass", std::nullopt, {"Bass", "pads"}},
        {"a note names a folder in another case", PresetPlace::nowhere(), "PADS", "Bass", "pads", {"Bass", "pads"}},
        {"a note names a new folder", PresetPlace::nowhere(), "Lead", std::nullopt, "Lead", {"Bass", "Lead", "pads"}},
        {"else the preferred folder", PresetPlace::factory("Classics"), std::nullopt, "Bass", "Bass", {"Bass", "pads"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.preset_place = c.place;
        state.random_note = c.note;
        const Shared<Panel> panel = state.save_as_dialog({100, 100, 300, 200}, c.preferred);
        ASSERT_TRUE(panel);
        const auto* d = dynamic_cast<const SaveDialog*>(&*panel.borrow());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(*d->folder.borrow(), c.want_folder);
        EXPECT_EQ(d->folders, c.want_folders);
        // With no current name the default name is offered.
        EXPECT_EQ(d->name.text, "New Preset");
        // Centred in the given rectangle: 100 + (300 − 280) / 2 = 110 and 100 + (200 − 130) / 2 =
        // 135, for the 280 by 130 dialog measured in the Save test.
        EXPECT_EQ((std::array{d->rect.x, d->rect.y}), (std::array<float, 2>{110, 135}));
    }
}

TEST_F(PresetEditor, ExportAndImportGoThroughThePresetIoAndItsResults) {
    // The scripted io takes the place of the platform's dialogs for this state.
    auto io = Shared<ScriptedIo>::make();
    state.set_preset_io(io);
    edit(kGain, 6);
    edit(kOn, 0);
    state.preset_comment = "for export";

    // export_current returns the suggested name and the preset text; with no current name the name
    // is Init.
    const auto [name, text] = state.export_current();
    EXPECT_EQ(name, "Init");
    const Result<Preset> exported = Preset::parse(text);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->name, "Init");
    EXPECT_EQ(exported->values_for(kSpecs), values());
    // The text carries the bench's product and version and the current comment.
    EXPECT_EQ((std::tuple{exported->product, exported->version, exported->comment}),
              (std::tuple{std::optional<std::string>("Morvex"), std::optional<std::string>("0.3.1"),
                          std::optional<std::string>("for export")}));
    state.preset_name = "Mine";
    EXPECT_EQ(state.export_current().first, "Mine");

    // What the dialogs report comes back through the tick: an opened file is imported.
    state.init_preset();
    // Results are read on the tick: an Opened result's text is imported, which applies it with no
    // place.
    io.borrow_mut()->results.push_back({PresetIoResult::Opened, text});
    tick();
    EXPECT_EQ(values(), exported->values_for(kSpecs));
    EXPECT_EQ(editor->shown_status(), "Imported “Init”");
    EXPECT_EQ(state.preset_place, PresetPlace::nowhere());

    // The result is built in the loop, and the text with fmt: GCC 12 warns of a string
    // inside a nested aggregate of a braced array ("maybe uninitialized") and of
    // "literal" + std::string&& (an overlapping copy), neither of which happens.
    struct Case {
        PresetIoResult::Kind kind;
        const char* text;
        std::string want;
    };
    // Exported names the file, Failed shows its text as it is, and an Opened text that does not
    // parse reports the parser's error.
    const Case cases[] = {
        {PresetIoResult::Exported, "Warm.preset", "Exported “Warm.preset”"},
        {PresetIoResult::Failed, "Couldn't export: the disk is full", "Couldn't export: the disk is full"},
        {PresetIoResult::Opened, "not a preset", fmt::format("Couldn't import: {}", Preset::parse("not a preset").error())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        io.borrow_mut()->results.push_back({c.kind, c.text});
        tick();
        EXPECT_EQ(editor->shown_status(), c.want);
    }
    // None of these results changed the values the earlier import set.
    EXPECT_EQ(values(), exported->values_for(kSpecs));
}

TEST_F(PresetActions, AnImportThatFailsChangesNothingAndSaysWhy) {
    TempFolder source;
    FilePresetStore source_store(source / "Presets");
    (void)source_store.save(PresetRef(std::string("Pads"), "Warm"), bytes_of(preset_text("Warm", {{kGain, 5}})));
    // One library, written three times under different product identities.
    const std::string library = write_library(source_store, ProductIdentity{"Morvex", "0.3.1"}).text;
    const std::string foreign_library = write_library(source_store, ProductIdentity{"Other", "0.3.1"}).text;
    const std::string new_library = write_library(source_store, ProductIdentity{"Morvex", "0.4.0"}).text;

    struct Case {
        const char* name;
        std::string text;
        bool store;
        std::string want;
    };
    // A preset without a version is reported as made by 0.1.0; 0.3.1 reads only 0.3.x.
    const std::string version_error = "Couldn't import: it was made by Morvex 0.1.0; this is 0.3.1, which reads 0.3.x";
    const Case cases[] = {
        {"another product's preset", preset_text("X", {{kGain, 1}}, "Other"), true,
         "Couldn't import: it is a Other preset, not Morvex"},
        {"a preset without a version", preset_text("X", {{kGain, 1}}, "Morvex", std::nullopt), true, version_error},
        {"a newer minor version", preset_text("X", {{kGain, 1}}, "Morvex", "0.4.0"), true,
         "Couldn't import: it was made by Morvex 0.4.0; this is 0.3.1, which reads 0.3.x"},
        {"a damaged preset", "name = X\nformat = 1\np10 = loud\n", true,
         "Couldn't import: " + Preset::parse("name = X\nformat = 1\np10 = loud\n").error()},
        {"a library without a store", library, false, "Couldn't import: this editor keeps no user presets"},
        {"another product's library", foreign_library, true, "Couldn't import: it is a Other preset, not Morvex"},
        {"a library of a newer version", new_library, true,
         "Couldn't import: it was made by Morvex 0.4.0; this is 0.3.1, which reads 0.3.x"},
        {"a damaged library", std::string(PresetLibrary::kHeader) + "\nnonsense\n", true,
         "Couldn't import: " + PresetLibrary::parse(std::string(PresetLibrary::kHeader) + "\nnonsense\n").error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetBench t;
        if (c.store) t.with_store();
        t.edit(kGain, 2);
        t.state.preset_name = "Mine";
        const Identity before = t.identity();
        const std::size_t sent = t.record.sent.size();
        // import_text reports through state.status; identity, values and host messages must stay
        // as they were.
        t.state.import_text(c.text);
        EXPECT_EQ(t.state.status, c.want);
        EXPECT_EQ(t.identity(), before);
        EXPECT_EQ(t.state.model.value(kGain), 2);
        EXPECT_EQ(t.record.sent.size(), sent);
        // No case leaves a Pads folder behind, so no part of a library was written.
        EXPECT_FALSE(files::exists(t.root() / u8path("Pads")));
    }
}

TEST_F(PresetActions, ALibraryIsImportedIntoTheUserFolderWithItsReport) {
    TempFolder source;
    FilePresetStore source_store(source / "Presets");
    (void)source_store.save(PresetRef(std::string("Pads"), "Warm"), bytes_of(preset_text("Warm", {{kGain, 5}})));
    (void)source_store.save(PresetRef(std::nullopt, "Crisp"), bytes_of(preset_text("Crisp", {{kGain, 3}})));
    // The library holds Pads/Warm and the root's Crisp.
    const std::string library = write_library(source_store, ProductIdentity{"Morvex", "0.3.1"}).text;

    // A Crisp already in this store's root, with gain −3.
    put_preset(std::nullopt, "Crisp", preset_text("Crisp", {{kGain, -3}}));
    with_store();
    state.import_text(library);
    // The first slice may not finish it on a loaded machine: the editor's ticks would.
    while (!state.imports.empty()) state.continue_imports(std::chrono::steady_clock::now() + Editor::kImportSlice);
    // Crisp collides with the existing one and comes in as Crisp 2, while the old Crisp keeps its
    // −3.
    EXPECT_EQ(state.status, "Imported 2 presets (1 renamed)");
    EXPECT_EQ(stored("Pads", "Warm").values_for(kSpecs)[kGain], 5);
    EXPECT_EQ(stored(std::nullopt, "Crisp 2").values_for(kSpecs)[kGain], 3);
    EXPECT_EQ(stored(std::nullopt, "Crisp").values_for(kSpecs)[kGain], -3);
    EXPECT_EQ(values(), defaults()) << "an import applies nothing";
    EXPECT_EQ(state.preset_name, std::nullopt);
}

TEST_F(PresetActions, DroppedFilesAreTakenByTheirNamesAndTheLastOneSetsTheStatus) {
    // Upper- and mixed-case extensions, a file that does not parse, a preset text under another
    // extension and a byte that is not UTF-8.
    put_file(temp / "a.PRESET", preset_text("First", {{kGain, 4}}));
    put_file(temp / "b.Preset", preset_text("Second", {{kMode, 2}}));
    put_file(temp / "bad.preset", "garbage");
    put_file(temp / "notes.txt", preset_text("Text", {{kGain, 9}}));
    put_file(temp / "latin1.preset", "name = Caf\xe9\nformat = 1\n");
    // Dropped paths are given as display strings.
    const auto path = [&](std::string_view name) { return files::display(temp / name); };
    const auto drop = [&](std::vector<std::string> paths) {
        return state.import_dropped_files({InputEvent::FilesDropped{std::move(paths), 10, 10}, 0});
    };

    // None is taken: a .txt file, another extension, a bare .preset with no name and a path ending
    // in a slash; the drop is refused, with no status and no change.
    EXPECT_FALSE(drop({path("notes.txt"), path("nothing.presets"), path(".preset"), path("a.PRESET") + "/"}));
    EXPECT_EQ(state.status, std::nullopt);
    EXPECT_EQ(values(), defaults());

    EXPECT_TRUE(drop({path("a.PRESET")}));
    EXPECT_EQ(state.status, "Imported “First”");
    EXPECT_EQ(identity(), (Identity{"First", std::nullopt, PresetPlace::nowhere(), false}));

    // Each file in turn: notes.txt is skipped, b.Preset applies, and bad.preset fails last, so its
    // error is the status while Second stays current.
    EXPECT_TRUE(drop({path("notes.txt"), path("b.Preset"), path("bad.preset")}));
    EXPECT_EQ(state.status, "Couldn't import: " + Preset::parse("garbage").error());
    EXPECT_EQ(state.preset_name, "Second") << "each file in turn";
    EXPECT_EQ(state.model.value(kMode), 2);

    // A missing file still counts as taken; the status carries the system's error.
    EXPECT_TRUE(drop({path("missing.preset")}));
    EXPECT_THAT(state.status.value_or(""), StartsWith("Couldn't import: "));
    EXPECT_THAT(state.status.value_or(""), HasSubstr("(os error "));

    EXPECT_TRUE(drop({path("latin1.preset")}));
    // The file is refused before parsing, and the current preset stays.
    EXPECT_EQ(state.status, "Couldn't import: the file is not UTF-8 text");
    EXPECT_EQ(state.preset_name, "Second");
}

TEST_F(PresetActions, DroppedItemsGoToThePresetIo) {
    // Dropped items carry ids (7 and 9), not paths, and only a PresetIo can take them.
    const InputEvent items{InputEvent::ItemsDropped{{7, 9}, 1, 1}, 0};
    EXPECT_FALSE(state.import_dropped_files(items)) << "no PresetIo";
    auto io = Shared<ScriptedIo>::make();
    state.set_preset_io(io);
    // Refused by the io, but recorded.
    EXPECT_FALSE(state.import_dropped_files(items));
    io.borrow_mut()->take_drops = true;
    EXPECT_TRUE(state.import_dropped_files(items));
    // Both drops reached the io with both ids.
    EXPECT_THAT(io.borrow()->drops, ElementsAre(ElementsAre(7u, 9u), ElementsAre(7u, 9u)));
}

TEST(SeedCode, FiveCrockfordCharactersMostSignificantFirst) {
    // Five base-32 digits of five bits each cover 25 bits: 32 is "00010", 1 << 20 is 32 to the
    // fourth power, "10000", and 0x1FFFFFF, all 25 bits set, is "ZZZZZ".
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "00000"}, {1, "00001"}, {31, "0000Z"}, {32, "00010"}, {1u << 20, "10000"},
        {0x1FFFFFF, "ZZZZZ"}, {0x0A5A5A5, "AB9D5"}, {0x1234567, "J6HB7"},
    };
    for (const auto& [code, want] : cases) EXPECT_EQ(seed_code(code), want) << code;
}

TEST_F(PresetActions, RandomPresetsStayInRangeAndFollowTheirSeed) {
    std::set<float> modes, ons;
    for (uint32_t code = 0; code < 300; ++code) {
        // The mask keeps each code within the 25 bits a seed code shows.
        state.apply_random(code * 104729u & 0x1FFFFFF);
        const std::vector<float> v = values();
        EXPECT_GE(v[kGain], -24);
        EXPECT_LE(v[kGain], 24);
        EXPECT_GE(v[kDrive], 0);
        EXPECT_LE(v[kDrive], 100);
        modes.insert(v[kMode]);
        ons.insert(v[kOn]);
    }
    // Over 300 codes every mode and both toggle states occur.
    EXPECT_EQ(modes, (std::set<float>{0, 1, 2}));
    EXPECT_EQ(ons, (std::set<float>{0, 1}));

    state.apply_random(0x1234567);
    const std::vector<float> first = values();
    // 0x1234567 shows as J6HB7, as in the seed code table, and a random preset has no place.
    EXPECT_EQ(identity(), (Identity{"Random", "Random, seed J6HB7", PresetPlace::nowhere(), false}));
    state.init_preset();
    state.apply_random(0x1234567);
    EXPECT_EQ(values(), first) << "a code always gives the same values";

    // The same seed gives the same code; the seed moves on with each preset.
    const auto comment_after = [&](uint64_t seed) {
        state.random_seed = seed;
        state.random_preset();
        return *state.preset_comment;
    };
    const std::string a = comment_after(42);
    const uint64_t next = state.random_seed;
    // The seed advances with each random preset.
    EXPECT_NE(next, 42u);
    EXPECT_EQ(comment_after(42), a);
    EXPECT_NE(comment_after(next), a);
    EXPECT_THAT(a, StartsWith("Random, seed "));
    // The comment ends in five code characters.
    EXPECT_EQ(a.size(), std::string("Random, seed ").size() + 5);
    // With no classifier there is no class.
    EXPECT_EQ(state.last_seed_class, std::nullopt);
}

TEST_F(PresetActions, TheProductsHooksGiveTheRandomValuesNameNoteAndClass) {
    std::vector<float> seen_values, seen_defaults;
    state.randomiser = [&](uint64_t& g, std::span<const float> current, std::span<const float> defs) {
        // The generator state passed in is not zero.
        EXPECT_NE(g, 0u);
        seen_values.assign(current.begin(), current.end());
        seen_defaults.assign(defs.begin(), defs.end());
        return RandomPreset{{5, 2, 0}, "Hooked", "Bass", "Deep"};  // one value short
    };
    uint32_t classified = 0;
    state.seed_classifier = [&](uint32_t code) {
        classified = code;
        return uint64_t(code % 3);
    };
    edit(kGain, 1);
    state.random_preset();
    // The hook sees the current values, gain 1 from the edit, and the defaults.
    EXPECT_EQ(seen_values, (std::vector<float>{1, 1, 1, 25}));
    EXPECT_EQ(seen_defaults, defaults());
    // Three values from the hook; Drive, the one missing, keeps its 25.
    EXPECT_EQ(values(), (std::vector<float>{5, 2, 0, 25}));
    // The hook's class name, Deep, takes the place of Random in the comment, followed by the code
    // the classifier saw.
    EXPECT_EQ(identity(), (Identity{"Hooked", "Deep, seed " + seed_code(classified), PresetPlace::nowhere(), false}));
    EXPECT_EQ(state.random_note, "Bass");
    EXPECT_EQ(state.last_seed_class, classified % 3) << "the class of the code applied";
    state.apply_preset(Preset{"Plain", {}, {}, {}, {}, {}, {}});
    // Applying another preset drops the hook's note.
    EXPECT_EQ(state.random_note, std::nullopt);
}

// A replace that fails (here a folder stands where the preset would go) opens the save
// dialog again with the name and the error, so nothing typed is lost.
TEST_F(PresetEditor, AReplaceThatFailsKeepsTheDialogWithTheNameAndTheError) {
    // A folder stands at Pads/Crisp.preset, so a save there fails.
    ASSERT_TRUE(files::create_directories(file(std::string_view("Pads"), "Crisp")));
    with_store();
    ASSERT_TRUE(state.load_preset_text(preset_text("Crisp", {{kGain, 9}})));
    run({EditorActionKind::SaveAs});
    ASSERT_NE(save_dialog(), nullptr);
    *save_dialog()->folder.borrow_mut() = "Pads";
    press_button<SaveDialog>(1);
    EXPECT_EQ(confirm_message(), "Replace “Crisp”?");
    // Replace, which fails on the folder.
    press_button<ConfirmDialog>(1);
    ASSERT_EQ(editor->overlay_count(), 1u);
    SaveDialog* d = save_dialog();
    ASSERT_NE(d, nullptr) << "the dialog is back";
    EXPECT_EQ(d->name.text, "Crisp");
    EXPECT_EQ(*d->folder.borrow(), "Pads");
    ASSERT_TRUE(d->error);
    // The error starts with the path that could not be written and a colon.
    EXPECT_THAT(*d->error, StartsWith(files::display(file(std::string_view("Pads"), "Crisp")) + ": "));
    // The failed save leaves the preset without a place.
    EXPECT_EQ(state.preset_place, PresetPlace::nowhere());
    // Another name saves from the same dialog.
    d->name.set_text("Crisper");
    // Crisper is free, so it saves with no question and closes the dialog.
    press_button<SaveDialog>(1);
    EXPECT_EQ(editor->overlay_count(), 0u);
    EXPECT_EQ(stored("Pads", "Crisper").values_for(kSpecs)[kGain], 9);
}

// Another instance saves the name between the dialog's look and its save: the store on
// disk, which lets the other instance in right after answering exists().
struct RacedStore final : PresetStore {
    // Two stores over one root, like two instances: the editor uses disk, and other is the
    // instance that saves in between.
    FilePresetStore disk, other;
    std::string other_text;
    explicit RacedStore(const std::filesystem::path& root, std::string text)
        : disk(root), other(root), other_text(std::move(text)) {}

    // Answers from disk, then, when the name was free, lets other save other_text there, so the
    // answer is out of date before the editor acts on it.
    bool exists(const PresetRef& p) override {
        const bool there = disk.exists(p);
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(other_text.data()), other_text.size());
        if (!there) {
            EXPECT_TRUE(other.save(p, bytes));
        }
        return there;
    }
    std::vector<FolderListing> list() override { return disk.list(); }
    std::optional<std::string> load(const PresetRef& p) override { return disk.load(p); }
    Status save(const PresetRef& p, std::span<const uint8_t> b) override { return disk.save(p, b); }
    Result<bool> save_new(const PresetRef& p, std::span<const uint8_t> b) override { return disk.save_new(p, b); }
    Status remove(const PresetRef& p) override { return disk.remove(p); }
    Status create_folder(std::string_view f) override { return disk.create_folder(f); }
    Status rename_folder(std::string_view a, std::string_view b) override { return disk.rename_folder(a, b); }
    Result<FolderRemoval> delete_folder(std::string_view f, std::span<const std::string> p) override {
        return disk.delete_folder(f, p);
    }
    Status rename(const PresetRef& p, std::string_view n) override { return disk.rename(p, n); }
    Status move_to(const PresetRef& p, std::optional<std::string_view> f) override { return disk.move_to(p, f); }
    Result<std::string> new_folder() override { return disk.new_folder(); }
};

// A name that was free when the dialog looked is saved only where nothing is: taken
// meanwhile, the user gets the Replace question, and Cancel keeps the other's preset.
TEST_F(PresetEditor, SaveAsOfANameTakenMeanwhileAsksBeforeReplacing) {
    const std::string theirs = preset_text("Crisp", {{kGain, 3}});
    state.set_presets(std::make_unique<RacedStore>(root(), theirs), {});
    ASSERT_TRUE(state.load_preset_text(preset_text("Crisp", {{kGain, 9}})));
    // First Crisp is cancelled, keeping the other's gain 3; then Crisp 2 is replaced, writing 9.
    // Both names were free when asked and taken at the save.
    for (const bool replace : {false, true}) {
        run({EditorActionKind::SaveAs});
        ASSERT_NE(save_dialog(), nullptr);
        save_dialog()->name.set_text(replace ? "Crisp 2" : "Crisp");
        press_button<SaveDialog>(1);
        const std::string name = replace ? "Crisp 2" : "Crisp";
        EXPECT_EQ(confirm_message(), fmt::format("Replace \u201c{}\u201d?", name));
        EXPECT_EQ(file_text(file(std::nullopt, name)), theirs) << "nothing replaced before the answer";
        EXPECT_EQ(state.preset_place, PresetPlace::nowhere());
        press_button<ConfirmDialog>(replace ? 1 : 0);
        EXPECT_EQ(editor->overlay_count(), 0u);
        EXPECT_EQ(stored(std::nullopt, name).values_for(kSpecs)[kGain], replace ? 9 : 3);
    }
    // Only the replacing save made a preset current.
    EXPECT_EQ(identity(), (Identity{"Crisp 2", std::nullopt, PresetPlace::user(std::nullopt), false}));
}

// Two instances saving the same new names at once: each name is saved by one of them,
// and the other is told it is taken, never replacing it.
TEST_F(PresetActions, TwoInstancesSavingOneNewNameAtOnceNeverReplaceEachOther) {
    // Two benches in one process share a store folder; each saves with its own gain, 1 or 2.
    constexpr int kNames = 300;
    PresetBench second;
    with_store();
    // A second FilePresetStore over the same root.
    second.state.set_presets(std::make_unique<FilePresetStore>(root()), {});
    edit(kGain, 1);
    second.edit(kGain, 2);
    std::vector<char> first_won(kNames), second_won(kNames);
    // save_new_preset yields true only for a name this call created; a name already taken gives
    // false.
    const auto race = [](EditorState& s, std::vector<char>& won) {
        for (int i = 0; i < kNames; ++i) {
            const Result<bool> saved = s.save_new_preset(fmt::format("Race {}", i), "Both");
            won[size_t(i)] = saved && *saved;
        }
    };
    // One bench races on a thread, the other on the main thread.
    std::thread a(race, std::ref(state), std::ref(first_won));
    race(second.state, second_won);
    a.join();
    int replaced = 0;
    for (int i = 0; i < kNames; ++i) {
        const float gain = stored("Both", fmt::format("Race {}", i)).values_for(kSpecs)[kGain];
        // Exactly one of the two created each name.
        ASSERT_EQ(first_won[size_t(i)] + second_won[size_t(i)], 1) << "name " << i;
        // A stored gain other than the winner's means the other bench wrote over it.
        replaced += gain != (first_won[size_t(i)] ? 1.0f : 2.0f);
    }
    EXPECT_EQ(replaced, 0);
}

// The same race between two processes, as two instances in two hosts run it: each saves
// every name with its own gain, and says which it won.
#if defined(_WIN32)
constexpr int kRaceNames = 500;  // each new name costs Wine a search of the folder
#else
// Names each process saves when run natively.
constexpr int kRaceNames = 2000;
#endif
// arg is the store's root; child i edits gain to i + 1, so child 0 writes 1 and child 1 writes 2.
// The result has a w at each name this child created and - elsewhere.
CHILD_BODY(save_as_race) {
    PresetBench bench;
    bench.state.set_presets(std::make_unique<FilePresetStore>(files::from_utf8(arg)), {});
    bench.edit(kGain, float(index + 1));
    std::string won(kRaceNames, '-');
    for (int i = 0; i < kRaceNames; ++i) {
        const Result<bool> saved = bench.state.save_new_preset(fmt::format("Race {}", i), "Both");
        if (saved && *saved) won[size_t(i)] = 'w';
    }
    return won;
}

TEST_F(PresetActions, TwoProcessesSavingOneNewNameAtOnceNeverReplaceEachOther) {
    TempFolder scratch;
    // Both children use this bench's root; the scratch folder carries the go file and their
    // results.
    const auto runs = run_at_once(2, "save_as_race", files::display(root()), scratch.path());
    ASSERT_EQ(runs.size(), 2u);
    // Each child exited with status 0 and returned one character per name.
    for (const ChildRun& run : runs) ASSERT_TRUE(run.exited && run.out.size() == size_t(kRaceNames)) << run.out;
    int replaced = 0;
    for (int i = 0; i < kRaceNames; ++i) {
        const bool first = runs[0].out[size_t(i)] == 'w', second = runs[1].out[size_t(i)] == 'w';
        ASSERT_EQ(first + second, 1) << "name " << i;
        // The stored gain must be the winner's: 1 for child 0, 2 for child 1.
        replaced += stored("Both", fmt::format("Race {}", i)).values_for(kSpecs)[kGain] != (first ? 1.0f : 2.0f);
    }
    EXPECT_EQ(replaced, 0);
}

// The store on disk, whose import writer takes a millisecond for each preset, as a slow
// disk or Wine does.
struct SlowImports final : PresetStore {
    // Forwards everything to a FilePresetStore, with only its import writer slowed.
    FilePresetStore disk;
    explicit SlowImports(std::filesystem::path root) : disk(std::move(root)) {}

    struct Writer final : PresetImportWriter {
        std::unique_ptr<PresetImportWriter> inner;
        std::vector<std::string> taken(const std::optional<std::string>& folder) override { return inner->taken(folder); }
        Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes) override {
            // 1 ms per saved preset: the 200 presets below take at least 200 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return inner->save_new(preset, bytes);
        }
        bool place_next(bool all) override { return inner->place_next(all); }
        std::vector<Settled> finish() override { return inner->finish(); }
    };
    std::unique_ptr<PresetImportWriter> import_writer() override {
        auto w = std::make_unique<Writer>();
        // The disk store's own writer does the work.
        w->inner = disk.import_writer();
        return w;
    }
    std::vector<FolderListing> list() override { return disk.list(); }
    std::optional<std::string> load(const PresetRef& p) override { return disk.load(p); }
    Status save(const PresetRef& p, std::span<const uint8_t> b) override { return disk.save(p, b); }
    Status remove(const PresetRef& p) override { return disk.remove(p); }
    Status create_folder(std::string_view f) override { return disk.create_folder(f); }
    Status rename_folder(std::string_view a, std::string_view b) override { return disk.rename_folder(a, b); }
    Result<FolderRemoval> delete_folder(std::string_view f, std::span<const std::string> p) override {
        return disk.delete_folder(f, p);
    }
    bool exists(const PresetRef& p) override { return disk.exists(p); }
    Status rename(const PresetRef& p, std::string_view n) override { return disk.rename(p, n); }
    Status move_to(const PresetRef& p, std::optional<std::string_view> f) override { return disk.move_to(p, f); }
    Result<std::string> new_folder() override { return disk.new_folder(); }
};

// A library that takes longer than a frame is imported a slice per tick: the drop comes
// back at once with the import under way, the editor goes on ticking (and the store can
// be listed between the slices), and the report shows when the last slice is done.
TEST_F(PresetEditor, ALargeLibraryIsImportedASlicePerTick) {
    state.set_presets(std::make_unique<SlowImports>(root()), {});
    // A library of 200 presets in Pads, written by hand: the header lines, then for each preset a
    // section line with folder and name, followed by its text.
    std::string library = "# corvane preset library\nlibrary = 1\nproduct = Morvex\nversion = 0.3.1\n";
    for (int i = 0; i < 200; ++i) library += fmt::format("\n[Pads/Pad {}]\n{}", i, preset_text("Pad", {{kGain, 1}}));
    put_file(temp / "Pads.presetbank", library);
    // The drop returns with the import queued, and the status says it is under way.
    editor->on_window_event(state, {InputEvent::FilesDropped{{files::display(temp / "Pads.presetbank")}, 10, 10}, now});
    ASSERT_EQ(state.imports.size(), 1u) << "200 ms of saves do not fit in a frame";
    EXPECT_EQ(state.status, "Importing presets\u2026");
    // The Pads folder's presets so far (a shared borrow between slices); on a loaded
    // machine the first slices may only have read the library, so the folder may not be there yet.
    const auto pads = [&] {
        for (const FolderListing& l : state.presets->store.list())
            if (l.folder == "Pads") return l.names.size();
        return size_t{0};
    };
    int ticks = 0;
    // Ticks until the import finishes, at most 1000 times.
    while (!state.imports.empty() && ticks < 1000) {
        // All of them may be in place before the last folder sync, which the report waits for.
        EXPECT_LE(pads(), 200u);
        tick();
        ++ticks;
    }
    // More than one tick was needed.
    EXPECT_GT(ticks, 1);
    EXPECT_TRUE(state.imports.empty());
    // The report appears only after the last slice.
    EXPECT_EQ(editor->shown_status(), "Imported 200 presets");
    EXPECT_EQ(pads(), 200u);
    EXPECT_EQ(values(), defaults()) << "an import applies nothing";
}

// What an export of all presets left out is said with the file it wrote.
TEST_F(PresetEditor, AnExportSaysWhatItLeftOut) {
    auto io = Shared<ScriptedIo>::make();
    state.set_preset_io(io);
    // A note left by an export of all presets.
    state.export_note = "left out 2 presets that could not be read";
    io.borrow_mut()->results.push_back({PresetIoResult::Exported, "User presets.presetbank"});
    tick();
    // The note follows the exported file's name after a semicolon, and is cleared once shown.
    EXPECT_EQ(editor->shown_status(),
              "Exported \u201CUser presets.presetbank\u201D; left out 2 presets that could not be read");
    EXPECT_EQ(state.export_note, std::nullopt);
}

}  // namespace
