#include "model/model.h"

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

bool operator==(const ModelEvent& a, const ModelEvent& b) {
    return a.kind == b.kind && a.source == b.source && a.index == b.index &&
           (a.kind != ModelEventKind::Value || std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value));
}
void PrintTo(const ModelEvent& e, std::ostream* os) {
    *os << "{kind " << int(e.kind) << ", source " << int(e.source) << ", index " << e.index << ", value " << e.value
        << "}";
}
bool operator==(const UndoEntry& a, const UndoEntry& b) {
    return a.index == b.index && a.old_value == b.old_value && a.new_value == b.new_value;
}
void PrintTo(const UndoEntry& e, std::ostream* os) {
    *os << "{" << e.index << ", " << e.old_value << " -> " << e.new_value << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr std::string_view kModes[] = {"A", "B", "C"};
const ParamSpec kSpecs[] = {
    ParamSpec::continuous("Drive", 0, 1, 0.2f).with_id(1),
    ParamSpec::stepped("Mode", kModes, 0).with_id(2),
    ParamSpec::continuous("Level", -24, 12, 0).with_id(3),
    ParamSpec::toggle("On", 1).with_id(4),
    ParamSpec::continuous("Tone", 0, 100, 50).with_id(5),
    ParamSpec::continuous("Size", 0, 10, 15).with_id(6),  // default beyond the range
    ParamSpec::continuous("Time", 1, 1000, 10).with_taper(Taper::skew(100)).with_id(7),
};
constexpr uint32_t kDrive = 0, kMode = 1, kLevel = 2, kOn = 3, kTone = 4, kSize = 5, kTime = 6;

ModelEvent value(EditSource s, uint32_t i, float v) { return {ModelEventKind::Value, s, i, v}; }
ModelEvent begin(EditSource s, uint32_t i) { return {ModelEventKind::GestureBegin, s, i, 0}; }
ModelEvent end(EditSource s, uint32_t i) { return {ModelEventKind::GestureEnd, s, i, 0}; }

constexpr EditSource kEditor = EditSource::Editor;
constexpr EditSource kHost = EditSource::Host;
constexpr EditSource kHistory = EditSource::History;

std::string fault_text(auto&& f) {
    try {
        f();
    } catch (const Fault& e) {
        return e.message();
    }
    return "no fault";
}

class ModelTest : public ::testing::Test {
protected:
    // Everything journalled since the last call.
    std::vector<ModelEvent> events() {
        std::vector<ModelEvent> out;
        model.journal().unread(cursor).for_each([&](const ModelEvent& e) { out.push_back(e); });
        return out;
    }
    void drag(uint32_t i, std::initializer_list<float> values) {
        EditContext ctx = model.edit(kEditor);
        ctx.begin_gesture(i);
        for (float v : values) ctx.set_value(i, v);
        ctx.end_gesture(i);
    }

    Model model{kSpecs};
    uint64_t cursor = 0;
};

TEST_F(ModelTest, StartsAtSanitizedDefaultsWithNothingPending) {
    EXPECT_EQ(model.values(), (std::vector<float>{0.2f, 0, 0, 1, 50, 10, 10}));
    EXPECT_EQ(model.param_count(), 7u);
    EXPECT_FALSE(model.any_gesture_open());
    EXPECT_EQ(model.journal().end_cursor(), 0u);
    EXPECT_EQ(model.history().undo_count(), 0u);
    EXPECT_EQ(model.history().depth(), 100u);
    EXPECT_TRUE(model.queued_actions().empty());
}

TEST_F(ModelTest, OnlyChangesMakeValueEvents) {
    EditContext ctx = model.edit(kEditor);
    ctx.set_value(kTone, 70);
    ctx.set_value(kTone, 70);
    ctx.set_value(kMode, 1.4f);
    ctx.set_value(kMode, 0.6f);  // rounds to the stored 1
    ctx.set_value(kLevel, 40);   // clamps to 12
    ctx.set_value(kLevel, 13);
    ctx.set_value(kLevel, -0.0f);  // the bits differ from 12, and later from 0
    EXPECT_THAT(events(), ElementsAre(value(kEditor, kTone, 70), value(kEditor, kMode, 1),
                                      value(kEditor, kLevel, 12), value(kEditor, kLevel, -0.0f)));
}

TEST_F(ModelTest, NaNLeavesTheValueAlone) {
    model.edit(kEditor).set_value(kTone, kNaN);
    model.edit(kEditor).set_normalized(kTone, kNaN);
    model.load_values(kTone, kNaN);
    EXPECT_EQ(model.value(kTone), 50.0f);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(ModelTest, SetNormalizedGoesThroughTheTaper) {
    EditContext ctx = model.edit(kHost);
    ctx.set_normalized(kTime, 0.5f);
    ctx.set_normalized(kMode, 0.7f);  // 1.4 rounds to 1
    EXPECT_FLOAT_EQ(model.value(kTime), 100.0f);
    EXPECT_EQ(model.value(kMode), 1.0f);
    EXPECT_FLOAT_EQ(model.normalized(kTime), 0.5f);
}

TEST_F(ModelTest, GestureThatChangesNothingLeavesNoUndoEntry) {
    drag(kTone, {});
    drag(kTone, {60, 50});
    EXPECT_THAT(events(), ElementsAre(begin(kEditor, kTone), end(kEditor, kTone), begin(kEditor, kTone),
                                      value(kEditor, kTone, 60), value(kEditor, kTone, 50), end(kEditor, kTone)));
    EXPECT_EQ(model.history().undo_count(), 0u);
}

TEST_F(ModelTest, SecondBeginAndStrayEndAreIgnored) {
    EditContext editor = model.edit(kEditor);
    EditContext host = model.edit(kHost);
    editor.end_gesture(kTone);  // nothing open
    editor.begin_gesture(kTone);
    host.begin_gesture(kTone);  // already open, by anyone
    editor.begin_gesture(kTone);
    EXPECT_EQ(model.gesture(kTone).owner, kEditor);
    editor.set_value(kTone, 80);
    host.end_gesture(kTone);  // the caller's source, the owner's undo rule
    EXPECT_THAT(events(), ElementsAre(begin(kEditor, kTone), value(kEditor, kTone, 80), end(kHost, kTone)));
    EXPECT_TRUE(model.gesture(kTone).is_idle());
    ASSERT_EQ(model.history().undo_count(), 1u);
    EXPECT_THAT(model.history().undo_groups().back(), ElementsAre(UndoEntry{kTone, 50, 80}));
}

TEST_F(ModelTest, HostAndHistoryGesturesLeaveNoUndoEntry) {
    EditContext host = model.edit(kHost);
    host.begin_gesture(kTone);
    host.set_value(kTone, 10);
    host.end_gesture(kTone);
    model.apply_history_value(kLevel, 3);
    EXPECT_EQ(model.value(kLevel), 3.0f);
    EXPECT_EQ(model.history().undo_count(), 0u);
}

TEST_F(ModelTest, DragUndoRedo) {
    model.edit(kEditor).set_value(kDrive, 0.2f);  // already there
    drag(kDrive, {0.3f, 0.5f});
    ASSERT_EQ(model.history().undo_count(), 1u);
    EXPECT_THAT(model.history().undo_groups().back(), ElementsAre(UndoEntry{kDrive, 0.2f, 0.5f}));
    events();

    EXPECT_TRUE(model.undo());
    EXPECT_EQ(model.value(kDrive), 0.2f);
    EXPECT_THAT(events(),
                ElementsAre(begin(kHistory, kDrive), value(kHistory, kDrive, 0.2f), end(kHistory, kDrive)));
    EXPECT_EQ(model.history().undo_count(), 0u);
    EXPECT_EQ(model.history().redo_count(), 1u);

    EXPECT_TRUE(model.redo());
    EXPECT_EQ(model.value(kDrive), 0.5f);
    EXPECT_THAT(events(),
                ElementsAre(begin(kHistory, kDrive), value(kHistory, kDrive, 0.5f), end(kHistory, kDrive)));
    EXPECT_EQ(model.history().undo_count(), 1u);
    EXPECT_EQ(model.history().redo_count(), 0u);
    EXPECT_FALSE(model.redo());
}

TEST_F(ModelTest, OnlyTheNewestHundredGroupsCanBeUndone) {
    for (int i = 1; i <= 101; ++i) drag(kTone, {static_cast<float>(i % 2 ? 1 : 2) * 10});
    EXPECT_EQ(model.history().undo_count(), 100u);
    int undone = 0;
    while (model.undo()) ++undone;
    EXPECT_EQ(undone, 100);
    // The first group (50 -> 10) was dropped, so undo stops at its new value.
    EXPECT_EQ(model.value(kTone), 10.0f);
    EXPECT_EQ(model.history().redo_count(), 100u);
}

TEST_F(ModelTest, NewEditAfterUndoClearsRedo) {
    drag(kTone, {60});
    drag(kTone, {70});
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.history().redo_count(), 1u);
    drag(kLevel, {5});
    EXPECT_EQ(model.history().redo_count(), 0u);
    EXPECT_FALSE(model.redo());
    EXPECT_EQ(model.value(kTone), 60.0f);
}

TEST_F(ModelTest, UndoAndRedoWaitWhileAnyGestureIsOpen) {
    drag(kTone, {60});
    ASSERT_TRUE(model.undo());
    events();
    model.edit(kHost).begin_gesture(kLevel);
    events();
    EXPECT_FALSE(model.redo());
    EXPECT_FALSE(model.undo());
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(model.value(kTone), 50.0f);
    EXPECT_EQ(model.history().redo_count(), 1u);
    model.edit(kHost).end_gesture(kLevel);
    EXPECT_TRUE(model.redo());
}

TEST_F(ModelTest, ApplyValuesIsOneGroupUndoneInReverse) {
    std::vector<float> preset = model.values();
    preset[kDrive] = 0.9f;
    preset[kMode] = 2;
    preset[kTone] = 10;
    preset[kOn] = 1;  // unchanged
    model.edit(kEditor).apply_values(preset);
    EXPECT_THAT(events(), ElementsAre(begin(kEditor, kDrive), value(kEditor, kDrive, 0.9f), end(kEditor, kDrive),
                                      begin(kEditor, kMode), value(kEditor, kMode, 2), end(kEditor, kMode),
                                      begin(kEditor, kTone), value(kEditor, kTone, 10), end(kEditor, kTone)));
    ASSERT_EQ(model.history().undo_count(), 1u);
    EXPECT_THAT(model.history().undo_groups().back(),
                ElementsAre(UndoEntry{kDrive, 0.2f, 0.9f}, UndoEntry{kMode, 0, 2}, UndoEntry{kTone, 50, 10}));
    EXPECT_FALSE(model.history().has_open_group());

    ASSERT_TRUE(model.undo());
    auto undo_events = events();
    ASSERT_EQ(undo_events.size(), 9u);
    EXPECT_EQ(undo_events[1], value(kHistory, kTone, 50));
    EXPECT_EQ(undo_events[4], value(kHistory, kMode, 0));
    EXPECT_EQ(undo_events[7], value(kHistory, kDrive, 0.2f));
}

TEST_F(ModelTest, ApplyValuesWithNothingNewCommitsNothing) {
    drag(kTone, {60});
    model.edit(kEditor).apply_values(model.values());
    EXPECT_EQ(model.history().undo_count(), 1u);
    std::vector<float> stepped = model.values();
    stepped[kMode] = 0.3f;  // bits differ, but it rounds to the current 0
    model.edit(kEditor).apply_values(stepped);
    EXPECT_EQ(model.history().undo_count(), 1u);
    EXPECT_EQ(fault_text([&] { model.edit(kEditor).apply_values(std::vector<float>(8, 0)); }),
              "param index 7 out of range: the model has 7 params");
}

TEST_F(ModelTest, ResetToDefaultUsesTheSanitizedDefaultInOneGesture) {
    drag(kSize, {3});
    events();
    model.edit(kEditor).reset_to_default(kSize);
    EXPECT_EQ(model.value(kSize), 10.0f);
    EXPECT_THAT(events(), ElementsAre(begin(kEditor, kSize), value(kEditor, kSize, 10), end(kEditor, kSize)));
    EXPECT_THAT(model.history().undo_groups().back(), ElementsAre(UndoEntry{kSize, 3, 10}));
}

TEST_F(ModelTest, LoadValuesRules) {
    drag(kTone, {60});
    ASSERT_TRUE(model.undo());
    drag(kLevel, {4});
    model.edit(kEditor).set_value(kOn, 0);
    events();
    const std::pair<uint32_t, float> loaded[] = {
        {kTone, kNaN},             // default
        {kDrive, 0.7f}, {kDrive, 0.8f},  // the later pair wins
        {40, 1.0f},                // no such index
        {kMode, 7},                // clamped
        {kSize, std::numeric_limits<float>::infinity()},  // default, sanitized
    };
    model.load_values(loaded);
    EXPECT_EQ(model.values(), (std::vector<float>{0.8f, 2, 0, 1, 50, 10, 10}));
    EXPECT_THAT(events(), ElementsAre(value(kHost, kDrive, 0.8f), value(kHost, kMode, 2), value(kHost, kLevel, 0),
                                      value(kHost, kOn, 1)));
    EXPECT_EQ(model.history().undo_count(), 0u);
    EXPECT_EQ(model.history().redo_count(), 0u);
    EXPECT_FALSE(model.undo());
}

TEST_F(ModelTest, LoadDuringADragMeasuresTheUndoFromTheLoadedValue) {
    EditContext ctx = model.edit(kEditor);
    ctx.begin_gesture(kTone);
    ctx.set_value(kTone, 60);
    const std::pair<uint32_t, float> loaded[] = {{kTone, 20}};
    model.load_values(loaded);
    EXPECT_EQ(model.gesture(kTone).owner, kEditor);
    EXPECT_EQ(model.gesture(kTone).begin_value, 20.0f);
    ctx.set_value(kTone, 30);
    ctx.end_gesture(kTone);
    EXPECT_THAT(model.history().undo_groups().back(), ElementsAre(UndoEntry{kTone, 20, 30}));
}

TEST_F(ModelTest, HostValueDuringAnEditorDragKeepsTheDragOpen) {
    EditContext ctx = model.edit(kEditor);
    ctx.begin_gesture(kTone);
    ctx.set_value(kTone, 60);
    model.load_values(kTone, 75);
    EXPECT_EQ(model.value(kTone), 75.0f);
    EXPECT_EQ(model.gesture(kTone).owner, kEditor);
    EXPECT_THAT(events(), ElementsAre(begin(kEditor, kTone), value(kEditor, kTone, 60), value(kHost, kTone, 75)));
    ctx.set_value(kTone, 65);
    ctx.end_gesture(kTone);
    EXPECT_THAT(model.history().undo_groups().back(), ElementsAre(UndoEntry{kTone, 50, 65}));
}

TEST_F(ModelTest, ReadsByRangeAndByStableId) {
    model.edit(kHost).set_value(kLevel, -6);
    EXPECT_EQ(model.values(2, 4), (std::vector<float>{-6, 1}));
    EXPECT_THAT(model.values(3, 3), IsEmpty());
    EXPECT_EQ(model.id_values(1, 3), (std::vector<std::pair<uint32_t, float>>{{2, 0}, {3, -6}}));
    EXPECT_EQ(model.id_values().size(), 7u);
    EXPECT_EQ(fault_text([&] { (void)model.values(2, 8); }), "param range 2..8 out of range: the model has 7 params");
    EXPECT_EQ(fault_text([&] { (void)model.id_values(5, 4); }), "param range 5..4 out of range: the model has 7 params");
}

TEST_F(ModelTest, IndexPastTheTableIsFatal) {
    const char* want = "param index 7 out of range: the model has 7 params";
    EXPECT_EQ(fault_text([&] { model.edit(kEditor).set_value(7, 0); }), want);
    EXPECT_EQ(fault_text([&] { model.edit(kEditor).begin_gesture(7); }), want);
    EXPECT_EQ(fault_text([&] { model.load_values(7, 0); }), want);
    EXPECT_EQ(fault_text([&] { (void)model.value(7); }), want);
    EXPECT_EQ(fault_text([&] { model.apply_history_value(7, 0); }), want);
}

TEST_F(ModelTest, ActionQueueIsTakenWhole) {
    model.queue_action({EditorActionKind::PresetStep, 1, 0, 0, 0, 0});
    model.queue_action({EditorActionKind::GainFromMeter, 0, 0, kLevel, -6.5f, 3});
    auto taken = model.take_actions();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].kind, EditorActionKind::PresetStep);
    EXPECT_EQ(taken[0].direction, 1);
    EXPECT_EQ(taken[1].meter_slot, 3u);
    EXPECT_TRUE(model.queued_actions().empty());
    EXPECT_TRUE(model.take_actions().empty());
}

// --- journal ----------------------------------------------------------------------

std::vector<uint32_t> indices(const ModelJournal::Runs& runs) {
    std::vector<uint32_t> out;
    runs.for_each([&](const ModelEvent& e) { out.push_back(e.index); });
    return out;
}

void push_values(ModelJournal& j, uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i) j.push({ModelEventKind::Value, kEditor, i, 0});
}

TEST(ModelJournal, TrimKeepsWhatTheSlowestReaderHasNotSeen) {
    ModelJournal j;
    push_values(j, 0, 30);
    const uint64_t cursors[] = {10, 25};
    j.trim(cursors);
    EXPECT_EQ(j.base(), 10u);
    EXPECT_EQ(j.retained(), 20u);
    uint64_t late = 3;  // its events before 10 are gone: it gets everything retained
    auto runs = j.unread(late);
    EXPECT_EQ(runs.size(), 20u);
    EXPECT_EQ(indices(runs).front(), 10u);
    EXPECT_EQ(late, 30u);
    uint64_t mid = 25;
    EXPECT_EQ(indices(j.unread(mid)), (std::vector<uint32_t>{25, 26, 27, 28, 29}));
    uint64_t done = 30;
    EXPECT_TRUE(j.unread(done).empty());
    EXPECT_EQ(done, 30u);
}

TEST(ModelJournal, TrimEdgeCases) {
    ModelJournal j;
    push_values(j, 0, 5);
    j.trim({});  // no readers: nothing
    EXPECT_EQ(j.retained(), 5u);
    const uint64_t ahead[] = {99};  // past the end: everything goes, no further
    j.trim(ahead);
    EXPECT_EQ(j.base(), 5u);
    EXPECT_EQ(j.retained(), 0u);
    const uint64_t behind[] = {2};  // below the base: nothing
    push_values(j, 5, 2);
    j.trim(behind);
    EXPECT_EQ(j.base(), 5u);
    EXPECT_EQ(j.retained(), 2u);
    uint64_t ahead_cursor = 50;  // a cursor from the future reads nothing and comes back to the end
    EXPECT_TRUE(j.unread(ahead_cursor).empty());
    EXPECT_EQ(ahead_cursor, 7u);
}

TEST(ModelJournal, UnreadAcrossTheRingsWrapComesInTwoRuns) {
    ModelJournal j;
    uint64_t reader = 0;
    push_values(j, 0, 60);
    (void)j.unread(reader);
    const uint64_t cursors[] = {reader};
    j.trim(cursors);  // head now deep inside the ring
    push_values(j, 60, 20);  // wraps
    auto runs = j.unread(reader);
    EXPECT_FALSE(runs.second.empty());
    std::vector<uint32_t> want;
    for (uint32_t i = 60; i < 80; ++i) want.push_back(i);
    EXPECT_EQ(indices(runs), want);

    // Growing keeps the order across the wrap.
    uint64_t slow = reader - 20;
    push_values(j, 80, 200);
    auto all = j.unread(slow);
    for (uint32_t i = 80; i < 280; ++i) want.push_back(i);
    EXPECT_EQ(indices(all), want);
    EXPECT_EQ(slow, j.end_cursor());
}

// --- undo history -----------------------------------------------------------------

TEST(UndoHistory, GroupsDoNotNestAndEmptyGroupsVanish) {
    UndoHistory h;
    h.open_group();
    h.record({1, 0, 1});
    h.open_group();  // stays the same group
    h.record({2, 0, 1});
    h.close_group();
    ASSERT_EQ(h.undo_count(), 1u);
    EXPECT_EQ(h.undo_groups().back().size(), 2u);
    h.close_group();  // nothing open
    h.open_group();
    h.close_group();
    EXPECT_EQ(h.undo_count(), 1u);
}

TEST(UndoHistory, PopsMoveGroupsBetweenTheLists) {
    UndoHistory h;
    h.commit({{1, 0, 1}});
    h.commit({{2, 0, 1}});
    auto u = h.pop_undo();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->front().index, 2u);
    EXPECT_EQ(h.redo_count(), 1u);
    auto r = h.pop_redo();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->front().index, 2u);
    EXPECT_EQ(h.undo_count(), 2u);
    EXPECT_FALSE(h.pop_redo());
    h.open_group();
    h.clear();
    EXPECT_EQ(h.undo_count(), 0u);
    EXPECT_TRUE(h.has_open_group());
    EXPECT_FALSE(h.pop_undo());
}

}  // namespace
