// The window shell on real windows under a host-like parent: creation and the builder,
// paint order, redraw coalescing, timers, resizing, input as shell events, cursors,
// teardown and misuse.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/fault.h"
#include "tests/platform/win32/test_window.h"

namespace {

using namespace std::chrono_literals;
using testwin::hwnd_of;
using testwin::point;
using testwin::pump;
using testwin::Seen;

// Defaults to 200 by 100 logical pixels at a fixed scale of 1.5, which makes the client area 300
// by 150 physical pixels.
shell::OpenOptions options(double w = 200, double h = 100, double scale = 1.5) {
    shell::OpenOptions o;
    o.title = "Morvex";
    o.width = w;
    o.height = h;
    o.scale = shell::ScalePolicy::fixed(scale);
    return o;
}

class ShellWindow : public ::testing::Test {
protected:
    // After opening, pending messages are pumped and the records cleared, so each test sees only
    // the calls and events its own steps cause.
    void SetUp() override {
        auto w = shell::open_child(parent.hwnd, options(), testwin::recording(seen));
        ASSERT_TRUE(w) << w.error();
        window = *w;
        hwnd = hwnd_of(window);
        pump();
        seen.calls.clear();
        seen.events.clear();
        seen.paints = 0;
    }
    void TearDown() override {
        if (window.is_open()) {
            EXPECT_TRUE(window.close());
        }
        // The key test writes Control into this thread's keyboard state, so it is cleared here to
        // keep it from leaking into later tests.
        BYTE keys[256] = {};
        SetKeyboardState(keys);
    }
    // Posts rather than sends, so that the message goes through the queue and the host-like pump
    // the way a host's loop delivers it, and is handled before this returns.
    void post(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        PostMessageW(hwnd, msg, wp, lp);
        pump();
    }

    testwin::Parent parent;
    Seen seen;
    shell::Window window;
    HWND hwnd = nullptr;
};

// The builder runs inside open_child on the calling thread, after the window exists, so it may
// already start timers on it.
TEST(Shell, OpensAVisibleChildAndRunsTheBuilderOnThisThreadDuringCreation) {
    testwin::Parent parent;
    Seen seen;
    DWORD builder_thread = 0;
    bool window_ready_in_builder = false;
    auto record = testwin::recording(seen);
    shell::Builder builder = [&](const shell::Window& w) {
        builder_thread = GetCurrentThreadId();
        window_ready_in_builder = IsWindow(hwnd_of(w)) && w.start_timer(16'000'000).is_ok();
        return record(w);
    };
    auto opened = shell::open_child(parent.hwnd, options(200, 100, 1.5), builder);
    ASSERT_TRUE(opened) << opened.error();
    shell::Window w = *opened;
    EXPECT_EQ(builder_thread, GetCurrentThreadId());
    EXPECT_TRUE(window_ready_in_builder);

    HWND hwnd = hwnd_of(w);
    EXPECT_EQ(GetParent(hwnd), parent.hwnd);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    RECT client;
    GetClientRect(hwnd, &client);
    // 200 by 100 logical pixels at a scale of 1.5 give a client area of 300 by 150.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 150);
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_STREQ(title, L"Morvex");
    EXPECT_EQ(w.scale_factor(), 1.5);
    EXPECT_EQ(w.geometry().physical_width, 300u);
    EXPECT_EQ(w.geometry().logical_width, 200.0);
    EXPECT_EQ(w.raw_handle().hinstance, GetModuleHandleW(nullptr));
    // The size it opened at is no resize.
    pump();
    // The opening size produces no resize report, even after the messages from creation are
    // pumped.
    EXPECT_TRUE(seen.resizes.empty());
    EXPECT_TRUE(w.close());
}

// With the system policy the scale is the screen's LOGPIXELSX over 96; at 144 dpi, for example, it
// is 1.5.
TEST(Shell, SystemScaleIsTheDisplaysDpiOver96) {
    testwin::Parent parent;
    Seen seen;
    shell::OpenOptions o = options();
    o.scale = shell::ScalePolicy::system_dpi();
    auto w = shell::open_child(parent.hwnd, o, testwin::recording(seen));
    ASSERT_TRUE(w) << w.error();
    HDC screen = GetDC(nullptr);
    const double dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    EXPECT_DOUBLE_EQ(w->scale_factor(), dpi / 96.0);
    EXPECT_TRUE(w->close());
}

// An Error from the builder comes back unchanged as the open's error; a Fault thrown from the
// builder propagates. Either way no window, drop target or window class is left behind.
TEST(Shell, AFailingBuilderFailsTheOpenAndLeavesNothing) {
    testwin::Parent parent;
    // Counts the thread's windows beforehand, so the check at the end shows the failed opens added
    // none.
    const int windows = testwin::thread_windows();
    auto failed = shell::open_child(parent.hwnd, options(), [](const shell::Window&) {
        return Result<std::unique_ptr<shell::WindowHandler>>(Error{"no editor for you"});
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no editor for you");

    // A fault in the builder reaches the caller, after the window is gone.
    EXPECT_THROW((void)shell::open_child(parent.hwnd, options(),
                                         [](const shell::Window&) -> Result<std::unique_ptr<shell::WindowHandler>> {
                                             fault("builder broke");
                                         }),
                 Fault);
    // Pumping first lets any destruction that is still queued finish before anything is counted.
    pump();
    EXPECT_EQ(testwin::thread_windows(), windows);
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
    EXPECT_FALSE(shell::diagnostics::class_registered());
}

TEST(Shell, MisuseFailsClearly) {
    testwin::Parent parent;
    Seen seen;
    struct Case {
        const char* name;
        void* parent;
        double w, h;
        const char* error;
    };
    const Case cases[] = {
        {"null parent", nullptr, 100, 100, "no parent window"},
        {"not a window", reinterpret_cast<void*>(uintptr_t(0x5A5A0)), 100, 100, "the parent handle is not a window"},
        {"zero size", parent.hwnd, 0, 100, "the window size must be positive and finite"},
        {"NaN size", parent.hwnd, 100, NAN, "the window size must be positive and finite"},
    };
    for (const Case& c : cases) {
        auto w = shell::open_child(c.parent, options(c.w, c.h), testwin::recording(seen));
        ASSERT_FALSE(w) << c.name;
        EXPECT_EQ(w.error(), c.error) << c.name;
    }

    shell::Window none;  // never opened: show before creation
    EXPECT_EQ(none.show().error(), "no window");
    EXPECT_EQ(none.request_redraw().error(), "no window");
    EXPECT_EQ(none.close().error(), "no window");
    EXPECT_EQ(none.raw_handle().hwnd, nullptr);

    auto w = shell::open_child(parent.hwnd, options(), testwin::recording(seen));
    ASSERT_TRUE(w);
    Status from_elsewhere;
    // The close runs on another thread and must be refused there; the window stays open for the
    // later checks.
    std::thread([&] { from_elsewhere = w->close(); }).join();
    EXPECT_EQ(from_elsewhere.error(), "the window belongs to another thread");
    EXPECT_EQ(w->stop_timer(99).error(), "no such timer");
    EXPECT_EQ(w->resize(-1, 10).error(), "the window size must be positive and finite");
    EXPECT_TRUE(w->close());
    EXPECT_EQ(w->close().error(), "the window is closed");  // destroy twice
    EXPECT_EQ(w->show().error(), "the window is closed");
    // seen.window is the copy the builder received; it shares its closed state with w.
    EXPECT_EQ(seen.window.set_cursor(CursorKind::Hand).error(), "the window is closed");
}

// A system repaint with an update region calls invalidate, pre_paint and paint in that order, and
// then leaves no update region.
TEST_F(ShellWindow, SystemRepaintCallsInvalidatePrePaintPaintThenValidates) {
    InvalidateRect(hwnd, nullptr, FALSE);
    post(WM_PAINT);
    EXPECT_THAT(seen.calls, ::testing::ElementsAre("invalidate", "pre_paint", "paint"));
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));

    // Without an update region there is nothing to repaint.
    seen.calls.clear();
    // A WM_PAINT without an update region reaches none of the handler's paint calls.
    post(WM_PAINT);
    EXPECT_TRUE(seen.calls.empty());
}

// Two requests give one paint, and a requested redraw calls only paint, without invalidate or
// pre_paint.
TEST_F(ShellWindow, RedrawRequestsCoalesceIntoOnePaintWithoutInvalidate) {
    ASSERT_TRUE(window.request_redraw());
    ASSERT_TRUE(window.request_redraw());
    ASSERT_TRUE(testwin::pump_until([&] { return seen.paints > 0; }));
    // Waiting on shows no second paint follows the first.
    testwin::pump_for(40ms);
    EXPECT_THAT(seen.calls, ::testing::ElementsAre("paint"));

    // Right after a paint the next one waits for the rest of the 15 ms, and comes.
    ASSERT_TRUE(window.request_redraw());
    ASSERT_TRUE(window.request_redraw());
    // Two requests made right after a paint are served by a single later paint.
    ASSERT_TRUE(testwin::pump_until([&] { return seen.paints == 2; }));
    ASSERT_TRUE(window.request_redraw());
    ASSERT_TRUE(testwin::pump_until([&] { return seen.paints == 3; }));
    testwin::pump_for(40ms);
    // Three requests in all gave three paints, and none follow.
    EXPECT_EQ(seen.paints, 3);

    // A system repaint serves a pending request.
    seen.calls.clear();
    ASSERT_TRUE(window.request_redraw());
    // UpdateWindow paints at once, and the pending request is served by that paint instead of
    // causing a second one.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    testwin::pump_for(40ms);
    EXPECT_THAT(seen.calls, ::testing::ElementsAre("invalidate", "pre_paint", "paint"));
}

TEST_F(ShellWindow, TimersTickOnFrameUntilStopped) {
    auto id = window.start_timer(16'000'000);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(shell::diagnostics::live_timers(), 1);
    // A posted WM_TIMER carrying the returned id gives one frame as soon as it is handled.
    post(WM_TIMER, *id);
    EXPECT_EQ(seen.frames, 1);
    // The running timer then keeps ticking on its own.
    ASSERT_TRUE(testwin::pump_until([&] { return seen.frames >= 3; }));

    post(WM_TIMER, *id + 100);  // not one of ours
    const int frames = seen.frames;
    // Stopping releases the timer, and no frame comes in the 60 ms after.
    EXPECT_TRUE(window.stop_timer(*id));
    EXPECT_EQ(shell::diagnostics::live_timers(), 0);
    testwin::pump_for(60ms);
    EXPECT_EQ(seen.frames, frames);
}

TEST_F(ShellWindow, ResizeReportsGeometryInLogicalAndPhysicalPixels) {
    // 300 by 200 logical pixels at 1.5 are 450 by 300 physical; the report comes before resize
    // returns.
    ASSERT_TRUE(window.resize(300, 200));
    ASSERT_EQ(seen.resizes.size(), 1u);
    const shell::WindowGeometry g = seen.resizes[0];
    EXPECT_EQ(g.physical_width, 450u);
    EXPECT_EQ(g.physical_height, 300u);
    EXPECT_DOUBLE_EQ(g.logical_width, 300);
    EXPECT_DOUBLE_EQ(g.logical_height, 200);
    EXPECT_EQ(g.scale, 1.5);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 450);

    // The host resizing the child is reported too; the same size again is not.
    SetWindowPos(hwnd, nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(hwnd, nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_EQ(seen.resizes.size(), 2u);
    EXPECT_DOUBLE_EQ(seen.resizes[1].logical_width, 400);
    EXPECT_EQ(window.geometry().physical_height, 300u);
}

// A scale of the host's, or the display's: one report per change, the scale alone too.
TEST_F(ShellWindow, AResizeUnderAnotherScaleIsReportedOnceEvenAtTheSamePhysicalSize) {
    constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED
    // 300 by 200 at 2.0 and 400 by 800/3 at 1.5 are both 600 by 400 physical, yet the second is
    // reported because its scale differs.
    ASSERT_TRUE(window.resize(300, 200, shell::ScalePolicy::fixed(2.0)));
    ASSERT_TRUE(window.resize(400, 800 / 3.0, shell::ScalePolicy::fixed(1.5)));
    ASSERT_EQ(seen.resizes.size(), 2u);
    EXPECT_EQ(seen.resizes[0].physical_width, 600u);
    EXPECT_EQ(seen.resizes[1].physical_width, 600u);
    EXPECT_EQ(seen.resizes[1].physical_height, 400u);
    EXPECT_EQ(seen.resizes[1].scale, 1.5);
    EXPECT_EQ(window.resize(300, 200, shell::ScalePolicy::fixed(0)).error(),
              "the scale factor must be positive and finite");

    // A fixed scale stays where the display goes; the system's follows it. The display's
    // scale is the one the last WM_DPICHANGED reported, whatever the system says meanwhile.
    SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(192, 192), 0);
    EXPECT_EQ(seen.resizes.size(), 2u);
    EXPECT_EQ(window.display_scale(), 2.0);
    seen.calls.clear();
    // Switching to the system policy takes the last reported display scale of 2.0, which gives one
    // resize call.
    ASSERT_TRUE(window.resize(300, 200, shell::ScalePolicy::system_dpi()));
    EXPECT_EQ(window.scale_factor(), 2.0);
    EXPECT_THAT(seen.calls, ::testing::ElementsAre("resize"));
    SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(192, 192), 0);
    EXPECT_THAT(seen.calls, ::testing::ElementsAre("resize")) << "the same DPI again changes nothing";
    EXPECT_EQ(window.geometry().physical_width, 600u);
    // At 144 dpi the scale becomes 1.5: the logical 300 is kept and becomes 450 physical, reported
    // as a resize and then as a display change.
    SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(144, 144), 0);
    EXPECT_THAT(seen.calls, ::testing::ElementsAre("resize", "resize", "display"));
    EXPECT_EQ(window.geometry().physical_width, 450u) << "the logical size kept at 150 %";
    EXPECT_EQ(window.geometry().scale, 1.5);
    ASSERT_TRUE(window.resize(400, 300, shell::ScalePolicy::system_dpi()));
    EXPECT_EQ(window.geometry().physical_width, 600u) << "later sizes at the reported 150 % too";
}

TEST_F(ShellWindow, PointerEventsArriveInPhysicalPixels) {
    // Coordinates arrive unscaled even at 1.5, and MK_SHIFT in the message's key state becomes
    // mods.shift.
    post(WM_MOUSEMOVE, MK_SHIFT, point(30, 45));
    auto moves = seen.all<shell::PointerMoved>();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 30);
    EXPECT_EQ(moves[0].y, 45);
    EXPECT_TRUE(moves[0].mods.shift);
    EXPECT_FALSE(moves[0].mods.control);
    // The first move into the window is also reported as an enter.
    EXPECT_EQ(seen.all<shell::PointerEntered>().size(), 1u);

    struct Press {
        UINT down, up;
        WPARAM wp;
        shell::MouseButton::Kind kind;
    };
    // Both X buttons share their messages; the high word of wParam names which one it is.
    const Press presses[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, shell::MouseButton::Left},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, shell::MouseButton::Right},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, shell::MouseButton::Middle},
        {WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), shell::MouseButton::Back},
        {WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), shell::MouseButton::Forward},
    };
    for (const Press& p : presses) {
        seen.events.clear();
        post(p.down, p.wp | MK_CONTROL, point(30, 45));
        // A press captures the mouse and takes keyboard focus, and the release gives the capture
        // back.
        EXPECT_EQ(GetCapture(), hwnd);
        EXPECT_EQ(GetFocus(), hwnd);
        // The release clears every button bit, as Windows reports it once the button is up.
        post(p.up, p.wp & ~WPARAM(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2), point(30, 45));
        EXPECT_EQ(GetCapture(), nullptr);
        auto pressed = seen.all<shell::ButtonPressed>();
        auto released = seen.all<shell::ButtonReleased>();
        ASSERT_EQ(pressed.size(), 1u) << p.kind;
        ASSERT_EQ(released.size(), 1u) << p.kind;
        EXPECT_EQ(pressed[0].button.kind, p.kind);
        EXPECT_TRUE(pressed[0].mods.control);
        EXPECT_EQ(released[0].button.kind, p.kind);
    }

    seen.events.clear();
    // Wheel steps are divided by 120: 240 gives 2 lines down, -60 gives -0.5, and a horizontal 120
    // gives dx 1 with no dy.
    post(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), point(0, 0));
    post(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, WORD(-60)), point(0, 0));
    post(WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), point(0, 0));
    auto wheels = seen.all<shell::WheelLines>();
    ASSERT_EQ(wheels.size(), 3u);
    EXPECT_EQ(wheels[0].dy, 2.0f);
    EXPECT_EQ(wheels[1].dy, -0.5f);
    EXPECT_TRUE(wheels[1].mods.shift);
    EXPECT_EQ(wheels[2].dx, 1.0f);
    EXPECT_EQ(wheels[2].dy, 0.0f);

    // Only a leave is checked here, however many are reported.
    post(WM_MOUSELEAVE);
    EXPECT_FALSE(seen.all<shell::PointerLeft>().empty());
}

TEST_F(ShellWindow, FocusChangesArriveAsEvents) {
    SetFocus(hwnd);
    SetFocus(parent.hwnd);
    pump();
    EXPECT_EQ(seen.all<shell::FocusGained>().size(), 1u);
    EXPECT_EQ(seen.all<shell::FocusLost>().size(), 1u);
}

// A key going down as a host's loop would deliver it.
LPARAM key_lparam(UINT vk, bool up) {
    // Repeat count 1 in the low bits and the key's scan code from bit 16 up; a key going up also
    // sets bits 30 and 31, the previous state and the transition.
    LPARAM lp = 1 | LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    if (up) lp |= LPARAM(3) << 30;
    return lp;
}

// Named keys keep their names with is_character false, while printable keys give their unshifted
// character, even with Control held, on both the down and the up event.
TEST_F(ShellWindow, KeysArriveWithTheirNamesOrCharacters) {
    struct Case {
        const char* name;
        UINT vk;
        bool ctrl;
        bool is_character;
        const char* text;
    };
    const Case cases[] = {
        {"enter", VK_RETURN, false, false, "Enter"},
        {"escape", VK_ESCAPE, false, false, "Escape"},
        {"backspace", VK_BACK, false, false, "Backspace"},
        {"arrow", VK_LEFT, false, false, "ArrowLeft"},
        {"page down", VK_NEXT, false, false, "PageDown"},
        {"function key", VK_F5, false, false, "F5"},
        {"shift", VK_SHIFT, false, false, "Shift"},
        {"insert", VK_INSERT, false, false, "Insert"},
        {"letter", 'A', false, true, "a"},
        {"digit", '7', false, true, "7"},
        {"space", VK_SPACE, false, true, " "},
        {"control letter", 'V', true, true, "v"},
    };
    for (const Case& c : cases) {
        BYTE state[256] = {};
        // Modifiers are read from the thread's keyboard state, so Control is set there, where a
        // real key press would have put it.
        if (c.ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
        SetKeyboardState(state);
        seen.events.clear();
        post(WM_KEYDOWN, c.vk, key_lparam(c.vk, false));
        post(WM_KEYUP, c.vk, key_lparam(c.vk, true));
        auto keys = seen.all<shell::Key>();
        // The pump translates, so a WM_CHAR follows each printable key; exactly two events mean
        // that character is not reported a second time.
        ASSERT_EQ(keys.size(), 2u) << c.name;
        EXPECT_TRUE(keys[0].is_down) << c.name;
        EXPECT_FALSE(keys[1].is_down) << c.name;
        for (const auto& k : keys) {
            EXPECT_EQ(k.text, c.text) << c.name;
            EXPECT_EQ(k.is_character, c.is_character) << c.name;
            EXPECT_EQ(k.mods.control, c.ctrl) << c.name;
        }
    }
}

TEST_F(ShellWindow, CharactersComeFromWmCharIncludingSurrogatePairs) {
    // 0xE9 comes out as two bytes of UTF-8, the surrogate pair as one four-byte character, and a
    // low surrogate alone as U+FFFD.
    post(WM_CHAR, 0xE9);
    post(WM_CHAR, 0xD83D);
    post(WM_CHAR, 0xDE00);
    post(WM_CHAR, 0xDC00);  // a low surrogate alone
    post(WM_CHAR, '\r');    // Enter went as a key name already
    auto keys = seen.all<shell::Key>();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].text, "\xC3\xA9");
    EXPECT_EQ(keys[1].text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(keys[2].text, "\xEF\xBF\xBD");
    for (const auto& k : keys) EXPECT_TRUE(k.is_character && k.is_down);
}

TEST_F(ShellWindow, AHostThatDoesNotTranslateStillGetsCharacters) {
    PostMessageW(hwnd, WM_KEYDOWN, 'Q', key_lparam('Q', false));
    // The pump skips TranslateMessage, so no WM_CHAR follows; the window still finds the character
    // from the WM_KEYDOWN alone.
    pump(/*translate=*/false);
    auto keys = seen.all<shell::Key>();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].text, "q");
    EXPECT_TRUE(keys[0].is_character);
}

// Keys stay with the child whatever the handler answers; parent.keys would record any key the
// parent received.
TEST_F(ShellWindow, IgnoredKeysReachNeitherTheParentNorTheHost) {
    seen.answer = [](const shell::Event& e) {
        return std::holds_alternative<shell::Key>(e) ? shell::EventStatus::Ignored : shell::EventStatus::Captured;
    };
    post(WM_KEYDOWN, VK_SPACE, key_lparam(VK_SPACE, false));
    post(WM_KEYUP, VK_SPACE, key_lparam(VK_SPACE, true));
    post(WM_KEYDOWN, VK_F5, key_lparam(VK_F5, false));
    EXPECT_EQ(seen.all<shell::Key>().size(), 3u);
    EXPECT_TRUE(parent.keys.empty());
    // Captured keys stay too.
    seen.answer = nullptr;
    post(WM_KEYDOWN, VK_F6, key_lparam(VK_F6, false));
    EXPECT_TRUE(parent.keys.empty());
    // DLGC_WANTALLKEYS keeps a dialog-style host from taking keys such as Tab or Enter for its own
    // navigation.
    EXPECT_EQ(SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
}

TEST_F(ShellWindow, EveryCursorKindShowsItsSystemCursor) {
    struct Case {
        CursorKind kind;
        const wchar_t* id;
    };
    // GrabbingHand has no system grab cursor and shows the four-way move cursor.
    const Case cases[] = {{CursorKind::Hand, IDC_HAND},       {CursorKind::GrabbingHand, IDC_SIZEALL},
                          {CursorKind::UpDown, IDC_SIZENS},   {CursorKind::LeftRight, IDC_SIZEWE},
                          {CursorKind::TextBeam, IDC_IBEAM},  {CursorKind::Arrow, IDC_ARROW}};
    for (const Case& c : cases) {
        ASSERT_TRUE(window.set_cursor(c.kind));
        // The message is answered TRUE for the client area after the chosen cursor has been set.
        EXPECT_EQ(SendMessageW(hwnd, WM_SETCURSOR, WPARAM(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.id)) << int(c.kind);
    }
}

TEST_F(ShellWindow, CloseTearsDownAndDropsTheHandler) {
    // A running timer and a pending redraw are both released by close.
    ASSERT_TRUE(window.start_timer(16'000'000));
    ASSERT_TRUE(window.request_redraw());
    EXPECT_EQ(shell::diagnostics::live_windows(), 1);
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 1);
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(seen.dropped);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(seen.window.is_open());  // every copy sees it
    EXPECT_EQ(seen.all<shell::Closing>().size(), 1u);
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(shell::diagnostics::live_timers(), 0);
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
    EXPECT_FALSE(shell::diagnostics::class_registered());
    const int paints = seen.paints;
    // The redraw requested before close never paints.
    testwin::pump_for(40ms);
    EXPECT_EQ(seen.paints, paints);
}

TEST_F(ShellWindow, TheHostDestroyingItsWindowTakesTheChildAlong) {
    // Windows destroys a child along with its parent, and the shell treats that as a close and
    // drops the handler.
    DestroyWindow(parent.hwnd);
    EXPECT_TRUE(seen.dropped);
    EXPECT_FALSE(window.is_open());
    EXPECT_EQ(window.close().error(), "the window is closed");
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
}

TEST_F(ShellWindow, AHandlerMayCloseItsWindowFromInsideACall) {
    bool inside = false;
    bool dropped_inside = false;
    seen.answer = [&](const shell::Event& e) {
        if (std::holds_alternative<shell::ButtonPressed>(e)) {
            inside = true;
            EXPECT_TRUE(seen.window.close());
            // Already noted in the earlier drop test: the handler is dropped only after its call
            // has returned, and then the window is gone.
            dropped_inside = seen.dropped;  // not while its call runs
        }
        return shell::EventStatus::Captured;
    };
    post(WM_LBUTTONDOWN, MK_LBUTTON, point(5, 5));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(dropped_inside);
    EXPECT_TRUE(seen.dropped);
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
