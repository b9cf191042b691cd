/*
 * Exercises EditorState, which joins a layout of five controls, a 38-entry parameter table, one
 * binding per control and a recording host. Most tests use the EditorStateTest fixture. They act
 * through the model's edit context or through EditorState's own methods, then drain the host
 * record and compare the link messages, which describe turns into short strings. Construction
 * faults are caught as Fault and compared by message text through fault_text. Later groups cover
 * saved state strings and their restore, page selection, meter-driven gain, hover text,
 * installable services and the per-thread Theme.
 */
#include "ui/editor.h"

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fault.h"
#include "tests/ui/recording_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Used where a test feeds a value that is not a number: a loaded value that falls back to its
// default, and a meter reading that yields to the other one of its pair.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 38 parameters like the product's count: 0 a gain in dB, 1 a toggle, the rest plain.
std::vector<ParamSpec> make_specs() {
    std::vector<ParamSpec> s;
    s.push_back(ParamSpec::continuous("Low Gain", 0, 20, 0).with_unit("dB").with_decimals(1).with_id(1));
    s.push_back(ParamSpec::toggle("Low On", 1).with_id(2));
    // Ids run one above the index for every entry, so parameter 2 gets id 3, matching the ids
    // given to entries 0 and 1.
    for (uint32_t i = 2; i < 38; ++i) s.push_back(ParamSpec::continuous("P", 0, 4, 1).with_id(i + 1));
    return s;
}
const std::vector<ParamSpec> kSpecs = make_specs();
// Indexes into kSpecs used throughout; kPlain is the first of the plain parameters.
constexpr uint32_t kGain = 0, kOn = 1, kPlain = 2;

// Three empty images: group fx spans all three, so its pages are 0 to 2, and main spans the first
// two.
const ImageAsset kPages[3] = {};
const PageGroup kGroups[] = {
    {"fx", std::span(kPages, 3), {0, 0, 10, 10}},
    {"main", std::span(kPages, 2), {0, 0, 10, 10}},
};

// A binding that reads given parameters and fits any control.
class Reader final : public Binding {
public:
    // Stores the list that params returns and an optional tooltip that tooltip_text returns as is;
    // events, view and validate do nothing, so any control accepts this binding.
    explicit Reader(std::vector<uint32_t> params, std::optional<std::string> tip = std::nullopt)
        : params_(std::move(params)), tip_(std::move(tip)) {}
    void on_event(const ControlEvent&, EditContext&) override {}
    ControlState view(const Model&) const override { return {}; }
    std::span<const uint32_t> params() const override { return params_; }
    std::optional<std::string> tooltip_text(const Model&) const override { return tip_; }
    Status validate(const ControlDef&, ParamTable, const Layout&) override { return {}; }

private:
    std::vector<uint32_t> params_;
    std::optional<std::string> tip_;
};

// Five controls, matched by position to the five bindings from make_bindings; the radio belongs to
// set "set" at index 2, which shows in its id radio.set.2.
const ControlDef kControls[] = {
    {{0, 0, 64, 64}, "gain", nullptr, ControlKind::Knob, 0, std::nullopt},
    {{70, 0, 30, 30}, "on", nullptr, ControlKind::Button, 1, std::nullopt},
    {{0, 70, 100, 20}, "box", nullptr, ControlKind::Preset, 2, std::nullopt},
    {{0, 100, 20, 20}, "pick", nullptr, ControlKind::radio(2, "set"), 3, std::nullopt},
    {{0, 130, 64, 64}, "gain_too", nullptr, ControlKind::Knob, 4, std::nullopt},
};
// kLayout carries both page groups; kFlatLayout has none, for tests where no page message or page
// string should appear.
const Layout kLayout{kControls, kGroups, 200, 200, {}};
const Layout kFlatLayout{kControls, {}, 200, 200, {}};

// Binding i serves control i: a knob on the gain, a toggle on the switch, two readers of nothing
// for the preset box and the radio, and a reader of gain and kPlain for the second knob, which is
// why param_controls lists control 4 under both.
Bindings make_bindings() {
    Bindings b;
    b.push_back(std::make_unique<ParamKnob>(kGain));
    b.push_back(std::make_unique<ParamToggle>(kOn));
    b.push_back(std::make_unique<Reader>(std::vector<uint32_t>{}));
    b.push_back(std::make_unique<Reader>(std::vector<uint32_t>{}));
    b.push_back(std::make_unique<Reader>(std::vector<uint32_t>{kGain, kPlain}));
    return b;
}

// Runs f and returns the message of the Fault it throws, or "no fault" when it returns normally;
// other exceptions pass through.
std::string fault_text(auto&& f) {
    try {
        f();
    } catch (const Fault& e) {
        return e.message();
    }
    return "no fault";
}

// Renders a sent message in the short form the expectations use, e.g. value 4 on param 0 becomes
// "value 0 4" and page 1 of group 1 becomes "page 1 1".
std::string describe(const LinkMessage& m) {
    std::ostringstream o;
    switch (m.kind) {
        case LinkKind::Value: o << "value " << m.index << ' ' << m.value; break;
        case LinkKind::GestureBegin: o << "begin " << m.index; break;
        case LinkKind::GestureEnd: o << "end " << m.index; break;
        case LinkKind::PageSelection: o << "page " << m.group << ' ' << m.index; break;
        case LinkKind::PresetLoad: o << "preset"; break;
        case LinkKind::Marker: o << "marker"; break;
    }
    return o.str();
}

struct EditorStateTest : ::testing::Test {
    HostRecord record;
    // The host writes into record, so tests read and queue what the host sees through it; record
    // is declared first so it already exists when state hands a reference to the host.
    EditorState state{kLayout, kSpecs, make_bindings(), std::make_unique<RecordingHost>(record)};

    // Drains record.sent by exchanging it for an empty list, so each call returns only the
    // messages since the previous call; tests call it once up front to drop the two page messages
    // sent at construction.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& m : std::exchange(record.sent, {})) out.push_back(describe(m));
        return out;
    }
    // Edits through this context are tagged as coming from the editor, the source whose events
    // flush_edits sends to the host.
    EditContext editor() { return state.model.edit(EditSource::Editor); }
};

// ---- Construction ----

TEST(EditorStateNew, OneBindingPerControlIsRequired) {
    HostRecord r;
    Bindings b = make_bindings();
    // Dropping the last binding leaves four for five controls, the counts the message must name.
    b.pop_back();
    const std::string text = fault_text(
        [&] { EditorState(kLayout, kSpecs, std::move(b), std::make_unique<RecordingHost>(r)); });
    EXPECT_THAT(text, HasSubstr("one binding per control is required"));
    EXPECT_THAT(text, HasSubstr("4 bindings for 5 controls"));
}

TEST(EditorStateNew, ABindingPastTheTableNamesTheControl) {
    HostRecord r;
    Bindings b = make_bindings();
    // Param 40 lies past the 38 entries; the message names the control by its id, knob.gain.
    b[0] = std::make_unique<ParamKnob>(40);
    EXPECT_EQ(fault_text([&] { EditorState(kLayout, kSpecs, std::move(b), std::make_unique<RecordingHost>(r)); }),
              "control \"knob.gain\" is bound to param 40 but the param table has only 38 entries");
}

TEST(EditorStateNew, EveryParamIsCheckedBeforeValidate) {
    HostRecord r;
    Bindings b = make_bindings();
    // Index 38 is one past the last entry while kGain before it is valid, so every listed param
    // has to be checked, not only the first.
    b[3] = std::make_unique<Reader>(std::vector<uint32_t>{kGain, 38});
    EXPECT_EQ(fault_text([&] { EditorState(kLayout, kSpecs, std::move(b), std::make_unique<RecordingHost>(r)); }),
              "control \"radio.set.2\" is bound to param 38 but the param table has only 38 entries");
}

TEST(EditorStateNew, AValidateMessageIsFatalWithTheControlId) {
    HostRecord r;
    Bindings b = make_bindings();
    // A knob binding on the button control fails that binding's own validate, and the constructor
    // turns its message into a fault prefixed with the control id.
    b[1] = std::make_unique<ParamKnob>(kGain);
    EXPECT_EQ(fault_text([&] { EditorState(kLayout, kSpecs, std::move(b), std::make_unique<RecordingHost>(r)); }),
              "control \"button.on\" is a button but is bound with ParamKnob, which drives knobs. Use the "
              "button's own binding");
}

TEST_F(EditorStateTest, StartsWithFirstPagesSentAndEverythingElseEmpty) {
    // One page message per group, each selecting page 0.
    EXPECT_THAT(sent(), ElementsAre("page 0 0", "page 1 0"));
    EXPECT_THAT(state.pages, ElementsAre(0, 0));
    EXPECT_FALSE(state.edits_sent || state.pages_changed || state.preset_modified || state.applying_preset);
    EXPECT_EQ(state.preset_place, PresetPlace::nowhere());
    EXPECT_FALSE(state.preset_name || state.status || state.preset_comment || state.random_note || state.presets);
    EXPECT_FALSE(state.preset_io || state.prompt_opener || state.clipboard);
    EXPECT_EQ(state.random_seed, 0u);
    EXPECT_EQ(state.sent_cursor, state.model.journal().end_cursor());
    EXPECT_EQ(state.drawn_cursor, state.model.journal().end_cursor());
    EXPECT_EQ(state.theme, Theme::defaults());
    EXPECT_THAT(state.widget_factories, IsEmpty());
    EXPECT_THAT(state.action_builders, IsEmpty());
}

TEST_F(EditorStateTest, ParamControlsListsTheReadersOfEachParamInLayoutOrder) {
    // One list per parameter, indexed like kSpecs, holding the indices of the controls whose
    // bindings read it, ascending; a parameter nobody reads gets an empty list.
    ASSERT_EQ(state.param_controls.size(), 38u);
    EXPECT_THAT(state.param_controls[kGain], ElementsAre(0, 4));
    EXPECT_THAT(state.param_controls[kOn], ElementsAre(1));
    EXPECT_THAT(state.param_controls[kPlain], ElementsAre(4));
    EXPECT_THAT(state.param_controls[3], IsEmpty());
}

TEST(EditorStateNew, ALayoutWithoutPageGroupsSendsAndSavesNoPage) {
    HostRecord r;
    EditorState s(kFlatLayout, kSpecs, make_bindings(), std::make_unique<RecordingHost>(r));
    // With no page groups there is no page message at construction and, everything else being
    // empty, no state string at all.
    EXPECT_THAT(r.sent, IsEmpty());
    EXPECT_THAT(s.state_strings(), IsEmpty());
}

// ---- flush_edits ----

TEST_F(EditorStateTest, FlushSendsEditorEventsOnceAndMarksThePresetModified) {
    // Drops the construction page messages so only the edits show.
    sent();
    auto ctx = editor();
    ctx.begin_gesture(kGain);
    ctx.set_value(kGain, 4);
    ctx.end_gesture(kGain);
    // The editor's begin, value and end events go out in order; the second flush finds nothing new
    // past the send cursor and sends nothing.
    state.flush_edits();
    EXPECT_THAT(sent(), ElementsAre("begin 0", "value 0 4", "end 0"));
    EXPECT_TRUE(state.edits_sent);
    EXPECT_TRUE(state.preset_modified);
    state.flush_edits();
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(EditorStateTest, PolledHostValuesAreNotSentBackButUndoneValuesAre) {
    sent();
    // Host values queued for the next poll; poll_host_values returns how many it applied.
    record.to_poll = {{kGain, 6}, {kPlain, 3}};
    EXPECT_EQ(state.poll_host_values(), 2u);
    EXPECT_EQ(state.model.value(kGain), 6.0f);
    EXPECT_EQ(state.model.value(kPlain), 3.0f);
    // Values that came from the host reach the model but are not echoed back, and they neither
    // count as sent edits nor modify the preset.
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_FALSE(state.edits_sent);
    EXPECT_FALSE(state.preset_modified);

    auto ctx = editor();
    ctx.begin_gesture(kGain);
    ctx.set_value(kGain, 8);
    ctx.end_gesture(kGain);
    state.flush_edits();
    sent();
    state.preset_modified = false;
    // Undo goes back to 6, the polled value, and sends it wrapped in a gesture like any editor
    // edit; redo restores 8, and a second redo has nothing left.
    EXPECT_TRUE(state.undo());
    EXPECT_THAT(sent(), ElementsAre("begin 0", "value 0 6", "end 0"));
    EXPECT_TRUE(state.preset_modified);  // history values count as edits
    EXPECT_TRUE(state.redo());
    EXPECT_THAT(sent(), ElementsAre("begin 0", "value 0 8", "end 0"));
    EXPECT_FALSE(state.redo());
}

TEST_F(EditorStateTest, UndoIsRefusedWhileAGestureIsOpen) {
    auto ctx = editor();
    ctx.begin_gesture(kGain);
    ctx.set_value(kGain, 8);
    ctx.end_gesture(kGain);
    ctx.begin_gesture(kPlain);
    // The gesture on kPlain is still open, so undo returns false and the finished gain edit keeps
    // its 8.
    EXPECT_FALSE(state.undo());
    EXPECT_EQ(state.model.value(kGain), 8.0f);
}

TEST_F(EditorStateTest, OnlyValueEditsOutsideAPresetApplyMarkThePresetModified) {
    auto ctx = editor();
    ctx.begin_gesture(kGain);
    ctx.end_gesture(kGain);
    // A begin and end with no value between them counts as sent but leaves preset_modified unset.
    state.flush_edits();
    EXPECT_TRUE(state.edits_sent);
    EXPECT_FALSE(state.preset_modified);  // a gesture alone

    // While applying_preset is set, value edits are sent without marking the preset modified;
    // clearing it lets the next value edit mark it.
    state.applying_preset = true;
    ctx.set_value(kGain, 3);
    state.flush_edits();
    EXPECT_FALSE(state.preset_modified);

    state.applying_preset = false;
    ctx.set_value(kGain, 5);
    state.flush_edits();
    EXPECT_TRUE(state.preset_modified);
}

TEST_F(EditorStateTest, FlushTrimsOnlyWhatBothReadersPassed) {
    // With an editor attached, the draw cursor counts as a reader the journal must keep events
    // for.
    state.editor_attached = true;
    auto ctx = editor();
    ctx.set_value(kGain, 1);
    ctx.set_value(kGain, 2);
    state.flush_edits();
    // Both values stay because the draw cursor still points before them, although the send cursor
    // has passed them; once it catches up, the next flush trims everything.
    EXPECT_EQ(state.model.journal().retained(), 2u);  // the drawing reader is behind
    state.drawn_cursor = state.model.journal().end_cursor();
    state.flush_edits();
    EXPECT_EQ(state.model.journal().retained(), 0u);
}

// Regression: with no editor open the drawing reader never moved, so host automation
// polled for hours kept every event in the journal.
TEST_F(EditorStateTest, WithoutAnEditorPolledValuesDoNotPileUp) {
    // Each pass queues one host value and polls it, without setting editor_attached, unlike the
    // trim test above.
    for (int i = 0; i < 1000; ++i) {
        record.to_poll = {{kGain, float(i % 7)}};
        state.poll_host_values();
    }
    EXPECT_EQ(state.model.journal().retained(), 0u);
    EXPECT_EQ(state.drawn_cursor, state.model.journal().end_cursor());
}

TEST_F(EditorStateTest, LoadedValuesGoToTheModelAsHostAndArePushedWhole) {
    sent();
    // kPlain gets NaN, which falls back to its default of 1, and param 99 lies outside the table;
    // the load must still not fault.
    const std::pair<uint32_t, float> values[] = {{kGain, 12}, {kPlain, kNaN}, {99, 1}};
    // An earlier editor value of 3 on kPlain, flushed and drained, shows that the load replaces
    // it.
    editor().set_value(kPlain, 3);
    state.flush_edits();
    sent();
    state.edits_sent = false;
    // Loaded values reach the host as one push of the model's whole value list, not as value
    // messages, and they set edits_sent.
    state.apply_loaded_values(values);
    EXPECT_EQ(state.model.value(kGain), 12.0f);
    EXPECT_EQ(state.model.value(kPlain), 1.0f);  // its default
    EXPECT_THAT(sent(), IsEmpty());
    ASSERT_EQ(record.pushed.size(), 1u);
    EXPECT_EQ(record.pushed[0], state.model.values());
    EXPECT_TRUE(state.edits_sent);
}

// ---- State strings ----

TEST_F(EditorStateTest, StateStringsComeInOrder) {
    // Page 2 of fx, so the fx string is "2" while main stays "0".
    state.select_page(0, 2);
    state.preset_name = "Warm";
    state.preset_comment = "soft";
    state.preset_place = PresetPlace::factory("Bass");
    state.preset_modified = true;
    // Order is page strings by group, then name, comment, place as prefix and folder, and modified
    // as "1".
    EXPECT_THAT(state.state_strings(),
                ElementsAre(Pair("page.fx", "2"), Pair("page.main", "0"), Pair("preset.name", "Warm"),
                            Pair("preset.comment", "soft"), Pair("preset.place", "factory:Bass"),
                            Pair("preset.modified", "1")));
}

TEST(EditorStateStrings, UserPlaceAndModifiedAloneGiveTwoPairs) {
    HostRecord r;
    EditorState s(kFlatLayout, kSpecs, make_bindings(), std::make_unique<RecordingHost>(r));
    // A user place keeps its folder after "user:", and modified adds a second pair; with no
    // groups, name or comment nothing else appears.
    s.preset_place = PresetPlace::user("Leads");
    s.preset_modified = true;
    EXPECT_THAT(s.state_strings(), ElementsAre(Pair("preset.place", "user:Leads"), Pair("preset.modified", "1")));
    // A user place with no folder still writes "user:" with nothing after it, and an unmodified
    // preset writes no modified pair.
    s.preset_place = PresetPlace::user(std::nullopt);
    s.preset_modified = false;
    EXPECT_THAT(s.state_strings(), ElementsAre(Pair("preset.place", "user:")));
}

// A preset store whose every method succeeds with nothing, so that set_presets can install the
// factory list.
class NoStore final : public PresetStore {
public:
    std::vector<FolderListing> list() override { return {}; }
    std::optional<std::string> load(const PresetRef&) override { return {}; }
    Status save(const PresetRef&, std::span<const uint8_t>) override { return {}; }
    Status remove(const PresetRef&) override { return {}; }
    Status create_folder(std::string_view) override { return {}; }
    Status rename_folder(std::string_view, std::string_view) override { return {}; }
    Result<FolderRemoval> delete_folder(std::string_view, std::span<const std::string>) override {
        return FolderRemoval{};
    }
    bool exists(const PresetRef&) override { return false; }
    Status rename(const PresetRef&, std::string_view) override { return {}; }
    Status move_to(const PresetRef&, std::optional<std::string_view>) override { return {}; }
    Result<std::string> new_folder() override { return std::string("New"); }
};

// Two factory folders, Bass and Leads; a restored factory place must name one of them.
const FactoryPreset kFactory[] = {{"Bass", "Deep", ""}, {"Leads", "Bright", ""}};

TEST_F(EditorStateTest, RestoredPlacesFollowTheirPrefix) {
    struct Case {
        const char* name;
        const char* value;
        bool with_presets;
        PresetPlace want;
    };
    // A factory place needs presets installed and a listed folder; "user" without its colon is not
    // taken as the user root.
    const Case cases[] = {
        {"user root", "user:", false, PresetPlace::user(std::nullopt)},
        {"user folder", "user:Leads", false, PresetPlace::user("Leads")},
        {"known factory folder", "factory:Bass", true, PresetPlace::factory("Bass")},
        {"unknown factory folder", "factory:Pads", true, PresetPlace::nowhere()},
        {"factory without presets", "factory:Bass", false, PresetPlace::nowhere()},
        {"the word user alone", "user", false, PresetPlace::nowhere()},
        {"anything else", "disk:Bass", true, PresetPlace::nowhere()},
    };
    // Each case starts with presets removed and a stale user place, so a rejected value has to
    // reset the place to nowhere rather than leave the stale one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.presets.reset();
        if (c.with_presets) state.set_presets(std::make_unique<NoStore>(), kFactory);
        state.preset_place = PresetPlace::user("stale");
        const std::pair<std::string, std::string> pairs[] = {{"preset.place", c.value}};
        state.restore_strings(pairs);
        EXPECT_EQ(state.preset_place, c.want);
    }
}

TEST_F(EditorStateTest, RestoreClearsTheIdentityThenTakesTheKnownKeys) {
    state.preset_name = "Old";
    state.preset_comment = "old";
    state.preset_modified = true;
    // Every restore first clears name, comment and modified; "yes" is not taken as modified, and
    // an unknown key is passed over.
    state.restore_strings(std::vector<std::pair<std::string, std::string>>{{"preset.modified", "yes"}, {"other", "1"}});
    EXPECT_FALSE(state.preset_name || state.preset_comment || state.preset_modified);

    // Keys match case-sensitively, so "Preset.name" does not overwrite the name; "1" is accepted
    // where "yes" was not.
    state.restore_strings(std::vector<std::pair<std::string, std::string>>{
        {"preset.name", "New"}, {"preset.comment", "c"}, {"preset.modified", "1"}, {"Preset.name", "x"}});
    EXPECT_EQ(state.preset_name, "New");
    EXPECT_EQ(state.preset_comment, "c");
    EXPECT_TRUE(state.preset_modified);
}

TEST_F(EditorStateTest, RestoredPagesAcceptOnlyPlainNumbersOfExistingPages) {
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        uint16_t want_fx;
    };
    // A page string is accepted only as one optional plus sign and digits, with leading zeros
    // allowed, fitting u16 and below the group's count of 3; any other text leaves the page at 0,
    // and the key must name an existing group.
    const Case cases[] = {
        {"plus sign", "page.fx", "+2", 2},
        {"plain", "page.fx", "1", 1},
        {"leading zeros", "page.fx", "002", 2},
        {"trailing letter", "page.fx", "2a", 0},
        {"minus sign", "page.fx", "-1", 0},
        {"plus alone", "page.fx", "+", 0},
        {"two plus signs", "page.fx", "++2", 0},
        {"empty", "page.fx", "", 0},
        {"above u16", "page.fx", "65537", 0},
        {"far above u16", "page.fx", "99999999999999999999", 0},
        {"past the pages", "page.fx", "3", 0},
        {"blank before", "page.fx", " 2", 0},
        {"unknown group", "page.fxx", "2", 0},
        {"no group name", "page.", "2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case so an accepted value cannot carry into the next.
        state.pages = {0, 0};
        const std::pair<std::string, std::string> pairs[] = {{c.key, c.value}};
        state.restore_strings(pairs);
        EXPECT_EQ(state.pages[0], c.want_fx);
    }
}

// ---- Pages ----

TEST_F(EditorStateTest, SelectPageSendsOnlyChanges) {
    sent();
    // A real change sets pages_changed and sends one page message; selecting the same page again
    // sends nothing, and the change does not set edits_sent.
    state.select_page(1, 1);
    EXPECT_TRUE(state.pages_changed);
    EXPECT_THAT(state.pages, ElementsAre(0, 1));
    EXPECT_THAT(sent(), ElementsAre("page 1 1"));
    state.pages_changed = false;
    state.select_page(1, 1);
    EXPECT_FALSE(state.pages_changed);
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_FALSE(state.edits_sent);
}

TEST_F(EditorStateTest, SelectingAMissingPageOrGroupIsFatal) {
    // fx has pages 0 to 2, so page 3 faults with the group's name; group 2 does not exist, as
    // there are only two groups.
    EXPECT_EQ(fault_text([&] { state.select_page(0, 3); }), "page group fx has no page 3");
    EXPECT_THROW(state.select_page(2, 0), Fault);
}

// ---- Gain from meter ----

TEST(EditorStateGain, SetsTheParamSoTheMeterWouldReadTheLevel) {
    HostRecord r;
    std::vector<ParamSpec> specs = make_specs();
    // kPlain becomes a 0 to 1.5 range with default 1, so a computed gain can be seen clamped.
    specs[kPlain] = ParamSpec::continuous("Drive", 0, 1.5f, 1).with_id(3);
    EditorState s(kFlatLayout, specs, make_bindings(), std::make_unique<RecordingHost>(r));

    s.telemetry.meter_pairs[1] = {0.001f, 0.0005f};
    // Readings of 0.001 and 0.0005 make meter 1 refuse, changing and sending nothing.
    EXPECT_FALSE(s.set_gain_from_meter(1, kPlain, 0));
    s.telemetry.meter_pairs[1] = {kNaN, 0.5f};  // a NaN first value yields to the second
    // Meter 4, and param 38 one past the table, are refused as well.
    EXPECT_FALSE(s.set_gain_from_meter(4, kPlain, 0));
    EXPECT_FALSE(s.set_gain_from_meter(1, 38, 0));
    EXPECT_THAT(r.sent, IsEmpty());

    // With the NaN skipped the level is 0.5; a 0 dB target gives 1/0.5 = 2.0, which the 1.5
    // maximum clamps, and the change goes out inside a gesture.
    EXPECT_TRUE(s.set_gain_from_meter(1, kPlain, 0));  // 2.0, clamped to 1.5
    EXPECT_EQ(s.model.value(kPlain), 1.5f);
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_EQ(r.sent[0].kind, LinkKind::GestureBegin);
    EXPECT_EQ(r.sent[1].value, 1.5f);
    EXPECT_EQ(r.sent[2].kind, LinkKind::GestureEnd);

    s.telemetry.meter_pairs[0] = {0.25f, 0.5f};
    // -6.0206 dB is about 0.5 linear; with 0.25 and 0.5 in the pair the result 1.0 equals 0.5/0.5,
    // so the 0.5 reading is the level used.
    EXPECT_TRUE(s.set_gain_from_meter(0, kPlain, -6.0206f));  // half of 1/0.5
    EXPECT_NEAR(s.model.value(kPlain), 1.0f, 1e-4f);
}

// ---- Names and tooltips ----

TEST(EditorStateControlId, KindWordAndNameOrTheRadioSet) {
    // An id joins the kind's word and the control's name, except for radios, which use their set
    // name and index.
    EXPECT_EQ(EditorState::control_id(kControls[0]), "knob.gain");
    EXPECT_EQ(EditorState::control_id(kControls[2]), "preset.box");
    EXPECT_EQ(EditorState::control_id(kControls[3]), "radio.set.2");
    // A tab takes its own name, not its group's.
    const ControlDef tab{{}, "t", nullptr, ControlKind::tab(1, "fx"), 0, std::nullopt};
    EXPECT_EQ(EditorState::control_id(tab), "tab.t");
}

TEST_F(EditorStateTest, HoverTextIsTheFirstParamsNameAndValue) {
    // The gain spec has one decimal and unit dB, so 4 reads "4.0 dB" after the name and two
    // spaces; the toggle reads On.
    editor().set_value(kGain, 4);
    EXPECT_EQ(state.hover_text(0), "Low Gain  4.0 dB");
    EXPECT_EQ(state.hover_text(4), "Low Gain  4.0 dB");
    EXPECT_EQ(state.hover_text(1), "Low On  On");
    // The radio's reader has no params and no tooltip, so it has no text; the preset control shows
    // the preset comment once one is set.
    EXPECT_EQ(state.hover_text(3), std::nullopt);
    EXPECT_EQ(state.hover_text(2), std::nullopt);  // a preset control without a comment
    state.preset_comment = "bright and loud";
    EXPECT_EQ(state.hover_text(2), "bright and loud");
    // A binding's own tooltip text wins over the name-and-value rule, even with a param to read.
    state.bindings[3] = std::make_unique<Reader>(std::vector<uint32_t>{kGain}, "own words");
    EXPECT_EQ(state.hover_text(3), "own words");
    // Control 5 is past the five controls and faults.
    EXPECT_THROW(state.hover_text(5), Fault);
}

// ---- Services ----

struct CountedReader final : ClipboardReader {
    std::optional<std::string> read_text(size_t) override { return "x"; }
};
struct Opener final : TextPrompt {
    PromptReply open(std::string_view, std::string_view) override { return {}; }
};

TEST_F(EditorStateTest, InstallingAServiceReleasesThePreviousOne) {
    // After installing, the test and the state each hold a reference, giving 2; replacing it
    // leaves only the test's own, 1.
    Shared<ClipboardReader> first(Shared<CountedReader>::make());
    state.set_clipboard(first);
    EXPECT_EQ(first.use_count(), 2);
    state.set_clipboard(Shared<ClipboardReader>(Shared<CountedReader>::make()));
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(state.clipboard.borrow_mut()->read_text(64), "x");

    Shared<TextPrompt> opener(Shared<Opener>::make());
    state.set_prompt_opener(opener);
    // The opener is installed as the same shared cell, not as a copy.
    EXPECT_TRUE(state.prompt_opener.same_cell(opener));
    state.set_prompt_opener(Shared<TextPrompt>(Shared<Opener>::make()));
    EXPECT_EQ(opener.use_count(), 1);
}

struct CountedStore final : PresetStore {
    explicit CountedStore(int& alive) : alive_(alive) { ++alive_; }
    ~CountedStore() override { --alive_; }
    std::vector<FolderListing> list() override { return {FolderListing{{"a"}, std::nullopt}}; }
    std::optional<std::string> load(const PresetRef&) override { return {}; }
    Status save(const PresetRef&, std::span<const uint8_t>) override { return {}; }
    Status remove(const PresetRef&) override { return {}; }
    Status create_folder(std::string_view) override { return {}; }
    Status rename_folder(std::string_view, std::string_view) override { return {}; }
    Result<FolderRemoval> delete_folder(std::string_view, std::span<const std::string>) override {
        return FolderRemoval{};
    }
    bool exists(const PresetRef&) override { return false; }
    Status rename(const PresetRef&, std::string_view) override { return {}; }
    Status move_to(const PresetRef&, std::optional<std::string_view>) override { return {}; }
    Result<std::string> new_folder() override { return std::string("New"); }
    int& alive_;
};

TEST_F(EditorStateTest, SetPresetsWrapsTheStoreAndReleasesTheEarlierOne) {
    int alive = 0;
    // The store is owned by presets together with the two factory entries; list passes through to
    // the store.
    state.set_presets(std::make_unique<CountedStore>(alive), kFactory);
    ASSERT_TRUE(state.presets);
    EXPECT_EQ(state.presets->factory.size(), 2u);
    EXPECT_EQ(state.presets->store.list().size(), 1u);
    // Installing a second store destroys the first, leaving one alive; reset destroys that one
    // too.
    state.set_presets(std::make_unique<CountedStore>(alive), {});
    EXPECT_EQ(alive, 1);
    state.presets.reset();
    EXPECT_EQ(alive, 0);
}

TEST_F(EditorStateTest, SetWidgetReplacesThatControlsFactoryOnly) {
    int made = 0;
    // Each factory records its tag when called, so calling a stored entry shows which factory is
    // in place.
    auto factory = [&](int tag) {
        return [&made, tag](const EditorState&) {
            made = tag;
            return Shared<LiveWidget>();
        };
    };
    // Setting control 2 again drops its earlier entry and appends the new one, so the order
    // becomes 4 then 2, and the entry for 2 makes tag 3.
    state.set_widget(2, factory(1));
    state.set_widget(4, factory(2));
    state.set_widget(2, factory(3));
    ASSERT_EQ(state.widget_factories.size(), 2u);
    EXPECT_EQ(state.widget_factories[0].first, 4);
    EXPECT_EQ(state.widget_factories[1].first, 2);
    state.widget_factories[1].second(state);
    EXPECT_EQ(made, 3);
}

// ---- Theme ----

TEST(Theme, DefaultsArePackedRgbaWords) {
    const Theme t = Theme::defaults();
    // Expected words, one per theme colour index.
    const uint32_t want[10] = {0xFF1B1818, 0x5ADCDCDC, 0xFFEDEDED, 0x60EDEDED, 0xFFBAB4B4,
                               0x12FFFFFF, 0x962E26E2, 0xFF606BFF, 0x0EFFFFFF, 0x46FFFFFF};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(t.colour(i), want[i]) << i;
    const uint32_t bg = t.colour(Theme::Background);
    // The channel accessors read red from the low byte and alpha from the top one, as the
    // background word 0xFF1B1818 shows: 0x18 = 24 for red and green, 0x1B = 27 for blue, 0xFF =
    // 255 for alpha.
    EXPECT_EQ(Theme::red(bg), 24);
    EXPECT_EQ(Theme::green(bg), 24);
    EXPECT_EQ(Theme::blue(bg), 27);
    EXPECT_EQ(Theme::alpha(bg), 255);
    const uint32_t accent = t.colour(Theme::Accent);
    EXPECT_EQ(Theme::red(accent), 226);
    EXPECT_EQ(Theme::alpha(accent), 150);
}

TEST(Theme, CurrentIsOnePerThreadMadeFromTheDefaults) {
    // Repeated calls on one thread return the same object, which can be edited in place.
    Theme& mine = Theme::current();
    EXPECT_EQ(&mine, &Theme::current());
    mine.colours[0] = 0x01020304;
    Theme other_thread;
    // A fresh thread gets its own theme built from the defaults, untouched by the edit above.
    std::thread([&] { other_thread = Theme::current(); }).join();
    EXPECT_EQ(other_thread, Theme::defaults());
    // Restores this thread's theme so later tests on it see the defaults.
    mine = Theme::defaults();
}

}  // namespace
