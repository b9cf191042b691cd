// The live editor end to end: the plug-in made through its entry and factory, its own
// EditorState, Model, bridge and AudioLink, an Editor over them fed window events as the
// editor window would, and process calls that show what the host and the Engine get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/layout.h"
#include "plugin/plugin.h"
#include "product/editor.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"
#include "tests/ui/editor_instance.h"
#include "ui/editor.h"
#include "ui/list.h"

namespace {

using testhost::gesture_event;
using testhost::Seen;
using testhost::value_event;
using Events = EditorInstance::Events;

constexpr uint16_t kBegin = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr uint16_t kEnd = CLAP_EVENT_PARAM_GESTURE_END;
constexpr uint16_t kValue = CLAP_EVENT_PARAM_VALUE;

constexpr uint16_t kMidBitsKnob = 21, kMidDisplay = 15, kMidLevelKnob = 24, kStereoSwitch = 41;
constexpr uint32_t kMidBits = morvex::band_param(1, morvex::kSlotBitDepth);

const ControlDef& control(uint16_t c) { return morvex::editor_layout().controls[c]; }
float centre_x(uint16_t c) { return control(c).rect.x + control(c).rect.w / 2; }
float centre_y(uint16_t c) { return control(c).rect.y + control(c).rect.h / 2; }
clap_id id_of(uint32_t param) { return param + 1; }
const ParamSpec& spec(uint32_t param) { return morvex::param_table()[param]; }

class LiveEditor : public EditorInstance {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_editor());
        editor->set_scale(scale);
        const auto [w, h] = editor->compositor().frame_size();
        frame = *canvas::Pixmap::create(w, h);
        paint();
    }

    const Engine& engine() { return instance_of(plugin.get())->plugin->processor->engine(); }
    float model_value(uint32_t param) {
        float v = 0;
        with([&](EditorState& s) { v = s.model.value(param); });
        return v;
    }

    void send(InputEvent::Kind kind) {
        now += 1;
        with([&](EditorState& s) { editor->on_window_event(s, InputEvent{std::move(kind), now}); });
    }
    void move(float x, float y, Modifiers m = {}) { send(InputEvent::Moved{m, x, y}); }
    void press(float x, float y, Modifiers m = {}) { send(InputEvent::ButtonDown{m, x, y, MouseButton::Left}); }
    void release(float x, float y, Modifiers m = {}) { send(InputEvent::ButtonUp{m, x, y, MouseButton::Left}); }
    void click(float x, float y, Modifiers m = {}) {
        press(x, y, m);
        release(x, y, m);
    }
    void wheel(float x, float y, float dy) { send(InputEvent::Wheel{{}, x, y, 0, dy}); }
    // Editor ticks every 16 ms, as the window's timer gives them, for ms of editor time.
    void wait(double ms) {
        const double until = now + ms;
        while (now + 16 <= until) tick(now + 16);
        tick(until);
    }
    void tick(double at) {
        now = at;
        with([&](EditorState& s) { editor->tick(s, now); });
    }
    std::vector<DeviceRect> paint() {
        std::vector<DeviceRect> rects;
        with([&](EditorState& s) {
            const auto r = editor->paint(s, frame.as_mut());
            rects.assign(r.begin(), r.end());
        });
        return rects;
    }
    // A drag of the left button from a control's centre, `steps` moves of dy pixels.
    void drag(uint16_t c, int steps, float dy, Modifiers m = {}) {
        const float x = centre_x(c), y = centre_y(c);
        press(x, y, m);
        for (int i = 1; i <= steps; ++i) move(x, y + float(i) * dy, m);
        release(x, y + float(steps) * dy, m);
    }

    float scale = 1;
    canvas::Pixmap frame = *canvas::Pixmap::create(1, 1);
};

// What a knob binding makes of a vertical drag: one value per move past the threshold.
std::vector<float> drag_values(uint32_t param, float start, int steps, float dy, float factor = 1) {
    std::vector<float> values;
    float t = spec(param).normalize(start);
    float moved = 0;
    for (int i = 1; i <= steps; ++i) {
        const float at = float(i) * dy;
        if (values.empty() && std::fabs(at) <= Editor::kDragThreshold) continue;  // not a drag yet
        t = std::clamp(t - (at - moved) / 200.0f * factor, 0.0f, 1.0f);
        moved = at;
        values.push_back(spec(param).sanitize(spec(param).denormalize(t)));
    }
    return values;
}

Events gesture(uint32_t param, const std::vector<float>& values) {
    Events e{gesture_event(kBegin, id_of(param))};
    for (float v : values) e.push_back(value_event(id_of(param), double(v)));
    e.push_back(gesture_event(kEnd, id_of(param)));
    return e;
}

TEST_F(LiveEditor, AKnobDragIsOneGestureOfItsStepsForTheHostAndTheEngine) {
    struct Case {
        const char* name;
        int steps;
        float dy;
        Modifiers mods;
    };
    const Case cases[] = {
        {"20 px down", 20, 1, {}},
        {"30 px up in 3 px moves", 10, -3, {}},
        {"fine, with shift", 12, 2, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float start = model_value(kMidBits);
        drag(kMidBitsKnob, c.steps, c.dy, c.mods);
        const auto values = drag_values(kMidBits, start, c.steps, c.dy, c.mods.shift ? 0.1f : 1.0f);
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(process(), gesture(kMidBits, values));
        EXPECT_EQ(model_value(kMidBits), values.back());
        EXPECT_EQ(engine().band(1).bit_depth.target, values.back());
    }
}

TEST_F(LiveEditor, DoubleClickResetsAndTheWheelStepsOneGestureEach) {
    drag(kMidBitsKnob, 10, 2);
    (void)process();
    const float dragged = model_value(kMidBits);
    ASSERT_NE(dragged, spec(kMidBits).default_value);

    click(centre_x(kMidBitsKnob), centre_y(kMidBitsKnob));
    EXPECT_TRUE(process().empty()) << "a single click changes nothing";
    click(centre_x(kMidBitsKnob), centre_y(kMidBitsKnob));
    EXPECT_EQ(process(), gesture(kMidBits, {spec(kMidBits).default_value}));
    EXPECT_EQ(engine().band(1).bit_depth.target, spec(kMidBits).default_value);

    wheel(centre_x(kMidBitsKnob), centre_y(kMidBitsKnob), 1);
    const float up = spec(kMidBits).sanitize(spec(kMidBits).denormalize(spec(kMidBits).normalize(4) + 0.01f));
    EXPECT_EQ(process(), gesture(kMidBits, {up}));
    // A choice knob steps a whole choice per line: none in this layout, so the stereo switch.
    wheel(centre_x(kStereoSwitch), centre_y(kStereoSwitch), -1);
    EXPECT_EQ(process(), gesture(morvex::kParamStereo, {1}));
}

// A drag that leaves the window, or loses the window's focus, or is cut short by the
// window closing, still ends its gesture.
TEST_F(LiveEditor, ADragThatIsCutShortStillEndsItsGesture) {
    using Ending = std::function<void(LiveEditor&)>;
    struct Case {
        const char* name;
        Ending end;
    };
    const Case cases[] = {
        {"released outside the window",
         [](LiveEditor& t) {
             t.move(centre_x(kMidLevelKnob), 760);
             t.send(InputEvent::Left{});
             t.release(-12, 760);
         }},
        {"focus lost", [](LiveEditor& t) { t.send(InputEvent::FocusLost{}); }},
        {"the window closes", [](LiveEditor& t) { t.with([&](EditorState& s) { t.editor->cancel_gesture(s); }); }},
        {"a panel opens", [](LiveEditor& t) {
             t.with([&](EditorState& s) { s.model.queue_action({EditorActionKind::ValuePopup, 0, kStereoSwitch, 35}); });
             t.tick(t.now + 16);
         }},
    };
    const uint32_t level = morvex::band_param(1, morvex::kSlotLevel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float x = centre_x(kMidLevelKnob), y = centre_y(kMidLevelKnob);
        press(x, y);
        for (int i = 1; i <= 8; ++i) move(x, y - float(i) * 2);
        c.end(*this);
        const Events seen = process();
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front(), gesture_event(kBegin, id_of(level)));
        EXPECT_EQ(seen.back(), gesture_event(kEnd, id_of(level)));
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.type != kValue; }), 2);
        EXPECT_EQ(editor->drag_control(), std::nullopt);
        with([&](EditorState& s) {
            EXPECT_FALSE(s.model.any_gesture_open());
            if (Shared<Panel> top = editor->top_overlay()) editor->on_window_event(s, {InputEvent::Key{KeyCode::Escape, {}, true}, now});
        });
        // The next drag starts afresh.
        move(x, y);
    }
}

// Every value of the parameter inside a begin … end pair: the number of pairs, or -1.
int gesture_pairs(const Events& events, uint32_t param) {
    int pairs = 0;
    bool open = false;
    for (const Seen& e : events) {
        if (e.id != id_of(param)) continue;
        if (e.type == kBegin) {
            if (open) return -1;
            open = true;
        } else if (e.type == kEnd) {
            if (!open) return -1;
            open = false;
            ++pairs;
        } else if (e.type == kValue && !open) {
            return -1;
        }
    }
    return open ? -1 : pairs;
}

size_t values_of(const Events& events, uint32_t param) {
    return size_t(std::count_if(events.begin(), events.end(),
                                [&](const Seen& e) { return e.type == kValue && e.id == id_of(param); }));
}

TEST_F(LiveEditor, AWheelLineDuringADragOfTheKnobIsIgnored) {
    const uint32_t level = morvex::band_param(1, morvex::kSlotLevel);
    const float start = model_value(level);
    const float x = centre_x(kMidLevelKnob), y = centre_y(kMidLevelKnob);
    press(x, y);
    for (int i = 1; i <= 5; ++i) move(x, y - float(i) * 2);
    const float dragged = model_value(level);
    wheel(x, y - 10, 1);
    EXPECT_EQ(model_value(level), dragged) << "the hand on the knob decides";
    for (int i = 6; i <= 10; ++i) move(x, y - float(i) * 2);
    release(x, y - 20);
    EXPECT_EQ(process(), gesture(level, drag_values(level, start, 10, -2)));

    with([&](EditorState& s) {
        EXPECT_TRUE(s.undo());
        EXPECT_EQ(s.model.value(level), start) << "the whole drag is one undo step";
        EXPECT_FALSE(s.undo());
    });
}

// The window measures the pointer in its own pixels: after a scale change a pointer that
// has not moved lies elsewhere on the faceplate.
TEST_F(LiveEditor, AScaleChangeDuringADragMovesTheValueAtMostOnePixelsTravel) {
    const uint32_t level = morvex::band_param(1, morvex::kSlotLevel);
    for (const float to : {2.0f, 0.75f}) {
        SCOPED_TRACE(to);
        editor->set_scale(scale);
        const float x = centre_x(kMidLevelKnob), y = centre_y(kMidLevelKnob);
        press(x, y);
        for (int i = 1; i <= 5; ++i) move(x, y - float(i) * 2);
        const float before = spec(level).normalize(model_value(level));
        editor->set_scale(to);
        // One device pixel further up, as the window reports it at the new scale.
        const float px = x * scale, py = (y - 10) * scale - 1;
        move(px / to, py / to);
        EXPECT_LE(std::fabs(spec(level).normalize(model_value(level)) - before), 1.0f / 200.0f + 1e-6f);
        move(px / to, (py - 2) / to);
        release(px / to, (py - 2) / to);
        EXPECT_EQ(gesture_pairs(process(), level), 1);
    }
}

TEST_F(LiveEditor, AStateLoadDuringADragLeavesTheRestOfTheDragInAGestureOfItsOwn) {
    const uint32_t level = morvex::band_param(1, morvex::kSlotLevel);
    const std::vector<uint8_t> saved = plugin.save();
    const float x = centre_x(kMidLevelKnob), y = centre_y(kMidLevelKnob);
    press(x, y);
    for (int i = 1; i <= 5; ++i) move(x, y - float(i) * 2);
    Events seen = process();
    ASSERT_TRUE(plugin.load(saved));
    for (int i = 6; i <= 15; ++i) {
        move(x, y - float(i) * 2);
        if (i % 2 == 0) {
            const Events step = process();
            seen.insert(seen.end(), step.begin(), step.end());
        }
    }
    release(x, y - 30);
    const Events last = process();
    seen.insert(seen.end(), last.begin(), last.end());
    EXPECT_EQ(gesture_pairs(seen, level), 2) << "the load ends the first; the rest of the drag is the second";
    EXPECT_EQ(values_of(seen, level), 14u) << "no value of the drag is lost";
}

TEST_F(LiveEditor, SwitchesSolosSelectorsAndGatedControlsDoWhatTheirBindingsSay) {
    using morvex::band_param;
    const uint32_t solo = morvex::kParamSolo, stereo = morvex::kParamStereo;
    const uint32_t low_on = band_param(0, morvex::kSlotOn), low_auto = band_param(0, morvex::kSlotAutoGain);
    const float top = control(kStereoSwitch).rect.y + 5.75f;  // the thumb's centre at the top of its travel
    struct Case {
        const char* name;
        uint16_t control;
        float y;  // NaN: the control's centre
        uint32_t param;
        float want;
    };
    const Case cases[] = {
        {"Low On flips on", 0, NAN, low_on, 1},
        {"and off", 0, NAN, low_on, 0},
        {"the mid solo button solos Mid", 14, NAN, solo, 2},
        {"the high one moves the solo to High", 27, NAN, solo, 3},
        {"and clears it when pressed again", 27, NAN, solo, 0},
        {"the stereo switch jumps to the middle position", kStereoSwitch, NAN, stereo, 1},
        {"and to the top", kStereoSwitch, top, stereo, 2},
        {"a gated toggle takes clicks while its band is off", 4, NAN, low_auto, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click(centre_x(c.control), std::isnan(c.y) ? centre_y(c.control) : c.y);
        EXPECT_EQ(process(), gesture(c.param, {c.want}));
        EXPECT_EQ(model_value(c.param), c.want);
        // Clicks are three apart in time: never a double click.
        now += Editor::kDoubleClickMs;
    }

    // The low band is off and manual: its gain is greyed by On, its decay by On and Auto Gain.
    paint();
    const auto states = editor->control_states();
    EXPECT_TRUE(states[3].inactive);
    EXPECT_TRUE(states[6].inactive);
    EXPECT_FALSE(states[11].inactive) << "Level is never greyed";
    click(centre_x(0), centre_y(0));  // Low On again
    (void)process();
    paint();
    EXPECT_FALSE(editor->control_states()[3].inactive) << "manual gain of a band that is on";
    EXPECT_TRUE(editor->control_states()[6].inactive) << "decay of a manual band";
}

TEST_F(LiveEditor, UndoAndRedoRestoreTheDraggedValueAndReachTheHost) {
    const float start = model_value(kMidBits);
    drag(kMidBitsKnob, 10, 3);
    (void)process();
    const float dragged = model_value(kMidBits);
    paint();

    with([&](EditorState& s) { EXPECT_TRUE(s.undo()); });
    EXPECT_EQ(process(), gesture(kMidBits, {start}));
    EXPECT_EQ(engine().band(1).bit_depth.target, start);
    auto rects = paint();
    EXPECT_NE(std::find(rects.begin(), rects.end(), layout::device_rect(control(kMidBitsKnob).rect, scale)),
              rects.end())
        << "the knob shows the undone value";

    with([&](EditorState& s) { EXPECT_TRUE(s.redo()); });
    EXPECT_EQ(process(), gesture(kMidBits, {dragged}));
    EXPECT_EQ(engine().band(1).bit_depth.target, dragged);
}

// What one knob step redraws, and that a frame of partial repaints is the frame a whole
// repaint of the same state draws.
class LiveEditorAtScale : public LiveEditor, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        scale = GetParam();
        LiveEditor::SetUp();
    }
};

TEST_P(LiveEditorAtScale, AKnobStepRedrawsTheKnobWhatItMovesAndNothingElse) {
    const auto device = [&](uint16_t c) { return layout::device_rect(control(c).rect, scale); };
    const float x = centre_x(kMidLevelKnob), y = centre_y(kMidLevelKnob);
    move(x, y);
    press(x, y);
    move(x, y + 5);  // past the threshold: the drag begins
    paint();
    move(x, y + 6);  // one step
    const auto level = paint();
    ASSERT_FALSE(level.empty());
    EXPECT_EQ(level.front(), device(kMidLevelKnob));
    // The rest is the tooltip that follows the value, below the knob.
    for (size_t i = 1; i < level.size(); ++i)
        EXPECT_GE(level[i].y, device(kMidLevelKnob).y + device(kMidLevelKnob).h) << "tooltip rect " << i;
    release(x, y + 6);
    move(0, 0);  // away: the tooltip goes
    paint();

    // Bit Depth moves the band display too.
    const float bx = centre_x(kMidBitsKnob), by = centre_y(kMidBitsKnob);
    move(bx, by);
    press(bx, by);
    move(bx, by - 5);
    paint();
    move(bx, by - 7);
    const auto bits = paint();
    EXPECT_NE(std::find(bits.begin(), bits.end(), device(kMidBitsKnob)), bits.end());
    EXPECT_NE(std::find(bits.begin(), bits.end(), device(kMidDisplay)), bits.end());
    for (const DeviceRect& r : bits) {
        const bool known = r == device(kMidBitsKnob) || r == device(kMidDisplay) ||
                           r.y >= device(kMidBitsKnob).y + device(kMidBitsKnob).h;
        EXPECT_TRUE(known) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    release(bx, by - 7);
    move(0, 0);
    paint();

    // A fresh editor draws the state whole; every pixel must match.
    canvas::Pixmap whole = *canvas::Pixmap::create(frame.width(), frame.height());
    with([&](EditorState& s) {
        Editor fresh(s, std::make_unique<ImageFaceplate>(s.layout->faceplate));
        fresh.set_scale(scale);
        (void)fresh.paint(s, whole.as_mut());
        fresh.cancel_gesture(s);
        s.editor_attached = true;  // the test's own editor goes on reading
    });
    size_t differing = 0;
    for (size_t i = 0; i < frame.data().size(); ++i) differing += frame.data()[i] != whole.data()[i];
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, LiveEditorAtScale, ::testing::Values(0.75f, 1.0f, 1.25f, 1.5f, 2.0f));

TEST_F(LiveEditor, TheTooltipShowsTheValueAfterHalfASecondOfRestAndGoesOnTheNextMove) {
    const float x = centre_x(kMidBitsKnob), y = centre_y(kMidBitsKnob);
    move(x, y);
    wait(Editor::kHoverDelayMs - 20);
    EXPECT_EQ(editor->tooltip_text(), std::nullopt);
    wait(30);
    EXPECT_EQ(editor->tooltip_text(), "Mid Bit Depth  4.0 bits");
    EXPECT_EQ(editor->tooltip_control(), kMidBitsKnob);
    paint();

    move(x + 2, y);
    EXPECT_EQ(editor->tooltip_text(), std::nullopt);
    const auto rects = paint();
    EXPECT_FALSE(rects.empty()) << "the tooltip's box is redrawn without it";

    // A drag shows the value as it goes, without a rest.
    press(x, y);
    move(x, y + 10);
    EXPECT_EQ(editor->tooltip_text(), "Mid Bit Depth  " + spec(kMidBits).value_text(model_value(kMidBits)));
    release(x, y + 10);
    (void)process();
}

TEST_F(LiveEditor, TheValuePopupListsTheChoicesAndSetsTheParameter) {
    with([&](EditorState& s) {
        s.model.queue_action({EditorActionKind::ValuePopup, 0, kStereoSwitch, morvex::kParamStereo});
    });
    tick(now + 16);
    ASSERT_EQ(editor->overlay_count(), 1u);
    const Shared<Panel> top = editor->top_overlay();
    const auto* list = dynamic_cast<const List*>(top.borrow().get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items, (std::vector<std::string>{"Mono", "Separate", "Linked"}));
    EXPECT_EQ(list->selected, 2u) << "the current choice";
    const Rect row0{list->rect.x + 10, list->rect.y + 3 + 9, 1, 1};
    paint();

    move(row0.x, row0.y);
    click(row0.x, row0.y);
    EXPECT_EQ(editor->overlay_count(), 0u);
    EXPECT_EQ(process(), gesture(morvex::kParamStereo, {0}));
    EXPECT_EQ(model_value(morvex::kParamStereo), 0.0f);
}

}  // namespace
