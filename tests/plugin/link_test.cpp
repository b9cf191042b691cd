/*
 * Checks AudioLink, the audio end of the Bridge: messages the editor sends into the ring are taken
 * either by process_step, which sets Engine targets and reports to the host's output list, or by
 * flush_to_host, which reports the same way without an Engine. Each test builds a Fixture whose
 * EditorLink and AudioLink share one ring, queues LinkMessages or a pushed state, runs a step or a
 * flush, and compares the events the Recorder copied with the expected gesture and value events.
 * The cases cover gesture bookkeeping, ring overflow, state reloads, refused pushes, id lookup and
 * out-of-range indices.
 */
#include "plugin/link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/fault.h"
#include "platform/clap/event_list.h"
#include "product/params.h"
#include "tests/plugin/seen.h"

namespace {

using testhost::gesture_event;
using testhost::Seen;
using testhost::value_event;

// A host output list that copies what it takes.
class Recorder {
public:
    // When set, every push returns false, letting a test see what the link does when the host
    // takes nothing.
    bool refuse = false;
    std::vector<Seen> seen;

    // As with any list built on list_, the Recorder must not move while the link holds the
    // converted list; Fixture keeps it by value and Fixture is never moved.
    operator clapbind::OutputEventList() const { return clapbind::OutputEventList(&list_); }
    std::vector<uint16_t> types() const { return testhost::types_of(seen); }
    void clear() { seen.clear(); }

private:
    // Each header is copied into a Seen, so a test can compare whole events after the link has
    // returned.
    static bool CLAP_ABI push(const clap_output_events* list, const clap_event_header* h) {
        auto* self = static_cast<Recorder*>(list->ctx);
        if (self->refuse) return false;
        self->seen.push_back(Seen::of(h));
        return true;
    }
    clap_output_events list_{this, &Recorder::push};
};

// Short names for the three event types the link sends.
constexpr uint16_t kBegin = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr uint16_t kEnd = CLAP_EVENT_PARAM_GESTURE_END;
constexpr uint16_t kValue = CLAP_EVENT_PARAM_VALUE;

// Indices whose Engine targets hold the plain value as given.
constexpr uint32_t kBitDepth0 = morvex::band_param(0, morvex::kSlotBitDepth);
constexpr uint32_t kGamma1 = morvex::band_param(1, morvex::kSlotGamma);

// Member order matters: table must exist before ends uses its defaults, and link takes the audio
// end by move after editor has bound to ends.first. Because editor is a reference into ends, a
// Fixture must not be copied or moved.
struct Fixture {
    ParamTable table = morvex::param_table();
    std::pair<EditorLink, BridgeAudioEnd> ends =
        Bridge::make(default_values(table), Bridge::kRingCapacity, 0);
    EditorLink& editor = ends.first;
    AudioLink link{std::move(ends.second)};
    Engine engine{48000.0f};
    Recorder out;

    // kParamCount is passed as the count that bounds every index the link accepts;
    // AnIndexOutsideTheTableIsFatal relies on this.
    void step() { link.process_step(table, morvex::kParamCount, out, engine); }
    void flush() { link.flush_to_host(table, morvex::kParamCount, out); }
    void send(const LinkMessage& m) { editor.send(m); }
};

}  // namespace

TEST(AudioLink, KnobDragArrivesAsBeginValuesEnd) {
    Fixture f;
    const float drag[] = {4.5f, 5.0f, 6.25f, 7.0f, 8.5f};
    f.send(LinkMessage::gesture_begin(kBitDepth0));
    for (float v : drag) f.send(LinkMessage::value_of(kBitDepth0, v));
    f.send(LinkMessage::gesture_end(kBitDepth0));
    // All seven messages are taken in this one step, in the order they were sent.
    f.step();

    // The host sees the id from the table row, not the index; ParameterIdsComeFromTheTable makes
    // the two differ.
    const clap_id id = f.table[kBitDepth0].id;
    std::vector<Seen> want{gesture_event(kBegin, id)};
    for (float v : drag) want.push_back(value_event(id, v));
    want.push_back(gesture_event(kEnd, id));
    EXPECT_EQ(f.out.seen, want);  // sizes, types, space 0, time 0, flags 0, the fields
    EXPECT_EQ(f.engine.band(0).bit_depth.target, 8.5f);
    EXPECT_FALSE(f.link.gesture_open(kBitDepth0));
    EXPECT_EQ(f.link.end().value(kBitDepth0), 8.5f);
}

TEST(AudioLink, ValuesAreWidenedNotRounded) {
    Fixture f;
    const float v = 0.1f;  // not exact in decimal: the f64 is the f32's value
    f.send(LinkMessage::value_of(kGamma1, v));
    f.step();
    ASSERT_EQ(f.out.seen.size(), 1u);
    // 0.1f widened is 0.100000001490116..., so it equals the cast and differs from the double 0.1.
    EXPECT_EQ(f.out.seen[0].value, static_cast<double>(v));
    EXPECT_NE(f.out.seen[0].value, 0.1);
}

TEST(AudioLink, RepeatedBeginAndUnmatchedEndSendNothing) {
    Fixture f;
    // The link tracks which indices have a gesture open: an end with none open and a second begin
    // are both dropped, so exactly one begin and later one end reach the host.
    f.send(LinkMessage::gesture_end(5));    // no begin
    f.send(LinkMessage::gesture_begin(5));
    f.send(LinkMessage::gesture_begin(5));  // already open
    f.step();
    EXPECT_THAT(f.out.types(), ::testing::ElementsAre(kBegin));
    EXPECT_TRUE(f.link.gesture_open(5));
    f.out.clear();
    f.send(LinkMessage::gesture_end(5));
    f.send(LinkMessage::gesture_end(5));
    f.step();
    EXPECT_THAT(f.out.types(), ::testing::ElementsAre(kEnd));
}

TEST(AudioLink, GesturesStayOpenAcrossSteps) {
    Fixture f;
    f.send(LinkMessage::gesture_begin(2));
    f.step();
    f.send(LinkMessage::value_of(2, 0.5f));
    f.step();
    // An empty step leaves open gestures alone; only an end message closes one.
    f.step();  // nothing queued: nothing sent, nothing closed
    f.send(LinkMessage::gesture_end(2));
    f.step();
    EXPECT_THAT(f.out.types(), ::testing::ElementsAre(kBegin, kValue, kEnd));
}

// An overflow keeps every gesture as the editor has it: the drag in progress stays one
// gesture for the host, and only the values the ring lost are told again, after what
// was still queued.
TEST(AudioLink, OverflowWhileAGestureIsOpenKeepsItOpen) {
    Fixture f;
    f.send(LinkMessage::gesture_begin(kBitDepth0));
    f.step();
    f.out.clear();

    // 500 stale values, a marker, then a new gesture and more values than fit.
    for (int k = 0; k < 500; ++k) f.send(LinkMessage::value_of(kBitDepth0, 2.0f));
    // Output is expected to start at the begin that follows the marker, so the 500 values queued
    // before it are not told one by one.
    f.send(LinkMessage::marker());
    f.send(LinkMessage::gesture_begin(kGamma1));
    for (int k = 0; k < 600; ++k) f.send(LinkMessage::value_of(kGamma1, -0.001f * float(k)));
    // The sends past capacity already flag the overflow on the audio end before any step runs.
    ASSERT_TRUE(f.link.end().overflow_pending());
    f.step();

    const auto& s = f.out.seen;
    const clap_id bits = f.table[kBitDepth0].id, gamma = f.table[kGamma1].id;
    ASSERT_GE(s.size(), 3u);
    // What followed the marker, in ring order; then the lost values, newest last.
    EXPECT_EQ(s[0], gesture_event(kBegin, gamma));
    // Between the begin and the two resent values, every entry is a gamma value; how many there
    // are depends on how much the ring kept, so only their id is checked.
    for (size_t k = 1; k + 2 < s.size(); ++k) ASSERT_EQ(s[k], value_event(gamma, s[k].value)) << k;
    // Each parameter whose values were lost is told once with its latest value, and without a new
    // begin, since both gestures are still open.
    EXPECT_EQ(s[s.size() - 2], value_event(bits, 2.0));
    EXPECT_EQ(s[s.size() - 1], value_event(gamma, static_cast<double>(-0.001f * 599.0f))) << "the dropped value too";
    EXPECT_TRUE(f.link.gesture_open(kBitDepth0));
    EXPECT_TRUE(f.link.gesture_open(kGamma1));
    // The Engine follows the resent values as well as the queued ones.
    EXPECT_EQ(f.engine.band(0).bit_depth.target, 2.0f);
    EXPECT_EQ(f.engine.band(1).gamma_exponent.target, -0.001f * 599.0f);

    f.out.clear();
    f.send(LinkMessage::gesture_end(kBitDepth0));
    f.send(LinkMessage::gesture_end(kGamma1));
    f.step();
    EXPECT_EQ(f.out.seen, (std::vector<Seen>{gesture_event(kEnd, bits), gesture_event(kEnd, gamma)}));
}

// Regression: an overflow used to resend all 38 values (a stray edit of every
// parameter) and close the drag's gesture, so the rest of the drag came as lone values.
TEST(AudioLink, OverflowTellsOnlyTheLostValueInAGestureOfItsOwn) {
    Fixture f;
    // 1025 values with no gesture open overflow the ring; the last is 1.0 + 1024 % 15 = 1.0 + 4 =
    // 5.0.
    for (uint32_t k = 0; k < 1025; ++k) f.send(LinkMessage::value_of(kBitDepth0, 1.0f + float(k % 15)));
    f.step();
    const clap_id id = f.table[kBitDepth0].id;
    // With no gesture open, the one lost value is wrapped in a begin and end of its own.
    EXPECT_EQ(f.out.seen, (std::vector<Seen>{gesture_event(kBegin, id), value_event(id, 1.0 + 1024 % 15),
                                             gesture_event(kEnd, id)}))
        << "the queue is discarded, not replayed, and no other parameter is told anything";
    f.out.clear();
    // The overflow is handled once; a second step has nothing to say.
    f.step();
    EXPECT_TRUE(f.out.seen.empty());
}

// The editor ended its gesture while the ring was full: the end, and the drag's last
// value, reach the host in the one gesture it knows of.
TEST(AudioLink, AnEndLostToAFullRingStillClosesTheOneGesture) {
    Fixture f;
    const clap_id id = f.table[kBitDepth0].id;
    f.send(LinkMessage::gesture_begin(kBitDepth0));
    f.step();
    // The last value is 1.0 + 1099 % 15 = 5.0; the end and the whole gamma gesture after it are
    // lost too.
    for (int k = 0; k < 1100; ++k) f.send(LinkMessage::value_of(kBitDepth0, 1.0f + float(k % 15)));
    f.send(LinkMessage::gesture_end(kBitDepth0));
    f.send(LinkMessage::gesture_begin(kGamma1));  // a gesture begun and ended, both lost
    f.send(LinkMessage::gesture_end(kGamma1));
    f.step();
    f.step();
    // The first step sent the begin; the recovery sends only the last value and the end, and the
    // lost gamma begin and end produce nothing.
    EXPECT_EQ(f.out.seen, (std::vector<Seen>{gesture_event(kBegin, id), value_event(id, 1.0 + 1099 % 15),
                                             gesture_event(kEnd, id)}));
    EXPECT_FALSE(f.link.gesture_open(kBitDepth0));
    EXPECT_FALSE(f.link.gesture_open(kGamma1));
}

TEST(AudioLink, StateReloadSetsTheEngineSilentlyAndClosesGestures) {
    Fixture f;
    f.send(LinkMessage::gesture_begin(kGamma1));
    f.send(LinkMessage::gesture_begin(kBitDepth0));
    f.step();
    f.out.clear();

    // Queued before the push, this value is dropped by the reload, so 12.0 rather than 3.0 ends up
    // in the Engine.
    f.send(LinkMessage::value_of(kBitDepth0, 3.0f));  // overtaken by the state
    std::vector<float> state = default_values(f.table);
    state[kBitDepth0] = 12.0f;
    state[kGamma1] = 0.75f;
    state[morvex::kParamLowXover] = 321.0f;
    state[morvex::kParamHighXover] = 4321.0f;
    f.editor.push_values(state);
    f.step();

    EXPECT_EQ(f.engine.band(0).bit_depth.target, 12.0f);
    EXPECT_EQ(f.engine.band(1).gamma_exponent.target, 0.75f);
    EXPECT_EQ(f.engine.low_crossover().target, 321.0f);
    EXPECT_EQ(f.engine.high_crossover().target, 4321.0f);
    // All three bands' bit depths match the state, the two untouched ones included.
    for (uint32_t b = 0; b < 3; ++b)
        EXPECT_EQ(f.engine.band(b).bit_depth.target, state[morvex::band_param(b, morvex::kSlotBitDepth)]);
    // No PARAM_VALUE: the host loaded this state itself. Gestures close in index order.
    EXPECT_EQ(f.out.seen, (std::vector<Seen>{gesture_event(kEnd, f.table[kBitDepth0].id),
                                             gesture_event(kEnd, f.table[kGamma1].id)}));
    // The audio end's copy of the values takes the state too.
    EXPECT_EQ(f.link.end().value(kBitDepth0), 12.0f);
    f.out.clear();
    f.step();
    EXPECT_TRUE(f.out.seen.empty()) << "the reload happens once";
}

TEST(AudioLink, PageSelectionAndPresetNoticeDoNothing) {
    Fixture f;
    const float before = f.engine.band(0).bit_depth.target;
    // Neither message changes the Engine or produces host output, whether taken by a step or a
    // flush.
    f.send(LinkMessage::page_selection(1, 2));
    f.send(LinkMessage::preset_load());
    f.step();
    f.flush();
    EXPECT_TRUE(f.out.seen.empty());
    EXPECT_EQ(f.engine.band(0).bit_depth.target, before);
}

TEST(AudioLink, FlushToHostReportsWithoutAnEngine) {
    Fixture f;
    f.send(LinkMessage::gesture_begin(kBitDepth0));
    f.send(LinkMessage::value_of(kBitDepth0, 9.0f));
    f.send(LinkMessage::gesture_end(kBitDepth0));
    const float before = f.engine.band(0).bit_depth.target;
    // The flush sends the same three events a step would, but updates only the audio end's copy,
    // which the next activate starts from.
    f.flush();
    const clap_id id = f.table[kBitDepth0].id;
    EXPECT_EQ(f.out.seen,
              (std::vector<Seen>{gesture_event(kBegin, id), value_event(id, 9.0), gesture_event(kEnd, id)}));
    EXPECT_EQ(f.engine.band(0).bit_depth.target, before);
    EXPECT_EQ(f.link.end().value(kBitDepth0), 9.0f) << "activate starts from the copy";
}

TEST(AudioLink, FlushToHostTakesAPushedStateIntoTheCopy) {
    Fixture f;
    f.send(LinkMessage::gesture_begin(4));
    // Only the begin on index 4 is reported; the pushed state then closes that gesture.
    f.flush();
    f.out.clear();
    std::vector<float> state = default_values(f.table);
    state[kBitDepth0] = 7.0f;
    f.editor.push_values(state);
    f.flush();
    EXPECT_EQ(f.out.seen, (std::vector<Seen>{gesture_event(kEnd, f.table[4].id)}));
    // A flush takes the pushed state too: the pending flag clears and the copy holds the state's
    // values.
    EXPECT_FALSE(f.link.end().state_pending());
    EXPECT_EQ(f.link.end().value(kBitDepth0), 7.0f);
}

TEST(AudioLink, OverflowDuringAFlushResendsWithoutAnEngine) {
    Fixture f;
    // 1030 values overflow the ring; the flush reports the lost value in a gesture of its own, as
    // a step would.
    for (int k = 0; k < 1030; ++k) f.send(LinkMessage::value_of(kGamma1, 0.5f));
    f.flush();
    const clap_id id = f.table[kGamma1].id;
    EXPECT_EQ(f.out.seen, (std::vector<Seen>{gesture_event(kBegin, id), value_event(id, 0.5), gesture_event(kEnd, id)}));
    EXPECT_EQ(f.engine.band(1).gamma_exponent.target, 0.0f) << "no engine in a flush";
}

TEST(AudioLink, RefusedPushesAreIgnoredButTheGestureStateMoves) {
    Fixture f;
    // The begin and the value are refused, yet the link still marks the gesture open and the
    // Engine still takes 5.0, so the later end goes out on its own.
    f.out.refuse = true;
    f.send(LinkMessage::gesture_begin(3));
    f.send(LinkMessage::value_of(3, 5.0f));
    f.step();
    EXPECT_TRUE(f.link.gesture_open(3));
    EXPECT_EQ(f.engine.band(0).bit_depth.target, 5.0f) << "the Engine still follows";
    f.out.refuse = false;
    f.send(LinkMessage::gesture_end(3));
    f.step();
    EXPECT_THAT(f.out.types(), ::testing::ElementsAre(kEnd));
}

TEST(AudioLink, ParameterIdsComeFromTheTable) {
    std::vector<ParamSpec> specs;
    // Ids are 1000 + 7 * i, so index 2 maps to 1014 and index 3 to 1021.
    for (uint32_t i = 0; i < 4; ++i) specs.push_back(ParamSpec::continuous("p", 0, 10, 0).with_id(1000 + 7 * i));
    // A 16-slot ring and four values suffice; the link reads its row count from specs and the
    // count argument.
    auto ends = Bridge::make(std::vector<float>(4, 0.0f), 16, 0);
    AudioLink link(std::move(ends.second));
    Recorder out;
    ends.first.send(LinkMessage::gesture_begin(2));
    ends.first.send(LinkMessage::value_of(3, 1.0f));
    link.flush_to_host(specs, 4, out);
    ASSERT_EQ(out.seen.size(), 2u);
    EXPECT_EQ(out.seen[0].id, 1014u);
    EXPECT_EQ(out.seen[1].id, 1021u);
}

TEST(AudioLink, AnIndexOutsideTheTableIsFatal) {
    struct Case {
        const char* name;
        LinkMessage message;
        uint32_t count;
    };
    // Each index is at or past its count (20 of 20, 37 of 37, 30 of 10), so valid indices run from
    // 0 to count - 1.
    const Case kCases[] = {
        {"value beyond the count", LinkMessage::value_of(20, 1.0f), 20},
        {"begin beyond the count", LinkMessage::gesture_begin(37), 37},
        {"end beyond the count", LinkMessage::gesture_end(30), 10},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A begin on the same index goes first so an end is not dropped as unmatched before its
        // index is checked.
        f.send(LinkMessage::gesture_begin(c.message.index));  // open, so an end is not skipped
        f.send(c.message);
        EXPECT_THROW(f.link.process_step(f.table, c.count, f.out, f.engine), Fault);
    }
    Fixture f;
    f.send(LinkMessage::value_of(5, 1.0f));
    // The table has 5 rows while the count is 38: index 5 lies outside the table, so the smaller
    // of the two is the limit.
    EXPECT_THROW(f.link.flush_to_host(f.table.first(5), 38, f.out), Fault) << "a short table limits too";
}

