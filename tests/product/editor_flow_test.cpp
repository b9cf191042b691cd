// The whole editor road without a window: pointer input through the InputTracker and
// the product's bindings into the Model, out through the real Bridge as LinkMessages,
// and host values back from the audio end.
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/native.h"
#include "core/input.h"
#include "product/editor.h"
#include "product/params.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using namespace morvex;

std::string describe(const LinkMessage& m) {
    std::ostringstream o;
    switch (m.kind) {
        case LinkKind::Value: o << "value " << m.index << ' ' << m.value; break;
        case LinkKind::GestureBegin: o << "begin " << m.index; break;
        case LinkKind::GestureEnd: o << "end " << m.index; break;
        default: o << "kind " << int(m.kind); break;
    }
    return o.str();
}

struct EditorFlow : ::testing::Test {
    std::pair<EditorLink, BridgeAudioEnd> ends = Bridge::make(default_values(param_table()), 1024, 0);
    BridgeAudioEnd& audio = ends.second;
    EditorState state = build_editor_state(std::make_unique<EditorLink>(std::move(ends.first)));
    InputTracker tracker{400.0, 500.0, 3.0f};
    std::vector<ControlEvent> queue;
    double now = 0;

    // What the editor does with one window event.
    void input(InputEvent::Kind kind) {
        now += 16;
        tracker.handle(InputEvent{std::move(kind), now}, editor_layout().controls, queue);
        for (const ControlEvent& e : std::exchange(queue, {})) {
            binding::dispatch_event(state.bindings, state.model, e.control, e);
            state.flush_edits();
        }
    }
    void down(float x, float y) { input(InputEvent::ButtonDown{{}, x, y, MouseButton::Left}); }
    void move(float x, float y) { input(InputEvent::Moved{{}, x, y}); }
    void up(float x, float y) { input(InputEvent::ButtonUp{{}, x, y, MouseButton::Left}); }

    std::vector<LinkMessage> drain() {
        std::vector<LinkMessage> got;
        audio.drain([](uint32_t, std::optional<float>, bool) {}, [&](const LinkMessage& m) { got.push_back(m); });
        return got;
    }
    std::vector<std::string> drained() {
        std::vector<std::string> out;
        for (const LinkMessage& m : drain()) out.push_back(describe(m));
        return out;
    }
};

TEST_F(EditorFlow, AKnobDragArrivesAsGestureBeginValuesAndGestureEnd) {
    const uint32_t bits = band_param(1, kSlotBitDepth);  // mid_bit_depth, control 21 at (454, 350)
    EXPECT_THAT(drain(), IsEmpty());
    const float start = state.model.normalized(bits);

    move(486, 382);
    down(486, 382);
    move(486, 384);  // inside the drag threshold: nothing yet
    EXPECT_THAT(drain(), IsEmpty());
    move(486, 402);  // 20 px down
    move(486, 432);  // 50 px down in all
    up(486, 432);

    const std::vector<LinkMessage> got = drain();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(describe(got[0]), "begin " + std::to_string(bits));
    EXPECT_EQ(got[1].kind, LinkKind::Value);
    EXPECT_EQ(got[2].kind, LinkKind::Value);
    EXPECT_EQ(describe(got[3]), "end " + std::to_string(bits));
    EXPECT_EQ(got[2].index, bits);
    EXPECT_EQ(got[2].value, state.model.value(bits));
    EXPECT_NEAR(state.model.normalized(bits), start - 50.0f / 200.0f, 1e-5f);
    EXPECT_EQ(audio.value(bits), state.model.value(bits));  // the audio side's copy follows
    EXPECT_TRUE(state.edits_sent);
    EXPECT_TRUE(state.preset_modified);
    EXPECT_EQ(state.model.history().undo_count(), 1u);

    // Undo goes the same way, as the history.
    EXPECT_TRUE(state.undo());
    const auto undone = drained();
    ASSERT_EQ(undone.size(), 3u);
    EXPECT_EQ(undone[0], "begin " + std::to_string(bits));
    EXPECT_EQ(undone[2], "end " + std::to_string(bits));
    EXPECT_NEAR(state.model.normalized(bits), start, 1e-6f);
}

TEST_F(EditorFlow, AClickOnAButtonFlipsItAsOneGesture) {
    const uint32_t on = band_param(0, kSlotOn);  // low_on, control 0 at (67, 19)
    down(80, 30);
    up(80, 30);
    EXPECT_THAT(drained(), ElementsAre("begin 8", "value 8 1", "end 8"));
    EXPECT_EQ(state.model.value(on), 1.0f);
}

TEST_F(EditorFlow, AStereoSwitchPressJumpsToThePositionUnderThePointer) {
    down(728, 621 + 5.75f);  // stereo at (705, 621): the top of its travel
    up(728, 621 + 5.75f);
    EXPECT_THAT(drained(), ElementsAre("begin 35", "end 35"));  // already at Linked
    down(728, 621 + 40.25f);
    up(728, 621 + 40.25f);
    EXPECT_THAT(drained(), ElementsAre("begin 35", "value 35 0", "end 35"));
}

TEST_F(EditorFlow, AFocusLossDuringADragClosesTheGesture) {
    down(92, 252);  // low_gain
    move(92, 272);
    input(InputEvent::FocusLost{});
    const auto got = drained();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), "begin 0");
    EXPECT_EQ(got.back(), "end 0");
    EXPECT_TRUE(state.model.gesture(0).is_idle());
}

TEST_F(EditorFlow, HostAutomationReachesTheModelAndIsNotSentBack) {
    audio.publish_value(kParamMix, 40);
    audio.publish_value(band_param(2, kSlotGain), 7);
    EXPECT_EQ(state.poll_host_values(), 2u);
    EXPECT_EQ(state.model.value(kParamMix), 40.0f);
    EXPECT_EQ(state.model.value(band_param(2, kSlotGain)), 7.0f);
    EXPECT_THAT(drain(), IsEmpty());
    EXPECT_FALSE(state.edits_sent);
    EXPECT_EQ(state.poll_host_values(), 0u);
}

TEST_F(EditorFlow, ALoadedStateIsPushedForASilentReload) {
    const std::pair<uint32_t, float> values[] = {{kParamMix, 25}, {kParamStereo, 0}};
    state.apply_loaded_values(values);
    EXPECT_THAT(drained(), ElementsAre("kind 5")) << "only the marker that later messages follow";
    EXPECT_TRUE(audio.state_pending());
    EXPECT_EQ(audio.value(kParamMix), 25.0f);
    std::vector<float> reloaded(kParamCount, -1);
    EXPECT_TRUE(audio.reload_silently([&](uint32_t i, float v) { reloaded[i] = v; }));
    EXPECT_EQ(reloaded, state.model.values());
}

}  // namespace
