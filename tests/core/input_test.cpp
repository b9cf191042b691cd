#include "core/input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "base/fault.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Controls 0..5 at fixed places; 3 overlaps 0 and wins, 2 is a display-only scope.
const ControlDef kControls[] = {
    {{10, 10, 20, 20}, "a", nullptr, ControlKind::Knob, 0, {}},
    {{40, 10, 20, 20}, "b", nullptr, ControlKind::Knob, 1, {}},
    {{70, 10, 20, 20}, "scope", nullptr, ControlKind::Scope, 2, {}},
    {{25, 25, 10, 10}, "c", nullptr, ControlKind::Button, 3, {}},
    {{100, 10, 10, 10}, "paged1", nullptr, ControlKind::Knob, 4, ControlPage{5, 1}},
    {{120, 10, 10, 10}, "paged0", nullptr, ControlKind::Knob, 5, ControlPage{5, 0}},
};

// One line per event, so a sequence reads as the protocol it is.
std::string describe(const ControlEvent& e) {
    std::ostringstream o;
    o << e.control << ' ';
    auto mods = [&](const Modifiers& m) {
        if (m.shift) o << " shift";
        if (m.ctrl) o << " ctrl";
    };
    auto button = [&](const MouseButton& b) {
        static const char* names[] = {"left", "right", "middle", "other"};
        o << ' ' << names[b.tag];
        if (b.tag == MouseButton::Other) o << int(b.number);
    };
    std::visit(
        [&](const auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, ControlEvent::FilesDropped>) {
                o << "FilesDropped";
                for (const auto& p : k.paths) o << ' ' << p;
            } else if constexpr (std::is_same_v<T, ControlEvent::ItemsDropped>) {
                o << "ItemsDropped";
                for (auto i : k.items) o << ' ' << i;
            } else if constexpr (std::is_same_v<T, ControlEvent::Press>) {
                o << "Press " << k.x << ',' << k.y;
                button(k.button);
                mods(k.mods);
            } else if constexpr (std::is_same_v<T, ControlEvent::Release>) {
                o << "Release " << k.x << ',' << k.y;
                button(k.button);
                mods(k.mods);
            } else if constexpr (std::is_same_v<T, ControlEvent::Click>) {
                o << "Click " << int(k.count);
                mods(k.mods);
            } else if constexpr (std::is_same_v<T, ControlEvent::DragStart>) {
                o << "DragStart " << k.x << ',' << k.y;
                mods(k.mods);
            } else if constexpr (std::is_same_v<T, ControlEvent::DragMove>) {
                o << "DragMove " << k.dx << ',' << k.dy << " to " << k.x << ',' << k.y;
                mods(k.mods);
            } else if constexpr (std::is_same_v<T, ControlEvent::DragEnd>) {
                o << "DragEnd ";
                if (k.target)
                    o << *k.target;
                else
                    o << '-';
                mods(k.mods);
            } else if constexpr (std::is_same_v<T, ControlEvent::Wheel>) {
                o << "Wheel " << k.dx << ',' << k.dy;
                mods(k.mods);
            } else if constexpr (std::is_same_v<T, ControlEvent::Enter>) {
                o << "Enter";
            } else if constexpr (std::is_same_v<T, ControlEvent::Move>) {
                o << "Move " << k.x << ',' << k.y;
            } else if constexpr (std::is_same_v<T, ControlEvent::Leave>) {
                o << "Leave";
            } else if constexpr (std::is_same_v<T, ControlEvent::Hover>) {
                o << "Hover";
            } else if constexpr (std::is_same_v<T, ControlEvent::Key>) {
                o << "Key " << std::hex << uint32_t(k.code) << (k.is_down ? " down" : " up");
            }
        },
        e.kind);
    return o.str();
}

class Tracker : public ::testing::Test {
protected:
    void run(InputEvent::Kind k, double t) { tracker.handle({std::move(k), t}, kControls, queue); }
    void down(float x, float y, double t, MouseButton b = MouseButton::Left, Modifiers m = {}) {
        run(InputEvent::ButtonDown{m, x, y, b}, t);
    }
    void up(float x, float y, double t, MouseButton b = MouseButton::Left, Modifiers m = {}) {
        run(InputEvent::ButtonUp{m, x, y, b}, t);
    }
    void move(float x, float y, double t, Modifiers m = {}) { run(InputEvent::Moved{m, x, y}, t); }
    void key(KeyCode c, double t, bool is_down = true) {
        run(InputEvent::Key{c, Modifiers{}, is_down}, t);
    }
    void tick(double now) { tracker.tick(now, queue); }

    // The events queued since the last call, described.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const auto& e : queue) out.push_back(describe(e));
        queue.clear();
        return out;
    }
    // A click on control 0 at time t; returns its count.
    int click_a(double t) {
        down(15, 15, t);
        up(15, 15, t + 10);
        int count = -1;
        for (const auto& e : queue) {
            if (auto c = e.as<ControlEvent::Click>()) count = c->count;
        }
        queue.clear();
        return count;
    }

    // The ways a press of the left button ends.
    enum class End { Release, FocusLoss, Cancel, LostCapture, SecondPress };
    static const char* name(End how) {
        switch (how) {
            case End::Release: return "release";
            case End::FocusLoss: return "focus loss";
            case End::Cancel: return "cancel";
            case End::LostCapture: return "lost capture";
            case End::SecondPress: return "a second press of the held button";
        }
        return "";
    }
    void end_press(End how, float x, float y, double t) {
        switch (how) {
            case End::Release: up(x, y, t); break;
            case End::FocusLoss: run(InputEvent::FocusLost{}, t); break;
            case End::Cancel: tracker.cancel(queue); break;
            case End::LostCapture: run(InputEvent::CaptureLost{}, t); break;
            case End::SecondPress: down(x, y, t); break;
        }
    }

    InputTracker tracker{400.0, 500.0, 3.0f};
    std::vector<ControlEvent> queue;
};

TEST(ControlEventRecord, IsFortyBytes) {
    EXPECT_EQ(sizeof(ControlEvent), 40u);
}

TEST(HitTest, EdgesOverlapsDisplaysAndPages) {
    const uint16_t group5_on_1[] = {0, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        float x, y;
        std::span<const uint16_t> pages;
        std::optional<uint16_t> want;
    };
    const Case cases[] = {
        {"top-left corner is inside", 10, 10, {}, 0},
        {"right edge is outside", 30, 15, {}, std::nullopt},
        {"bottom edge is outside", 15, 30, {}, std::nullopt},
        {"just inside the far corner", 29.99f, 29.99f, {}, 3},
        {"overlap resolves to the later control", 27, 27, {}, 3},
        {"a scope is skipped", 75, 15, {}, std::nullopt},
        {"NaN x hits nothing", kNaN, 15, {}, std::nullopt},
        {"NaN y hits nothing", 15, kNaN, {}, std::nullopt},
        {"page 1 of a group past the list: never", 105, 15, {}, std::nullopt},
        {"page 0 of a group past the list: yes", 125, 15, {}, 5},
        {"page 1 once shown", 105, 15, group5_on_1, 4},
        {"page 0 once page 1 is shown", 125, 15, group5_on_1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout::hit_test(kControls, c.x, c.y, c.pages), c.want);
    }
}

TEST(HitTest, AnswersTheControlsIndexField) {
    const ControlDef defs[] = {{{0, 0, 10, 10}, "x", nullptr, ControlKind::Knob, 7, {}}};
    EXPECT_EQ(layout::hit_test(defs, 5, 5, {}), std::optional<uint16_t>(7));
}

TEST_F(Tracker, ClickCountsAcrossTheDoubleClickWindow) {
    struct Case {
        const char* name;
        double gap;  // from the first release to the second press
        int want;
    };
    const Case cases[] = {
        {"exactly 400 ms continues the series", 400.0, 2},
        {"400.001 ms starts a new one", 400.001, 1},
        {"immediately", 0.0, 2},
    };
    double t = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t += 10000;
        EXPECT_EQ(click_a(t), 1);
        EXPECT_EQ(click_a(t + 10 + c.gap), c.want);
    }
}

TEST_F(Tracker, ClickSeriesSaturatesAt255) {
    int last = 0;
    for (int i = 0; i < 256; ++i) last = click_a(100.0 + i * 20);
    EXPECT_EQ(last, 255);
    EXPECT_EQ(click_a(100.0 + 256 * 20), 255);
}

TEST_F(Tracker, ClickSeriesIsPerControl) {
    EXPECT_EQ(click_a(0), 1);
    down(45, 15, 50);
    up(45, 15, 60);
    EXPECT_THAT(take(), ElementsAre("1 Press 45,15 left", "1 Release 45,15 left", "1 Click 1",
                                    "0 Leave", "1 Enter"));
    EXPECT_EQ(click_a(100), 1) << "the series moved to control 1";
}

TEST_F(Tracker, PressReleaseClickCarryModifiersAndFocus) {
    const Modifiers shift{true, false, false, false};
    down(15, 15, 0, MouseButton::Left, shift);
    EXPECT_EQ(tracker.state(), InputTracker::PressedOnControl);
    EXPECT_EQ(tracker.focused(), std::optional<uint16_t>(0));
    EXPECT_EQ(tracker.pressed(), std::optional<uint16_t>(0));
    up(16, 15, 5, MouseButton::Left, shift);
    EXPECT_THAT(take(), ElementsAre("0 Press 15,15 left shift", "0 Release 16,15 left shift",
                                    "0 Click 1 shift", "0 Enter"));
    EXPECT_EQ(tracker.state(), InputTracker::Idle);
    EXPECT_EQ(tracker.pressed(), std::nullopt);
}

TEST_F(Tracker, DragStartsOnlyBeyondTheThreshold) {
    down(15, 15, 0);
    take();
    move(18, 15, 10);
    EXPECT_THAT(take(), IsEmpty()) << "exactly 3.0 px is no drag";
    move(18.01f, 15, 20);
    EXPECT_THAT(take(), ElementsAre("0 DragStart 15,15", "0 DragMove 3.01,0 to 18.01,15"));
    EXPECT_EQ(tracker.state(), InputTracker::Dragging);
    move(20.01f, 14, 30);
    EXPECT_THAT(take(), ElementsAre("0 DragMove 2,-1 to 20.01,14"))
        << "delta from the previous drag point";
}

TEST_F(Tracker, DiagonalMoveUsesTheDistance) {
    down(15, 15, 0);
    move(17, 17, 10);  // 2.83 px
    EXPECT_EQ(tracker.state(), InputTracker::PressedOnControl);
    move(17.2f, 17.2f, 20);  // 3.11 px
    EXPECT_EQ(tracker.state(), InputTracker::Dragging);
}

TEST_F(Tracker, DragEndNamesTheControlUnderTheRelease) {
    struct Case {
        const char* name;
        float x, y;
        const char* end;
        std::vector<std::string> hover;
    };
    const Case cases[] = {
        {"over another control", 45, 15, "0 DragEnd 1", {"1 Enter"}},
        {"over the dragged control", 20, 15, "0 DragEnd 0", {"0 Enter"}},
        {"over empty space", 200, 200, "0 DragEnd -", {}},
        {"over a scope", 75, 15, "0 DragEnd -", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputTracker fresh{400.0, 500.0, 3.0f};
        tracker = fresh;
        down(15, 15, 0);
        move(c.x, c.y, 10);
        take();
        up(c.x, c.y, 20);
        std::vector<std::string> want = {
            "0 Release " + std::to_string(int(c.x)) + "," + std::to_string(int(c.y)) + " left",
            c.end};
        want.insert(want.end(), c.hover.begin(), c.hover.end());
        EXPECT_EQ(take(), want);
        EXPECT_EQ(tracker.last_click(), std::nullopt);
    }
}

TEST_F(Tracker, DragBreaksAClickSeries) {
    EXPECT_EQ(click_a(0), 1);
    down(15, 15, 100);
    move(25, 15, 110);
    up(25, 15, 120);
    take();
    EXPECT_EQ(click_a(200), 1);
}

// Regression: a drag lost to a focus loss, a cancel or a lost capture left the click
// before it standing, so the next click was a double click (a knob jumped to its default).
TEST_F(Tracker, EveryEndOfADragBreaksAClickSeries) {
    for (const End how : {End::Release, End::FocusLoss, End::Cancel, End::LostCapture}) {
        SCOPED_TRACE(name(how));
        tracker = InputTracker{400.0, 500.0, 3.0f};
        EXPECT_EQ(click_a(0), 1);
        down(15, 15, 100);
        move(25, 15, 110);
        end_press(how, 25, 15, 120);
        EXPECT_EQ(tracker.state(), InputTracker::Idle);
        take();
        EXPECT_EQ(click_a(200), 1) << "the click after the drag";
        EXPECT_EQ(click_a(300), 2) << "two quick clicks still make a double click";
    }
}

// A press lost before it became a drag made no click, so the click before it cannot
// count as the first of a pair with the one after.
TEST_F(Tracker, APressLostWithoutAReleaseBreaksAClickSeries) {
    for (const End how : {End::FocusLoss, End::Cancel, End::LostCapture}) {
        SCOPED_TRACE(name(how));
        tracker = InputTracker{400.0, 500.0, 3.0f};
        EXPECT_EQ(click_a(0), 1);
        down(15, 15, 100);
        end_press(how, 15, 15, 110);
        up(15, 15, 115);
        take();
        EXPECT_EQ(click_a(200), 1);
        EXPECT_EQ(click_a(300), 2);
    }

    // A second press of the held button: the lost release ends the series, the new
    // press starts one.
    tracker = InputTracker{400.0, 500.0, 3.0f};
    EXPECT_EQ(click_a(0), 1);
    down(15, 15, 100);
    end_press(End::SecondPress, 15, 15, 110);
    up(15, 15, 115);
    EXPECT_THAT(take(), ElementsAre("0 Press 15,15 left", "0 Release 15,15 left", "0 Press 15,15 left",
                                    "0 Release 15,15 left", "0 Click 1"));
    EXPECT_EQ(click_a(200), 2);
}

TEST_F(Tracker, RightClickPressesAndReleasesWithoutClickOrDrag) {
    EXPECT_EQ(click_a(0), 1);
    down(15, 15, 100, MouseButton::Right);
    EXPECT_EQ(tracker.state(), InputTracker::PressedElsewhere);
    EXPECT_EQ(tracker.pressed(), std::optional<uint16_t>(0));
    move(50, 50, 110);
    up(50, 50, 120, MouseButton::Right);
    EXPECT_THAT(take(), ElementsAre("0 Press 15,15 right", "0 Release 50,50 right", "0 Leave"));
    EXPECT_EQ(click_a(150), 2) << "the right click does not end the left click series";
}

TEST_F(Tracker, OnlyTheMatchingButtonEndsAPress) {
    down(15, 15, 0);
    take();
    up(15, 15, 10, MouseButton::Right);
    up(15, 15, 11, MouseButton::other(3));
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(tracker.state(), InputTracker::PressedOnControl);
    up(15, 15, 20);
    EXPECT_THAT(take(), ElementsAre("0 Release 15,15 left", "0 Click 1", "0 Enter"));

    down(45, 15, 100, MouseButton::other(4));
    take();
    up(45, 15, 110, MouseButton::other(3));
    up(45, 15, 111, MouseButton::Left);
    EXPECT_THAT(take(), IsEmpty()) << "another Other number is another button";
    up(45, 15, 120, MouseButton::other(4));
    EXPECT_THAT(take(), ElementsAre("1 Release 45,15 other4", "0 Leave", "1 Enter"));
}

TEST_F(Tracker, PressesWhileNotIdleAreIgnored) {
    down(15, 15, 0);
    down(45, 15, 5, MouseButton::Right);
    EXPECT_THAT(take(), ElementsAre("0 Press 15,15 left"));
    EXPECT_EQ(tracker.focused(), std::optional<uint16_t>(0));
}

TEST_F(Tracker, PressOffEveryControlDropsFocus) {
    down(15, 15, 0);
    up(15, 15, 10);
    take();
    down(200, 200, 20);
    EXPECT_EQ(tracker.focused(), std::nullopt);
    EXPECT_EQ(tracker.state(), InputTracker::PressedElsewhere);
    EXPECT_EQ(tracker.pressed(), std::nullopt);
    move(15, 15, 30);
    up(15, 15, 40);
    EXPECT_THAT(take(), IsEmpty()) << "hover does not change while a button is held";
    key(KeyCode::Enter, 50);
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(Tracker, HoverFiresOncePerRest) {
    move(15, 15, 0);
    EXPECT_THAT(take(), ElementsAre("0 Enter", "0 Move 15,15"));
    tick(499.9);
    EXPECT_THAT(take(), IsEmpty());
    tick(500);
    EXPECT_THAT(take(), ElementsAre("0 Hover"));
    tick(2000);
    EXPECT_THAT(take(), IsEmpty());
    move(16, 15, 2100);
    EXPECT_THAT(take(), ElementsAre("0 Move 16,15"));
    tick(2599);
    tick(2600);
    EXPECT_THAT(take(), ElementsAre("0 Hover"));
}

// A still pointer lies elsewhere on the faceplate at a new scale: the highlight goes to
// what is under it there, and a rest waits for a move.
TEST_F(Tracker, AScaleChangeUnderAStillPointerMovesTheHighlightToWhatIsUnderIt) {
    struct Case {
        float ratio;  // old scale / new scale
        std::vector<std::string> events;
        std::optional<uint16_t> hovered;
    };
    const Case cases[] = {
        {1.0f, {}, 0},                     // (22, 12): still on a
        {2.0f, {"0 Leave", "1 Enter"}, 1},  // (44, 24): on b
        {4.0f, {"0 Leave"}, std::nullopt},  // (88, 48): on nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        tracker = InputTracker{400.0, 500.0, 3.0f};
        move(22, 12, 0);
        take();
        tracker.rebase(kControls, c.ratio, queue);
        EXPECT_EQ(take(), c.events);
        EXPECT_EQ(tracker.hovered(), c.hovered);
        tick(600);
        EXPECT_THAT(take(), IsEmpty()) << "a rest begun at the old scale counts for nothing";
    }
    // Back to the first scale: the highlight comes back with it.
    tracker.rebase(kControls, 0.25f, queue);
    EXPECT_THAT(take(), ElementsAre("0 Enter"));
    move(45, 15, 700);
    tick(1200);
    EXPECT_THAT(take(), ElementsAre("0 Leave", "1 Enter", "1 Move 45,15", "1 Hover"))
        << "a rest after the first move at the new scale";
}

TEST_F(Tracker, AScaleChangeAfterThePointerLeftHighlightsNothing) {
    move(22, 12, 0);
    run(InputEvent::Left{}, 10);
    take();
    tracker.rebase(kControls, 1.0f, queue);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(tracker.hovered(), std::nullopt);
}

TEST_F(Tracker, AScaleChangeDuringAPressKeepsTheHoverForItsRelease) {
    move(15, 15, 0);
    down(15, 15, 10);
    take();
    tracker.rebase(kControls, 2.0f, queue);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(tracker.hovered(), std::optional<uint16_t>(0));
    up(-1, -1, 20);  // released before any move: the window knows no position
    EXPECT_THAT(take(), ElementsAre("0 Release -1,-1 left", "0 Click 1", "0 Leave"));
}

TEST_F(Tracker, HoverWaitsForTheButtonAndRearmsOnReentry) {
    move(15, 15, 0);
    down(15, 15, 100);
    tick(700);
    EXPECT_THAT(take(), ElementsAre("0 Enter", "0 Move 15,15", "0 Press 15,15 left"));
    up(15, 15, 800);
    tick(1400);
    EXPECT_THAT(take(), ElementsAre("0 Release 15,15 left", "0 Click 1"))
        << "a press disarms the hover until the pointer moves";

    move(200, 200, 2000);
    move(15, 15, 2100);
    EXPECT_THAT(take(), ElementsAre("0 Leave", "0 Enter", "0 Move 15,15"));
    tick(2600);
    EXPECT_THAT(take(), ElementsAre("0 Hover"));
}

TEST_F(Tracker, MovingBetweenControlsAndOutOfTheWindow) {
    move(15, 15, 0);
    move(27, 27, 10);
    move(45, 15, 20);
    EXPECT_THAT(take(), ElementsAre("0 Enter", "0 Move 15,15", "0 Leave", "3 Enter", "3 Move 27,27",
                                    "3 Leave", "1 Enter", "1 Move 45,15"));
    run(InputEvent::Left{}, 30);
    EXPECT_THAT(take(), ElementsAre("1 Leave"));
    EXPECT_EQ(tracker.hovered(), std::nullopt);
    tick(1000);
    run(InputEvent::Left{}, 1100);
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(Tracker, PointerLeavingDuringAPressKeepsTheHover) {
    move(15, 15, 0);
    down(15, 15, 10);
    take();
    run(InputEvent::Left{}, 20);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(tracker.hovered(), std::optional<uint16_t>(0));
}

TEST_F(Tracker, FocusLossDuringADragEndsItWithoutTarget) {
    down(15, 15, 0);
    move(30, 15, 10);
    key(KeyCode{U'a'}, 15);
    take();
    run(InputEvent::FocusLost{}, 20);
    EXPECT_THAT(take(), ElementsAre("0 DragEnd -"));
    EXPECT_EQ(tracker.state(), InputTracker::Idle);
    EXPECT_EQ(tracker.focused(), std::nullopt);
    key(KeyCode::Enter, 30);
    up(30, 15, 40);
    EXPECT_THAT(take(), IsEmpty()) << "no key without focus, no Release for the ended drag";
    down(15, 15, 50);
    key(KeyCode::Enter, 60);
    key(KeyCode::Enter, 61, false);
    EXPECT_THAT(take(), ElementsAre("0 Press 15,15 left", "0 Key 110000 down", "0 Key 110000 up"));
}

TEST_F(Tracker, FocusLossForgetsAPendingPress) {
    EXPECT_EQ(click_a(0), 1);
    down(15, 15, 100);
    run(InputEvent::FocusLost{}, 110);
    up(15, 15, 120);
    EXPECT_THAT(take(), ElementsAre("0 Press 15,15 left"));
    EXPECT_EQ(click_a(130), 1) << "the forgotten press made no click, and ended the series";
}

// The button went up while another window had the mouse: the gesture ends as the
// release would have ended it, once, and the next press starts a new one.
TEST_F(Tracker, ALostCaptureEndsTheDragOnceAndTheNextPressDragsAgain) {
    down(15, 15, 0);
    move(30, 15, 10);
    take();
    run(InputEvent::CaptureLost{}, 20);
    EXPECT_THAT(take(), ElementsAre("0 Release 30,15 left", "0 DragEnd -"));
    EXPECT_EQ(tracker.state(), InputTracker::Idle);
    EXPECT_EQ(tracker.focused(), std::optional<uint16_t>(0)) << "the focus stays";
    run(InputEvent::CaptureLost{}, 25);
    move(40, 15, 30);
    up(40, 15, 35);
    EXPECT_THAT(take(), ElementsAre("1 Enter", "1 Move 40,15")) << "nothing after the end";
    down(45, 15, 40);
    move(45, 25, 50);
    EXPECT_THAT(take(), ElementsAre("1 Press 45,15 left", "1 DragStart 45,15", "1 DragMove 0,10 to 45,25"));
}

TEST_F(Tracker, ALostCaptureEndsAPressWithoutAClick) {
    down(15, 15, 0);
    run(InputEvent::CaptureLost{}, 10);
    EXPECT_THAT(take(), ElementsAre("0 Press 15,15 left", "0 Release 15,15 left"));
    down(45, 15, 20, MouseButton::Right);
    run(InputEvent::CaptureLost{}, 30);
    EXPECT_THAT(take(), ElementsAre("1 Press 45,15 right", "1 Release 45,15 right"));
    EXPECT_EQ(click_a(40), 1) << "the lost press made no click";
}

// A press of the held button can only come after its release: one that never arrived.
TEST_F(Tracker, APressDuringADragOfTheSameButtonEndsItFirst) {
    down(15, 15, 0);
    move(30, 15, 10);
    take();
    down(45, 15, 20);
    EXPECT_THAT(take(), ElementsAre("0 Release 30,15 left", "0 DragEnd -", "1 Press 45,15 left"));
    EXPECT_EQ(tracker.state(), InputTracker::PressedOnControl);
    EXPECT_EQ(tracker.pressed(), std::optional<uint16_t>(1));
}

TEST_F(Tracker, CancelEndsADragAndForgetsPresses) {
    down(15, 15, 0);
    move(30, 15, 10);
    take();
    tracker.cancel(queue);
    EXPECT_THAT(take(), ElementsAre("0 DragEnd -"));
    EXPECT_EQ(tracker.state(), InputTracker::Idle);

    down(15, 15, 100);
    take();
    tracker.cancel(queue);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(tracker.state(), InputTracker::Idle);
    EXPECT_EQ(tracker.focused(), std::optional<uint16_t>(0)) << "cancel keeps the focus";
}

TEST_F(Tracker, WheelGoesToTheControlUnderThePointerInAnyState) {
    run(InputEvent::Wheel{{}, 15, 15, 0, -1}, 0);
    run(InputEvent::Wheel{{}, 75, 15, 0, 1}, 1);
    down(15, 15, 10);
    move(30, 15, 20);
    run(InputEvent::Wheel{{}, 45, 15, 0.5f, 2}, 30);
    run(InputEvent::Wheel{{}, 200, 15, 0, 2}, 40);
    EXPECT_THAT(take(), ElementsAre("0 Wheel 0,-1", "0 Press 15,15 left", "0 DragStart 15,15",
                                    "0 DragMove 15,0 to 30,15", "1 Wheel 0.5,2"));
}

TEST_F(Tracker, DropsReachTheControlUnderThem) {
    run(InputEvent::FilesDropped{{"C:\\x\\Warm.PRESET", "b.presetbank"}, 45, 15}, 0);
    run(InputEvent::FilesDropped{{"lost.preset"}, 75, 15}, 1);
    run(InputEvent::ItemsDropped{{7, 9}, 15, 15}, 2);
    run(InputEvent::ItemsDropped{{1}, 500, 15}, 3);
    EXPECT_THAT(take(), ElementsAre("1 FilesDropped C:\\x\\Warm.PRESET b.presetbank",
                                    "0 ItemsDropped 7 9"));
}

TEST_F(Tracker, KeysNeedAFocusedControl) {
    key(KeyCode::Escape, 0);
    EXPECT_THAT(take(), IsEmpty());
    down(45, 15, 10);
    up(45, 15, 20);
    take();
    key(KeyCode{0xE9}, 30);
    EXPECT_THAT(take(), ElementsAre("1 Key e9 down"));
}

TEST_F(Tracker, SyncPagesDropsHoverAndFocusOfHiddenControls) {
    const uint16_t show1[] = {0, 0, 0, 0, 0, 1};
    const uint16_t show0[] = {0, 0, 0, 0, 0, 0};
    tracker.sync_pages(kControls, show1);
    move(105, 15, 0);
    down(105, 15, 10);
    up(105, 15, 20);
    EXPECT_EQ(tracker.hovered(), std::optional<uint16_t>(4));
    EXPECT_EQ(tracker.focused(), std::optional<uint16_t>(4));
    take();
    tracker.sync_pages(kControls, show0);
    EXPECT_THAT(take(), IsEmpty()) << "no Leave is sent";
    EXPECT_EQ(tracker.hovered(), std::nullopt);
    EXPECT_EQ(tracker.focused(), std::nullopt);
    EXPECT_FALSE(tracker.hover_armed());
    EXPECT_THAT(tracker.shown_pages(), ElementsAre(0, 0, 0, 0, 0, 0));
    move(105, 15, 30);
    EXPECT_THAT(take(), IsEmpty()) << "the hidden control is no longer hit";

    move(15, 15, 40);
    take();
    tracker.sync_pages(kControls, {});
    EXPECT_EQ(tracker.hovered(), std::optional<uint16_t>(0)) << "unpaged controls stay";
}

TEST_F(Tracker, SyncPagesFaultsOnAForeignControlIndex) {
    move(15, 15, 0);
    const std::span<const ControlDef> first_only(kControls, 0);
    EXPECT_THROW(tracker.sync_pages(first_only, {}), Fault);
}

// Translation from the window shell.

std::optional<InputEvent> translate(const shell::Event& e, PointerPosition& last,
                                    double device = 1.5, double system = 1.0) {
    return input::translate_event(e, device, system, last);
}

TEST(Translate, PointerMovesBecomeLogicalAndSetTheLastPosition) {
    PointerPosition last;
    const shell::Modifiers ctrl{false, false, true, true};
    const auto e = translate(shell::PointerMoved{300, 151.5, ctrl}, last);
    ASSERT_TRUE(e);
    const auto* m = e->as<InputEvent::Moved>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->x, 200.0f);
    EXPECT_EQ(m->y, 101.0f);
    EXPECT_EQ(m->mods, (Modifiers{false, false, true, true}))
        << "primary copies ctrl, logo dropped";
    EXPECT_EQ(last.x, 200.0f);
    EXPECT_EQ(last.y, 101.0f);
    EXPECT_EQ(e->time, 0.0) << "the window stamps the time";
}

TEST(Translate, ModifiersMapByShiftAltAndControl) {
    PointerPosition last;
    const auto e = translate(shell::ButtonPressed{{}, {true, true, false, true}}, last);
    ASSERT_TRUE(e && e->as<InputEvent::ButtonDown>());
    EXPECT_EQ(e->as<InputEvent::ButtonDown>()->mods, (Modifiers{true, true, false, false}));
}

TEST(Translate, ButtonsBeforeAnyMoveSitAtMinusOne) {
    PointerPosition last;
    const auto e = translate(shell::ButtonPressed{{shell::MouseButton::Left}, {}}, last);
    ASSERT_TRUE(e);
    const auto* d = e->as<InputEvent::ButtonDown>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x, -1.0f);
    EXPECT_EQ(d->y, -1.0f);

    // ... which the tracker takes as a press elsewhere.
    InputTracker tracker;
    std::vector<ControlEvent> queue;
    const ControlDef corner[] = {{{-5, -5, 10, 10}, "corner", nullptr, ControlKind::Scope, 0, {}},
                                 {{0, 0, 10, 10}, "k", nullptr, ControlKind::Knob, 1, {}}};
    tracker.handle(*e, corner, queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(tracker.state(), InputTracker::PressedElsewhere);
}

TEST(Translate, ButtonsMapToMouseButtons) {
    struct Case {
        const char* name;
        shell::MouseButton in;
        MouseButton want;
    };
    const Case cases[] = {
        {"left", {shell::MouseButton::Left}, MouseButton::Left},
        {"right", {shell::MouseButton::Right}, MouseButton::Right},
        {"middle", {shell::MouseButton::Middle}, MouseButton::Middle},
        {"back is Other 3", {shell::MouseButton::Back}, MouseButton::other(3)},
        {"forward is Other 4", {shell::MouseButton::Forward}, MouseButton::other(4)},
        {"further button keeps its number", {shell::MouseButton::Other, 7}, MouseButton::other(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointerPosition last{3, 4};
        const auto up = translate(shell::ButtonReleased{c.in, {}}, last);
        ASSERT_TRUE(up && up->as<InputEvent::ButtonUp>());
        EXPECT_EQ(up->as<InputEvent::ButtonUp>()->button, c.want);
        EXPECT_EQ(up->as<InputEvent::ButtonUp>()->x, 3.0f);
    }
}

TEST(Translate, WheelDeltasInLines) {
    PointerPosition last{10, 20};
    const auto lines = translate(shell::WheelLines{0.5f, -2, {}}, last);
    ASSERT_TRUE(lines && lines->as<InputEvent::Wheel>());
    const auto* l = lines->as<InputEvent::Wheel>();
    EXPECT_EQ(l->x, 10.0f);
    EXPECT_EQ(l->y, 20.0f);
    EXPECT_EQ(l->dx, 0.5f);
    EXPECT_EQ(l->dy, -2.0f);

    const auto pixels = translate(shell::WheelPixels{0, 48, {}}, last, 3.0, 1.5);
    ASSERT_TRUE(pixels && pixels->as<InputEvent::Wheel>());
    EXPECT_EQ(pixels->as<InputEvent::Wheel>()->dx, 0.0f);
    EXPECT_EQ(pixels->as<InputEvent::Wheel>()->dy, 2.0f);
}

TEST(Translate, DropsWithFilesOnly) {
    PointerPosition last{1, 2};
    const auto e = translate(
        shell::Dropped{
            150, 75, {}, std::vector<std::string>{"D:\\p\\Lead.Preset", "lib.PRESETBANK"}},
        last);
    ASSERT_TRUE(e);
    const auto* d = e->as<InputEvent::FilesDropped>();
    ASSERT_TRUE(d);
    EXPECT_THAT(d->paths, ElementsAre("D:\\p\\Lead.Preset", "lib.PRESETBANK"));
    EXPECT_EQ(d->x, 100.0f);
    EXPECT_EQ(d->y, 50.0f);
    EXPECT_EQ(last.x, 1.0f) << "a drop does not move the pointer";

    EXPECT_FALSE(translate(shell::Dropped{150, 75, {}, std::nullopt}, last));
}

TEST(Translate, KeysByTheirValue) {
    struct Case {
        const char* name;
        shell::Key in;
        std::optional<KeyCode> want;
        bool is_down;
    };
    const Case cases[] = {
        {"Shift alone is nothing", {true, false, "Shift", {true}}, std::nullopt, true},
        {"F5 is Other", {true, false, "F5", {}}, KeyCode::Other, true},
        {"é is U+00E9", {true, true, "\xC3\xA9", {}}, KeyCode{0xE9}, true},
        {"two characters are Other", {true, true, "ab", {}}, KeyCode::Other, true},
        {"named Enter", {true, false, "Enter", {}}, KeyCode::Enter, true},
        {"key-up", {false, true, "x", {}}, KeyCode{U'x'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointerPosition last;
        const auto e = translate(c.in, last);
        ASSERT_EQ(e.has_value(), c.want.has_value());
        if (!e) continue;
        const auto* k = e->as<InputEvent::Key>();
        ASSERT_TRUE(k);
        EXPECT_EQ(k->code, *c.want);
        EXPECT_EQ(k->is_down, c.is_down);
    }
}

TEST(Translate, OtherWindowEventsReportNothing) {
    PointerPosition last{5, 6};
    const shell::Event silent[] = {
        shell::PointerEntered{},    shell::DragEntered{1, 2, {}},
        shell::DragMoved{3, 4, {}}, shell::DragLeft{},
        shell::FocusGained{},       shell::Resized{{100, 100, 150, 150, 1.5}},
        shell::Closing{},
    };
    for (const auto& e : silent) EXPECT_FALSE(translate(e, last)) << e.index();
    EXPECT_EQ(last.x, 5.0f) << "a drag over the window does not move the pointer";

    const auto left = translate(shell::PointerLeft{}, last);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->as<InputEvent::Left>());
    const auto lost = translate(shell::FocusLost{}, last);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->as<InputEvent::FocusLost>());
    const auto capture = translate(shell::CaptureLost{}, last);
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->as<InputEvent::CaptureLost>());
}

TEST(KeyCodes, NamesCharactersAndEverythingElse) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t want;
    };
    const Case cases[] = {
        {"Enter", "Enter", 0x110000},
        {"Escape", "Escape", 0x110001},
        {"Backspace", "Backspace", 0x110002},
        {"Delete", "Delete", 0x110003},
        {"Tab", "Tab", 0x110004},
        {"ArrowUp", "ArrowUp", 0x110005},
        {"ArrowDown", "ArrowDown", 0x110006},
        {"ArrowLeft", "ArrowLeft", 0x110007},
        {"ArrowRight", "ArrowRight", 0x110008},
        {"Home", "Home", 0x110009},
        {"End", "End", 0x11000A},
        {"PageUp", "PageUp", 0x11000B},
        {"PageDown", "PageDown", 0x11000C},
        {"Alt", "Alt", 0x11000E},
        {"AltGraph", "AltGraph", 0x11000E},
        {"CapsLock", "CapsLock", 0x11000E},
        {"Control", "Control", 0x11000E},
        {"Fn", "Fn", 0x11000E},
        {"Meta", "Meta", 0x11000E},
        {"Shift", "Shift", 0x11000E},
        {"names are case-sensitive", "enter", 0x11000D},
        {"Insert is not listed", "Insert", 0x11000D},
        {"empty", "", 0x11000D},
        {"ASCII letter", "a", 0x61},
        {"space", " ", 0x20},
        {"two-byte scalar", "\xC3\xA9", 0xE9},
        {"three-byte scalar", "\xE2\x82\xAC", 0x20AC},
        {"four-byte scalar", "\xF0\x9F\x98\x80", 0x1F600},
        {"the replacement character itself", "\xEF\xBF\xBD", 0xFFFD},
        {"two scalars", "\xC3\xA9\xC3\xA9", 0x11000D},
        {"stray continuation byte", "\x80", 0x11000D},
        {"truncated sequence", "\xE2\x82", 0x11000D},
        {"overlong NUL", "\xC0\x80", 0x11000D},
        {"surrogate", "\xED\xA0\x80", 0x11000D},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0x11000D},
        {"invalid lead byte", "\xFF", 0x11000D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uint32_t(input::key_code(c.text)), c.want);
    }
}

}  // namespace
