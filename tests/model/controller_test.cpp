#include "model/controller.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fault.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view kModes[] = {"A", "B", "C"};
constexpr std::string_view kSingle[] = {"Only"};
float ten_to(float x) { return std::pow(10.0f, x); }
float log_of(float y) { return std::log10(y); }

const ParamSpec kSpecs[] = {
    ParamSpec::continuous("Drive", 0, 1, 0.5f).with_id(1),
    ParamSpec::continuous("Curve", -1, 1, 0).with_display({ten_to, log_of}).with_id(2),
    ParamSpec::stepped("Mode", kModes, 0).with_id(3),
    ParamSpec::toggle("On", 0).with_id(4),
    ParamSpec::stepped("Fixed", kSingle, 0).with_id(5),
};
constexpr uint32_t kDrive = 0, kCurve = 1, kMode = 2, kOn = 3, kFixed = 4;

const ImageAsset kFrames[3] = {};
const Skin kSkin2{"toggle2", std::span(kFrames, 2), 270, 0};
const Skin kSkin3{"toggle3", std::span(kFrames, 3), 270, 0};

ControlDef control(ControlKind kind, const Skin* skin = nullptr, Rect rect = {100, 200, 46, 46}) {
    return ControlDef{rect, "c", skin, kind, 0, std::nullopt};
}
const Layout kNoLayout{};

// The model's new journal events as short lines: "begin 0", "value 0 0.2", "end 0".
class Journal {
public:
    explicit Journal(Model& m) : m_(m), cursor_(m.journal().end_cursor()) {}
    std::vector<std::string> take() {
        std::vector<std::string> out;
        m_.journal().unread(cursor_).for_each([&](const ModelEvent& e) {
            std::ostringstream o;
            if (e.source != EditSource::Editor) o << "source" << int(e.source) << ' ';
            static const char* kinds[] = {"value", "begin", "end"};
            o << kinds[int(e.kind)] << ' ' << e.index;
            if (e.kind == ModelEventKind::Value) o << ' ' << e.value;
            out.push_back(o.str());
        });
        return out;
    }

private:
    Model& m_;
    uint64_t cursor_;
};

ControlEvent click(uint8_t count = 1, Modifiers mods = {}) { return {0, ControlEvent::Click{mods, count}}; }
ControlEvent drag_start() { return {0, ControlEvent::DragStart{{}, 0, 0}}; }
ControlEvent drag_move(float dy, Modifiers mods = {}) { return {0, ControlEvent::DragMove{mods, 0, dy, 0, 0}}; }
ControlEvent drag_end() { return {0, ControlEvent::DragEnd{std::nullopt, {}}}; }
ControlEvent wheel(float dy, Modifiers mods = {}) { return {0, ControlEvent::Wheel{mods, 0, dy}}; }
ControlEvent press(float y, MouseButton b = MouseButton::Left) { return {0, ControlEvent::Press{{}, 0, y, b}}; }
constexpr Modifiers kShift{true, false, false, false};
constexpr Modifiers kPrimary{false, false, true, true};

struct Fixture : ::testing::Test {
    Model model{kSpecs};
    Journal journal{model};
    EditContext ctx = model.edit(EditSource::Editor);

    void send(Binding& b, const ControlEvent& e) { b.on_event(e, ctx); }
    void set(uint32_t i, float v) {
        model.edit(EditSource::Host).set_value(i, v);
        journal.take();
    }
    void set_normalized(uint32_t i, float t) {
        model.edit(EditSource::Host).set_normalized(i, t);
        journal.take();
    }
    ParamKnob validated_knob(uint32_t p) {
        ParamKnob k(p);
        EXPECT_TRUE(k.validate(control(ControlKind::Knob), kSpecs, kNoLayout));
        return k;
    }
};

// ---- ParamKnob ----

using KnobTest = Fixture;

TEST_F(KnobTest, DragsCoverTheTravelOver200PixelsDownwardDecreasing) {
    struct Case {
        const char* name;
        float dy;
        Modifiers mods;
        float want;
    };
    const Case cases[] = {
        {"100 px down", 100, {}, 0.2f},
        {"100 px down, fine", 100, kShift, 0.65f},
        {"300 px down stops at the bottom", 300, {}, 0.0f},
        {"100 px up stops at the top", -100, {}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(kDrive, 0.7f);
        ParamKnob k = validated_knob(kDrive);
        send(k, drag_start());
        send(k, drag_move(c.dy, c.mods));
        send(k, drag_end());
        EXPECT_NEAR(model.value(kDrive), c.want, 1e-6f);
        EXPECT_FALSE(k.dragging());
        auto events = journal.take();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events.front(), "begin 0");
        EXPECT_EQ(events.back(), "end 0");
    }
}

TEST_F(KnobTest, DragValueAccumulatesAndClampsAtEachStep) {
    set(kDrive, 0.1f);
    ParamKnob k = validated_knob(kDrive);
    send(k, drag_start());
    send(k, drag_move(100));  // clamps at 0 rather than going to -0.4
    send(k, drag_move(-40));  // so this climbs from 0
    send(k, drag_end());
    EXPECT_NEAR(model.value(kDrive), 0.2f, 1e-6f);
}

TEST_F(KnobTest, ANaNStepDoesNotFreezeTheRestOfTheDrag) {
    set(kDrive, 0.7f);
    ParamKnob k = validated_knob(kDrive);
    send(k, drag_start());
    send(k, drag_move(std::numeric_limits<float>::quiet_NaN()));
    send(k, drag_move(20));
    send(k, drag_end());
    EXPECT_NEAR(model.value(kDrive), 0.6f, 1e-6f);
}

TEST_F(KnobTest, MovesAndEndsWithoutADragAreIgnored) {
    ParamKnob k = validated_knob(kDrive);
    send(k, drag_move(50));
    send(k, drag_end());
    send(k, {0, ControlEvent::Hover{}});
    send(k, press(10));
    EXPECT_THAT(journal.take(), IsEmpty());
    EXPECT_FLOAT_EQ(model.value(kDrive), 0.5f);
}

TEST_F(KnobTest, DoubleClickOrPrimaryClickResetsAsOneGesturePlainClickDoesNothing) {
    ParamKnob k = validated_knob(kDrive);
    set(kDrive, 0.9f);
    send(k, click(1));
    EXPECT_THAT(journal.take(), IsEmpty());

    send(k, click(2));
    EXPECT_THAT(journal.take(), ElementsAre("begin 0", "value 0 0.5", "end 0"));

    set(kDrive, 0.9f);
    send(k, click(1, kPrimary));
    EXPECT_THAT(journal.take(), ElementsAre("begin 0", "value 0 0.5", "end 0"));
    EXPECT_EQ(model.history().undo_count(), 2u);
}

TEST_F(KnobTest, WheelOnAContinuousKnobStepsTheNormalizedValue) {
    ParamKnob k = validated_knob(kDrive);
    send(k, wheel(1));
    EXPECT_NEAR(model.value(kDrive), 0.51f, 1e-6f);
    EXPECT_EQ(journal.take().size(), 3u);  // begin, value, end

    send(k, wheel(1, kShift));
    EXPECT_NEAR(model.value(kDrive), 0.511f, 1e-6f);
    send(k, wheel(-2));
    EXPECT_NEAR(model.value(kDrive), 0.491f, 1e-6f);
    journal.take();

    send(k, wheel(0));
    EXPECT_THAT(journal.take(), IsEmpty());
}

TEST_F(KnobTest, WheelOnAChoiceKnobMovesOneChoicePerLineWhateverTheDelta) {
    ParamKnob k = validated_knob(kMode);
    EXPECT_EQ(k.step_count(), 3);
    send(k, wheel(0.25f));
    EXPECT_THAT(journal.take(), ElementsAre("begin 2", "value 2 1", "end 2"));
    send(k, wheel(3));
    EXPECT_EQ(model.value(kMode), 2.0f);
    send(k, wheel(1));  // at the last choice: an empty gesture
    EXPECT_EQ(model.value(kMode), 2.0f);
    send(k, wheel(-1));
    EXPECT_EQ(model.value(kMode), 1.0f);
}

TEST_F(KnobTest, ViewGivesTheCentredOriginOnlyForAContinuousDisplayPairTaper) {
    set_normalized(kCurve, 0.75f);
    EXPECT_FLOAT_EQ(validated_knob(kCurve).view(model).origin, 0.5f);
    EXPECT_FLOAT_EQ(validated_knob(kCurve).view(model).value, 0.75f);
    EXPECT_EQ(validated_knob(kDrive).view(model).origin, 0.0f);
    ControlState s = validated_knob(kMode).view(model);
    EXPECT_EQ(s.steps, 3);
    EXPECT_EQ(s.origin, 0.0f);
    EXPECT_FALSE(s.inactive || s.hovered || s.pressed || s.focused || s.selected);
}

// ---- ParamToggle ----

using ToggleTest = Fixture;

TEST_F(ToggleTest, EachClickFlipsAsOneGesture) {
    ParamToggle t(kOn);
    set(kOn, 1);
    send(t, click());
    EXPECT_THAT(journal.take(), ElementsAre("begin 3", "value 3 0", "end 3"));
    send(t, click(2, kPrimary));  // any count, any modifiers
    EXPECT_THAT(journal.take(), ElementsAre("begin 3", "value 3 1", "end 3"));
    send(t, drag_start());
    send(t, wheel(1));
    EXPECT_THAT(journal.take(), IsEmpty());
    ControlState s = t.view(model);
    EXPECT_EQ(s.value, 1.0f);
    EXPECT_EQ(s.steps, 2);
}

// ---- ParamSelector on a 46 px three-position switch (thumb 11.5 px) ----

struct SelectorTest : Fixture {
    ParamSelector sel{kMode};
    const ControlDef def = control(ControlKind::Toggle, &kSkin3, {100, 200, 46, 46});
    void SetUp() override {
        ASSERT_TRUE(sel.validate(def, kSpecs, kNoLayout));
        ASSERT_TRUE(sel.track());
        ASSERT_FLOAT_EQ(sel.track()->thumb_length, 11.5f);
    }
};

TEST_F(SelectorTest, PressAndReleaseJumpsToThePositionUnderThePointer) {
    struct Case {
        const char* name;
        float y;
        float want;
    };
    const Case cases[] = {
        {"top of the travel", 200 + 5.75f, 2},
        {"vertical middle", 200 + 23, 1},
        {"bottom of the travel", 200 + 40.25f, 0},
        {"above the control", 150, 2},
        {"below the control", 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(kMode, c.want == 0 ? 2 : 0);  // start elsewhere
        send(sel, press(c.y));
        send(sel, click());
        EXPECT_EQ(model.value(kMode), c.want);
        auto events = journal.take();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front(), "begin 2");
        EXPECT_EQ(events.back(), "end 2");
    }
}

TEST_F(SelectorTest, OnlyALeftPressArmsTheJumpAndADragDisarmsIt) {
    send(sel, press(205.75f, MouseButton::Right));
    send(sel, click());
    EXPECT_THAT(journal.take(), IsEmpty());

    send(sel, press(205.75f));
    send(sel, drag_start());
    send(sel, drag_end());
    journal.take();
    send(sel, click());
    EXPECT_THAT(journal.take(), IsEmpty());
    EXPECT_EQ(model.value(kMode), 0.0f);
}

TEST_F(SelectorTest, PrimaryClickResetsToTheDefault) {
    set(kMode, 2);
    send(sel, press(245));
    send(sel, click(1, kPrimary));
    EXPECT_THAT(journal.take(), ElementsAre("begin 2", "value 2 0", "end 2"));
}

TEST_F(SelectorTest, DragMovesTheThumbWithThePointer) {
    send(sel, drag_start());
    send(sel, drag_move(-17.25f));  // half the 34.5 px travel upwards
    EXPECT_EQ(model.value(kMode), 1.0f);
    send(sel, drag_move(-100));
    EXPECT_EQ(model.value(kMode), 2.0f);
    send(sel, drag_end());
    EXPECT_THAT(journal.take(), ElementsAre("begin 2", "value 2 1", "value 2 2", "end 2"));
}

TEST_F(SelectorTest, WheelMovesOnePositionAndNothingWithUnderTwoPositions) {
    send(sel, wheel(1));
    EXPECT_EQ(model.value(kMode), 1.0f);
    send(sel, wheel(-0.5f));
    EXPECT_EQ(model.value(kMode), 0.0f);
    journal.take();
    send(sel, wheel(0));
    EXPECT_THAT(journal.take(), IsEmpty());

    ParamSelector one(kFixed);
    ASSERT_TRUE(one.validate(control(ControlKind::Selector), kSpecs, kNoLayout));
    EXPECT_EQ(one.position_count(), 1);
    send(one, wheel(1));
    EXPECT_THAT(journal.take(), IsEmpty());
}

TEST(FaderTrack, ValueAtRunsFromTopToBottomOfTheThumbTravel) {
    const FaderTrack t{{0, 100, 20, 60}, 10};
    EXPECT_FLOAT_EQ(FaderTrack::value_at(t, 105), 1.0f);
    EXPECT_FLOAT_EQ(FaderTrack::value_at(t, 155), 0.0f);
    EXPECT_FLOAT_EQ(FaderTrack::value_at(t, 130), 0.5f);
    EXPECT_FLOAT_EQ(FaderTrack::value_at(t, 0), 1.0f);
    // A thumb as long as the track still divides by at least 1.
    EXPECT_FLOAT_EQ(FaderTrack::value_at({{0, 0, 10, 10}, 10}, 5.5f), 0.5f);
}

TEST(ParamSelectorValidate, ThumbIsTheShorterOfSixTenthsOfTheWidthAndAQuarterOfTheHeight) {
    ParamSelector s(kMode);
    ASSERT_TRUE(s.validate(control(ControlKind::Selector, nullptr, {0, 0, 10, 100}), kSpecs, kNoLayout));
    EXPECT_FLOAT_EQ(s.track()->thumb_length, 6.0f);
    EXPECT_EQ(s.view(Model(kSpecs)).steps, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(s.validate(control(ControlKind::Selector, nullptr, {0, 0, nan, 100}), kSpecs, kNoLayout));
    EXPECT_FLOAT_EQ(s.track()->thumb_length, 25.0f);
}

// ---- Validation messages ----

TEST(BindingValidate, EachMisfitGivesItsMessage) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Binding>()> binding;
        ControlDef control;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"param out of range", [] { return std::make_unique<ParamKnob>(40); }, control(ControlKind::Knob),
         "is bound to param 40 but the param table has only 5 entries"},
        {"knob binding on a toggle control", [] { return std::make_unique<ParamKnob>(kDrive); },
         control(ControlKind::Toggle),
         "is a toggle but is bound with ParamKnob, which drives knobs. Use the toggle's own binding"},
        {"knob binding on a toggle param", [] { return std::make_unique<ParamKnob>(kOn); },
         control(ControlKind::Knob),
         "uses ParamKnob on param \"On\", which is discrete (a toggle). ParamKnob needs a continuous param; use a "
         "selector, toggle or radio control for discrete ones"},
        {"toggle binding on a knob", [] { return std::make_unique<ParamToggle>(kOn); }, control(ControlKind::Knob),
         "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the knob's own binding"},
        {"toggle binding on a three-frame skin", [] { return std::make_unique<ParamToggle>(kOn); },
         control(ControlKind::Toggle, &kSkin3),
         "has skin \"toggle3\" of 3 frames, a 3-way switch, but is bound with ParamToggle, which flips between two. "
         "Bind it with ParamSelector to a stepped param"},
        {"toggle binding on three choices", [] { return std::make_unique<ParamToggle>(kMode); },
         control(ControlKind::Button),
         "uses ParamToggle on param \"Mode\", which is not a toggle. Make it ParamSpec::toggle(..)"},
        {"selector binding on a continuous param", [] { return std::make_unique<ParamSelector>(kDrive); },
         control(ControlKind::Selector),
         "uses ParamSelector on param \"Drive\", which is not stepped. Make it ParamSpec::stepped(..), or use a "
         "fader for a continuous param"},
        {"selector binding on a knob", [] { return std::make_unique<ParamSelector>(kMode); },
         control(ControlKind::Knob),
         "is a knob but is bound with ParamSelector, which drives selectors. Use the knob's own binding"},
        {"selector toggle with too few frames", [] { return std::make_unique<ParamSelector>(kMode); },
         control(ControlKind::Toggle, &kSkin2),
         "is a toggle with skin \"toggle2\" of 2 frames, but param \"Mode\" has 3 positions. Give the skin one "
         "frame per position, foot first (down, middle, up)"},
        {"unbound knob", [] { return std::make_unique<Unbound>(); }, control(ControlKind::Knob),
         "is a knob but is bound with Unbound, which binds only display controls (scope, meter, canvas). Use the "
         "knob's own binding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = c.binding();
        Status s = b->validate(c.control, kSpecs, kNoLayout);
        EXPECT_FALSE(s);
        EXPECT_EQ(s.error(), c.want);
    }
}

TEST(BindingValidate, FittingBindingsPass) {
    EXPECT_TRUE(ParamToggle(kOn).validate(control(ControlKind::Button), kSpecs, kNoLayout));
    EXPECT_TRUE(ParamToggle(kOn).validate(control(ControlKind::Toggle, &kSkin2), kSpecs, kNoLayout));
    EXPECT_TRUE(ParamSelector(kMode).validate(control(ControlKind::Toggle, &kSkin3), kSpecs, kNoLayout));
    EXPECT_TRUE(ParamSelector(kMode).validate(control(ControlKind::Toggle), kSpecs, kNoLayout));
    for (auto kind : {ControlKind::Scope, ControlKind::Meter, ControlKind::Canvas}) {
        EXPECT_TRUE(Unbound().validate(control(kind), kSpecs, kNoLayout));
    }
    EXPECT_TRUE(binding::param_in_range(4, kSpecs));
    EXPECT_FALSE(binding::param_in_range(5, kSpecs));
}

TEST(BindingDefaults, NoTooltipAndTheKindsCursor) {
    ParamKnob k(kDrive);
    EXPECT_EQ(k.tooltip_text(Model(kSpecs)), std::nullopt);
    EXPECT_EQ(k.cursor(), std::nullopt);
}

TEST(DispatchEvent, EditsAsTheEditorAndFaultsPastTheBindings) {
    Model model(kSpecs);
    Bindings bindings;
    bindings.push_back(std::make_unique<ParamToggle>(kOn));
    uint64_t cursor = model.journal().end_cursor();
    binding::dispatch_event(bindings, model, 0, click());
    std::vector<EditSource> sources;
    model.journal().unread(cursor).for_each([&](const ModelEvent& e) { sources.push_back(e.source); });
    EXPECT_THAT(sources, ElementsAre(EditSource::Editor, EditSource::Editor, EditSource::Editor));
    EXPECT_EQ(model.value(kOn), 1.0f);
    EXPECT_THROW(binding::dispatch_event(bindings, model, 1, click()), Fault);
}

}  // namespace
