// The editor window over the headless shell, with the product's editor and a host link
// that records what it is sent: opening and its scales, the 8 ms rule between the two
// timers, the frame request rule and the present states, deferred paints and resizes,
// host scale changes, host-keyboard mode, the pointer shape, file drops, closing during
// a drag, and the hand-off's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "host/present/headless.h"
#include "host/window.h"
#include "platform/win32/headless.h"
#include "product/editor.h"
#include "tests/host/editor_support.h"
#include "tests/ui/recording_host.h"

namespace {

namespace headless = shell::headless;

using namespace editor_test;

// A panel that takes keys and keeps the ones it is given.
class KeyPanel final : public Panel {
public:
    explicit KeyPanel(int& keys) : keys_(keys) {}
    Rect bounds() const override { return {100, 100, 200, 100}; }
    void draw(canvas::PixmapMut, const canvas::Transform&) const override {}
    CursorKind cursor_at(float, float) const override { return CursorKind::Arrow; }
    OverlayResponse on_event(const InputEvent& e, EditorState&) override {
        if (e.as<InputEvent::Key>()) ++keys_;
        return {};
    }
    bool wants_keys() const override { return true; }

private:
    int& keys_;
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        set_editor_clock([this] { return now; });
        state = Shared<EditorState>::make(morvex::build_editor_state(std::make_unique<RecordingHost>(record)));
    }
    void TearDown() override {
        if (window) window->close();
        EXPECT_EQ(::shell::diagnostics::live_windows(), 0);
        EXPECT_EQ(::shell::diagnostics::live_timers(), 0);
        EXPECT_EQ(present::headless::live_surfaces(), 0);
        headless::set_system_scale(1);
        set_editor_clock(nullptr);
    }

    WindowOptions options(float scale = 1) {
        WindowOptions o;
        o.title = "Morvex";
        o.base_width = 972;
        o.base_height = 700;
        o.editor_scale = scale;
        return o;
    }
    void open(const WindowOptions& o) {
        auto w = EditorWindow::open({ParentWindow::System::Win32, &parent}, o, state,
                                    std::make_unique<ImageFaceplate>(morvex::editor_layout().faceplate));
        ASSERT_TRUE(w) << w.error();
        window.emplace(std::move(*w));
        win = window->shell_window();
    }
    RefMut<WindowState> ws() { return window->state().upgrade().borrow_mut(); }
    const present::headless::Screen& screen() { return *present::headless::screen(win.raw_handle().hwnd); }
    // The redraw falls due, as the shell's 15 ms pacing would let it.
    void paint() { ASSERT_TRUE(headless::paint_requested(win)); }
    void frame_tick(double at) {
        now = at;
        headless::fire_timers(win);
    }
    void pointer(double x, double y) { headless::send(win, ::shell::PointerMoved{x, y, {}}); }
    void press() { headless::send(win, ::shell::ButtonPressed{}); }
    void release() { headless::send(win, ::shell::ButtonReleased{}); }

    double now = 1000;
    HostRecord record;
    Shared<EditorState> state;
    std::optional<EditorWindow> window;
    ::shell::Window win;
    char parent = 0;
};

TEST_F(Window, OpensAtTheEditorScaleTimesTheDisplayScale) {
    headless::set_system_scale(1.5);
    open(options(1.5f));
    EXPECT_TRUE(window->has_handler());
    const auto g = win.geometry();
    EXPECT_DOUBLE_EQ(g.logical_width, 1458);
    EXPECT_DOUBLE_EQ(g.logical_height, 1050);
    auto w = ws();
    EXPECT_DOUBLE_EQ(w->system_scale, 1.5);
    EXPECT_DOUBLE_EQ(w->device_scale, 2.25);
    EXPECT_EQ(w->frame.width(), 2187u);
    EXPECT_EQ(w->frame.height(), 1575u);
    EXPECT_EQ(w->editor->compositor().frame_size(), std::make_pair(2187u, 1575u));
    // The first frame is presented whole at set-up.
    EXPECT_EQ(w->present_state, WindowState::DamageOnly);
    EXPECT_EQ(screen().width, 2187u);
    EXPECT_EQ(screen().whole_copies, 1);
    // The services are installed.
    EXPECT_TRUE(bool(state.borrow()->preset_io));
}

TEST_F(Window, TwoTimersTickTheEditorAtMostEvery8ms) {
    open(options());
    frame_tick(1000);
    EXPECT_EQ(ws()->editor->now(), 1000);
    now = 1005;
    window->tick();  // the host's timer 5 ms later: nothing
    EXPECT_EQ(ws()->editor->now(), 1000);
    now = 1008;
    window->tick();
    EXPECT_EQ(ws()->editor->now(), 1008);
    frame_tick(1012);
    EXPECT_EQ(ws()->editor->now(), 1008);
    // A tick that finds the EditorState busy is skipped but still counts.
    {
        auto s = state.borrow_mut();
        frame_tick(1020);
    }
    EXPECT_EQ(ws()->editor->now(), 1008);
    frame_tick(1025);
    EXPECT_EQ(ws()->editor->now(), 1008);
    frame_tick(1028);
    EXPECT_EQ(ws()->editor->now(), 1028);
}

TEST_F(Window, ChangesAskForAFrameAndPresentOnlyTheirDamage) {
    open(options());
    frame_tick(1000);
    EXPECT_FALSE(headless::redraw_requested(win)) << "nothing changed";
    // Host automation reaches the knob: the tick damages it and asks for a frame.
    record.to_poll.push_back({kMidLevel, 6.0f});
    frame_tick(1016);
    ASSERT_TRUE(headless::redraw_requested(win));
    const int whole = screen().whole_copies;
    paint();
    EXPECT_EQ(screen().whole_copies, whole);
    EXPECT_GT(screen().rect_copies, 0);
    // The screen shows the frame, composited over black.
    auto w = ws();
    for (uint32_t y : {0u, 240u, 512u, 699u})
        for (uint32_t x : {0u, 486u, 971u}) {
            const uint8_t* p = w->frame.pixel(x, y);
            EXPECT_EQ(screen().pixels[size_t(y) * 972 + x], uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
}

TEST_F(Window, APaintWhileTheStateIsBusyPresentsWholeAtTheNextFrame) {
    open(options());
    ASSERT_TRUE(window->shell_window().request_redraw());
    {
        auto w = ws();
        EXPECT_TRUE(headless::paint_requested(win));  // finds the state borrowed
    }
    EXPECT_EQ(screen().whole_copies, 1);
    frame_tick(1000);
    EXPECT_EQ(ws()->present_state, WindowState::WholeFrame);
    EXPECT_TRUE(headless::redraw_requested(win));
    paint();
    EXPECT_EQ(screen().whole_copies, 2);
    EXPECT_EQ(ws()->present_state, WindowState::DamageOnly);
}

TEST_F(Window, ASystemRepaintCopiesTheWholeSurface) {
    open(options());
    record.to_poll.push_back({kMidLevel, 6.0f});
    frame_tick(1000);
    const int rects = screen().rect_copies, whole = screen().whole_copies;
    ASSERT_TRUE(headless::system_repaint(win));
    // The damage is converted, the whole surface copied, the state back to damage-only.
    EXPECT_EQ(screen().whole_copies, whole + 1);
    EXPECT_EQ(screen().rect_copies, rects);
    EXPECT_EQ(ws()->present_state, WindowState::DamageOnly);
    EXPECT_FALSE(headless::redraw_requested(win)) << "the repaint served the request";
}

TEST_F(Window, HostScaleChangesResizeTheWindowAndTheFrameFollows) {
    open(options());
    const int requests = headless::redraw_requests(win);
    window->set_scale(1.0f);
    EXPECT_EQ(headless::redraw_requests(win), requests) << "the same scale asks for nothing";
    window->set_scale(1.25f);
    EXPECT_DOUBLE_EQ(win.geometry().logical_width, 1215);
    auto w = ws();
    EXPECT_EQ(w->editor_scale, 1.25f);
    EXPECT_EQ(w->frame.width(), 1215u);
    EXPECT_EQ(w->present_state, WindowState::WholeFrame);
    EXPECT_EQ(w->last_pointer.x, -1);
    EXPECT_GT(headless::redraw_requests(win), requests);
    w.release();
    paint();
    EXPECT_EQ(screen().width, 1215u);
    EXPECT_EQ(ws()->present_state, WindowState::DamageOnly);
}

TEST_F(Window, AClickAfterAScaleChangeBeforeAnyMoveIsNowhere) {
    open(options());
    pointer(100, 100);
    EXPECT_EQ(state.borrow()->pointer.x, 100);
    window->set_scale(1.5f);
    press();
    EXPECT_EQ(state.borrow()->pointer.x, -1);
    EXPECT_EQ(state.borrow()->pointer.y, -1);
    release();
}

TEST_F(Window, ADisplayScaleChangeWhileBusyWaitsForTheFrameTimer) {
    open(options());
    {
        auto w = ws();
        headless::change_scale(win, 2.0);
    }
    EXPECT_DOUBLE_EQ(ws()->system_scale, 1.0);
    frame_tick(1000);
    EXPECT_DOUBLE_EQ(ws()->system_scale, 2.0);
    EXPECT_EQ(ws()->frame.width(), 1944u);
    EXPECT_EQ(win.geometry().physical_width, 1944u) << "the window took its size at the new scale";
}

// The scale the host gives is the window's system scale; the display's no longer counts.
TEST_F(Window, AHostScaleIsTheWindowsSystemScale) {
    headless::set_system_scale(1.5);
    WindowOptions o = options();
    o.host_scale = 2.0;
    open(o);
    EXPECT_EQ(win.geometry().physical_width, 1944u);
    EXPECT_EQ(win.geometry().physical_height, 1400u);
    EXPECT_DOUBLE_EQ(ws()->device_scale, 2.0);
    EXPECT_EQ(screen().width, 1944u);
    EXPECT_DOUBLE_EQ(window->system_scale(), 2.0);

    // Both scales at once: one resize, the frame presented whole.
    window->set_scales(1.25f, 1.25);
    EXPECT_EQ(win.geometry().physical_width, 1519u);  // round(1215 x 1.25)
    EXPECT_EQ(win.geometry().physical_height, 1094u);
    {
        auto w = ws();
        EXPECT_DOUBLE_EQ(w->device_scale, 1.5625);
        EXPECT_EQ(w->frame.width(), 1519u);
        EXPECT_EQ(w->present_state, WindowState::WholeFrame);
    }
    paint();
    EXPECT_EQ(screen().width, 1519u);
    EXPECT_EQ(ws()->present_state, WindowState::DamageOnly);

    headless::change_scale(win, 2.0);
    EXPECT_DOUBLE_EQ(ws()->system_scale, 1.25) << "a move to another display leaves the host's scale";
    // Without a host scale the window takes its display's: the one it moved to.
    window->set_scales(1.25f, 0);
    EXPECT_DOUBLE_EQ(ws()->system_scale, 2.0);
    EXPECT_EQ(win.geometry().physical_width, 2430u);
}

// A move to a display of another DPI: the window keeps its logical size there, the
// frame follows, and the owner hears of it to ask the host for the size.
TEST_F(Window, AMoveToAnotherDisplayResizesTheWindowAndTellsTheOwner) {
    WindowOptions o = options(1.5f);
    int told = 0;
    o.on_display_change = [&] {
        ++told;
        EXPECT_EQ(ws()->frame.width(), 2187u) << "the frame followed first";
    };
    open(o);
    headless::change_scale(win, 1.5);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(win.geometry().physical_width, 2187u);
    EXPECT_EQ(win.geometry().physical_height, 1575u);
    EXPECT_DOUBLE_EQ(ws()->device_scale, 2.25);
    headless::change_scale(win, 1.5);
    EXPECT_EQ(told, 1) << "the same display again is no change";
}

// A still pointer rests on the global Mix knob, then the scale changes under it (the
// host's editor scale, the display's, the host's own): the pointer lies elsewhere on the
// faceplate now, so the tooltip goes, and only a move and a rest bring one back.
TEST_F(Window, ATooltipGoesOnEveryScaleChangeUnderAStillPointer) {
    struct Case {
        const char* name;
        void (*change)(EditorWindow&, const ::shell::Window&);
    };
    const Case cases[] = {
        {"editor scale", [](EditorWindow& w, const ::shell::Window&) { w.set_scale(1.5f); }},
        {"display", [](EditorWindow&, const ::shell::Window& s) { headless::change_scale(s, 1.5); }},
        {"host scale", [](EditorWindow& w, const ::shell::Window&) { w.set_scales(1.0f, 1.5); }},
    };
    const auto rest = [&] {
        for (int i = 0; i < 40; ++i) frame_tick(now + 16);  // 640 ms
        if (headless::redraw_requested(win)) paint();
    };
    const auto tooltip = [&] { return ws()->editor->tooltip_text(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(options());
        pointer(844, 644);
        rest();
        ASSERT_EQ(tooltip(), "Mix  100 %");
        const uint16_t mix = ws()->editor->tooltip_control();

        c.change(*window, win);
        ASSERT_DOUBLE_EQ(ws()->device_scale, 1.5);
        rest();
        EXPECT_EQ(tooltip(), std::nullopt);
        EXPECT_EQ(screen().width, 1458u) << "the new frame is on the screen";

        pointer(844 * 1.5, 644 * 1.5);  // where the knob is now
        rest();
        EXPECT_EQ(tooltip(), "Mix  100 %");
        EXPECT_EQ(ws()->editor->tooltip_control(), mix);
        window->close();
        window.reset();
    }
}

TEST_F(Window, DigitKeysPickScalesWhenAllowed) {
    WindowOptions o = options();
    o.digit_key_scaling = true;
    o.host_keyboard = false;
    open(o);
    EXPECT_EQ(headless::send(win, ::shell::Key{true, true, "3", {}}), ::shell::EventStatus::Captured);
    EXPECT_DOUBLE_EQ(win.geometry().logical_width, 1215);
    // The shell reported the size while the state was busy: the frame follows at the next frame.
    EXPECT_EQ(ws()->frame.width(), 972u);
    frame_tick(1000);
    EXPECT_EQ(ws()->frame.width(), 1215u);
    EXPECT_EQ(headless::send(win, ::shell::Key{true, true, "3", {}}), ::shell::EventStatus::Captured);
    EXPECT_EQ(headless::send(win, ::shell::Key{true, true, "7", {}}), ::shell::EventStatus::Captured);
    EXPECT_EQ(ws()->editor_scale, 1.25f);
}

TEST_F(Window, InHostKeyboardModeKeysReachTheEditorOnlyThroughAPanelThatTakesThem) {
    open(options());
    const ::shell::Key keys[] = {{true, true, "a", {}}, {false, true, "a", {}}, {true, false, "Escape", {}},
                                 {true, true, "1", {}}};
    for (const auto& k : keys) {
        now += 10;
        EXPECT_EQ(headless::send(win, k), ::shell::EventStatus::Ignored) << k.text;
        EXPECT_NE(ws()->editor->now(), now) << "the editor never saw it";
    }
    int seen = 0;
    {
        auto w = ws();
        w->editor->open_overlay(*state.borrow_mut(), Shared<Panel>(Shared<KeyPanel>::make(seen)));
    }
    EXPECT_EQ(headless::send(win, ::shell::Key{true, true, "a", {}}), ::shell::EventStatus::Captured);
    EXPECT_EQ(headless::send(win, ::shell::Key{false, true, "a", {}}), ::shell::EventStatus::Captured);
    EXPECT_EQ(seen, 2);
}

TEST_F(Window, ThePointerShapeFollowsTheControlUnderIt) {
    open(options());
    pointer(centre_x(kMidLevelKnob), centre_y(kMidLevelKnob));
    EXPECT_EQ(headless::cursor(win), CursorKind::UpDown);
    pointer(centre_x(kLowOnButton), centre_y(kLowOnButton));
    EXPECT_EQ(headless::cursor(win), CursorKind::Hand);
    pointer(5, 5);
    EXPECT_EQ(headless::cursor(win), CursorKind::Arrow);
}

TEST_F(Window, DroppedFilesReachTheControlUnderThem) {
    std::vector<std::vector<std::string>> drops;
    {
        auto s = state.borrow_mut();
        s->bindings[kMidLevelKnob] = std::make_unique<DropRecorder>(std::move(s->bindings[kMidLevelKnob]), drops);
    }
    open(options());
    const double x = centre_x(kMidLevelKnob), y = centre_y(kMidLevelKnob);
    EXPECT_EQ(headless::send(win, ::shell::DragEntered{x, y, {}}), ::shell::EventStatus::AcceptDropCopy);
    EXPECT_EQ(headless::send(win, ::shell::DragMoved{x, y, {}}), ::shell::EventStatus::AcceptDropCopy);
    // Files that are no presets: the preset actions leave them to the control.
    EXPECT_EQ(headless::send(win, ::shell::Dropped{x, y, {}, std::vector<std::string>{"C:\\p\\Bass.wav"}}),
              ::shell::EventStatus::Captured);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], std::vector<std::string>{"C:\\p\\Bass.wav"});
}

TEST_F(Window, ClosingDuringADragEndsItsGesture) {
    open(options(1.5f));
    const double x = centre_x(kMidLevelKnob) * 1.5, y = centre_y(kMidLevelKnob) * 1.5;
    pointer(x, y);
    press();
    for (int i = 1; i <= 5; ++i) pointer(x, y - 6 * i);
    ASSERT_TRUE(ws()->editor->drag_control().has_value());
    EXPECT_FALSE(state.borrow()->model.gesture(kMidLevel).is_idle());
    record.sent.clear();
    window->close();
    window.reset();
    EXPECT_TRUE(state.borrow()->model.gesture(kMidLevel).is_idle());
    ASSERT_FALSE(record.sent.empty());
    EXPECT_EQ(record.sent.back().kind, LinkKind::GestureEnd);
    EXPECT_EQ(record.sent.back().index, kMidLevel);
    // The EditorState and its services outlive the window.
    EXPECT_TRUE(bool(state.borrow()->preset_io));
    EXPECT_EQ(state.use_count(), 1);
}

TEST_F(Window, CallsOnAClosedWindowDoNothing) {
    open(options());
    window->close();
    window->close();
    window->tick();
    window->set_scale(2.0f);
    window->set_badge_text("v");
    window->show();
    EXPECT_EQ(::shell::diagnostics::live_windows(), 0);
}

TEST_F(Window, TheBadgeIsDrawnAndAsksForAFrame) {
    open(options());
    window->set_badge_text("v0.3.1 abc1234 12:34");
    EXPECT_TRUE(headless::redraw_requested(win));
    paint();
    EXPECT_EQ(ws()->editor->compositor().badge(), "v0.3.1 abc1234 12:34");
}

TEST_F(Window, QueuedUndoRunsAtTheFrameTimer) {
    open(options());
    {
        auto s = state.borrow_mut();
        auto ctx = s->model.edit(EditSource::Editor);
        ctx.begin_gesture(kMidLevel);
        ctx.set_value(kMidLevel, 5.0f);
        ctx.end_gesture(kMidLevel);
        s->flush_edits();
    }
    queue_history_request(0);
    frame_tick(1000);
    EXPECT_EQ(state.borrow()->model.value(kMidLevel), 0.0f);
    queue_history_request(1);
    frame_tick(1010);
    EXPECT_EQ(state.borrow()->model.value(kMidLevel), 5.0f);
}

TEST_F(Window, OnlyWin32ParentsAreTaken) {
    for (auto system : {ParentWindow::System::X11, ParentWindow::System::Cocoa}) {
        auto w = EditorWindow::open({system, &parent, 7}, options(), state,
                                    std::make_unique<ImageFaceplate>(morvex::editor_layout().faceplate));
        ASSERT_FALSE(w);
        EXPECT_NE(w.error().find("Win32"), std::string::npos) << w.error();
    }
    auto none = EditorWindow::open({ParentWindow::System::Win32, nullptr}, options(), state,
                                   std::make_unique<ImageFaceplate>(morvex::editor_layout().faceplate));
    EXPECT_FALSE(none);
    EXPECT_EQ(::shell::diagnostics::live_windows(), 0);
    EXPECT_FALSE(state.borrow()->preset_io) << "nothing was built";
}

TEST_F(Window, ABuilderWithoutItsHandOffFails) {
    // A shell that runs the builder on another thread finds this thread's slot empty.
    auto built = EditorWindow::build(::shell::Window(), options());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(),
              "corvane: the window builder ran on another thread; embedded editors are not supported on this "
              "platform yet");
    static const char other = 0;
    window::put_handoff({&other, std::make_shared<int>(4)});
    built = EditorWindow::build(::shell::Window(), options());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "corvane: window handoff type mismatch");
    EXPECT_FALSE(window::take_handoff().value) << "the mismatched content was dropped";
}

TEST_F(Window, OpeningAndClosingLeavesNothingBehind) {
    for (int i = 0; i < 20; ++i) {
        open(options(i % 2 ? 1.0f : 2.0f));
        window->close();
        window.reset();
    }
    EXPECT_EQ(state.use_count(), 1);
}

}  // namespace
