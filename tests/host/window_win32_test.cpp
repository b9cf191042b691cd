// The editor window on a real Win32 child window under Wine: what the window shows,
// read back with BitBlt, equals the offscreen render of the same state, before and
// after a knob drag made of real mouse messages; files dropped through the window's
// OLE drop target reach the control under them; keys in host-keyboard mode go to the
// host's window; the services are installed; opening and closing leaves no window,
// timer or GDI object behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <vector>

#include "host/window.h"
#include "platform/canvas/png.h"
#include "product/editor.h"
#include "product/params.h"
#include "tests/host/editor_support.h"
#include "tests/platform/win32/test_drop.h"
#include "tests/platform/win32/test_window.h"
#include "tests/ui/recording_host.h"
#include "tools/render/offscreen.h"

namespace {

using namespace std::chrono_literals;

using namespace editor_test;

// A mouse message as a mouse makes it: the cursor goes there too, so the moves the
// system makes up (capture changes, windows appearing) land on the same point.
// Through the system's input, so every move (those the system makes up included)
// carries the buttons held, as a user's does. msg: WM_MOUSEMOVE, WM_LBUTTONDOWN or
// WM_LBUTTONUP at a client point.
void mouse(HWND hwnd, UINT msg, WPARAM, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    const int sw = std::max(1, GetSystemMetrics(SM_CXSCREEN)), sh = std::max(1, GetSystemMetrics(SM_CYSCREEN));
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = LONG((int64_t(p.x) * 65536 + sw - 1) / sw);
    in.mi.dy = LONG((int64_t(p.y) * 65536 + sh - 1) / sh);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    if (msg == WM_LBUTTONDOWN) in.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    if (msg == WM_LBUTTONUP) in.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
    testwin::pump();
}

// The client area as an opaque RGBA pixmap.
canvas::Pixmap read_window(HWND hwnd, uint32_t w, uint32_t h) {
    const std::vector<uint32_t> words = testwin::read_window(hwnd, int(w), int(h));
    auto out = *canvas::Pixmap::create(w, h);
    for (size_t i = 0; i < words.size(); ++i) {
        uint8_t* p = out.data().data() + i * 4;
        p[0] = uint8_t(words[i] >> 16);
        p[1] = uint8_t(words[i] >> 8);
        p[2] = uint8_t(words[i]);
        p[3] = 255;
    }
    return out;
}

// Pixels whose colour differs by more than `tolerance` in any channel (the frame is
// premultiplied, so what shows is its colour over black).
int differing(const canvas::Pixmap& shown, const canvas::Pixmap& frame, int tolerance) {
    if (shown.width() != frame.width() || shown.height() != frame.height()) return -1;
    int n = 0;
    for (uint32_t y = 0; y < shown.height(); ++y)
        for (uint32_t x = 0; x < shown.width(); ++x) {
            const uint8_t* a = shown.pixel(x, y);
            const uint8_t* b = frame.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a[c]) - int(b[c])) > tolerance) {
                    ++n;
                    break;
                }
        }
    return n;
}

class WindowOnWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        state = Shared<EditorState>::make(morvex::build_editor_state(std::make_unique<RecordingHost>(record)));
    }
    void TearDown() override {
        if (window) window->close();
        testwin::pump();
    }
    void open() {
        WindowOptions o;
        o.title = "Morvex";
        o.base_width = 972;
        o.base_height = 700;
        auto w = EditorWindow::open({ParentWindow::System::Win32, parent.hwnd}, o, state,
                                    std::make_unique<ImageFaceplate>(morvex::editor_layout().faceplate));
        ASSERT_TRUE(w) << w.error();
        window.emplace(std::move(*w));
        hwnd = static_cast<HWND>(window->raw_handle().hwnd);
        testwin::pump();
    }
    // Until the window presented what the editor drew (a redraw is at most 15 ms away).
    void settle() {
        EXPECT_TRUE(testwin::pump_until([&] {
            auto ws = window->state().upgrade().borrow();
            return ws->present_state == WindowState::DamageOnly && ws->editor->compositor().damage().empty();
        }));
        testwin::pump_for(40ms);
    }
    void save(const canvas::Pixmap& p, const char* name) {
        const auto path = std::filesystem::current_path() / name;
        EXPECT_TRUE(canvas::write_png(path.string(), p.as_ref()));
    }

    testwin::Parent parent;
    HostRecord record;
    Shared<EditorState> state;
    std::optional<EditorWindow> window;
    HWND hwnd = nullptr;
};

TEST_F(WindowOnWin32, TheWindowShowsTheOffscreenRenderBeforeAndAfterADrag) {
    open();
    settle();
    auto shown = read_window(hwnd, 972, 700);
    auto expected = offscreen::render(1.0f, {});
    ASSERT_TRUE(expected) << expected.error();
    EXPECT_EQ(differing(shown, *expected, 2), 0);

    // A knob drag of real mouse messages, then the pointer leaves the controls.
    const int x = int(centre_x(kMidLevelKnob)), y = int(centre_y(kMidLevelKnob));
    mouse(hwnd, WM_MOUSEMOVE, 0, x, y);
    mouse(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    for (int step = 1; step <= 8; ++step) {
        mouse(hwnd, WM_MOUSEMOVE, MK_LBUTTON, x, y - 5 * step);
        testwin::pump();
    }
    mouse(hwnd, WM_LBUTTONUP, 0, x, y - 40);
    mouse(hwnd, WM_MOUSEMOVE, 0, 3, 3);
    settle();
    const float level = state.borrow()->model.value(kMidLevel);
    EXPECT_GT(level, 3.0f);
    shown = read_window(hwnd, 972, 700);
    save(shown, "editor-window-after-drag.png");
    const offscreen::Setting settings[] = {{kMidLevel, level}};
    expected = offscreen::render(1.0f, settings);
    ASSERT_TRUE(expected);
    EXPECT_EQ(differing(shown, *expected, 2), 0);
    EXPECT_GT(differing(shown, *offscreen::render(1.0f, {}), 2), 100) << "the knob moved on screen";
}

// A window the system asks to repaint (it was covered: its pixels are gone) while a
// redraw of some damage is due: the redraw must not validate the repaint away.
TEST_F(WindowOnWin32, ARedrawWhileARepaintIsPendingStillRestoresEverything) {
    open();
    settle();
    HDC dc = GetDC(hwnd);
    RECT all{0, 0, 972, 700};
    FillRect(dc, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(hwnd, dc);
    InvalidateRect(hwnd, nullptr, FALSE);
    window->set_badge_text("v0.3.1 abc1234 12:34");  // damage, and a redraw request
    settle();
    auto shown = read_window(hwnd, 972, 700);
    auto expected = offscreen::render(1.0f, {});
    ASSERT_TRUE(expected);
    const DeviceRect badge = Compositor::badge_device_rect(20, 700, 1.0f);
    int wrong = 0, badge_lit = 0;
    for (uint32_t y = 0; y < 700; ++y)
        for (uint32_t x = 0; x < 972; ++x) {
            const uint8_t* a = shown.pixel(x, y);
            const uint8_t* b = expected->pixel(x, y);
            const bool in_badge = int(x) >= badge.x && int(x) < badge.right() && int(y) >= badge.y && int(y) < badge.bottom();
            const bool same = std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
            if (in_badge) badge_lit += !same;
            else wrong += !same;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(badge_lit, 20) << "the badge is drawn";
}

TEST_F(WindowOnWin32, FilesDroppedThroughTheDropTargetReachTheControlUnderThem) {
    std::vector<std::vector<std::string>> drops;
    {
        auto s = state.borrow_mut();
        s->bindings[kMidLevelKnob] = std::make_unique<DropRecorder>(std::move(s->bindings[kMidLevelKnob]), drops);
    }
    open();
    auto* target = static_cast<IDropTarget*>(window->shell_window().drop_target());
    ASSERT_NE(target, nullptr);
    // Not a preset file: those the editor applies itself, before any control sees them.
    testwin::FileData data(std::vector<std::wstring>{L"C:\\presets\\Bass \u00e9.wav"});
    const auto effects =
        testwin::drag_and_drop(target, hwnd, {int(centre_x(kMidLevelKnob)), int(centre_y(kMidLevelKnob))}, &data);
    EXPECT_EQ(effects.enter, DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(effects.over, DWORD(DROPEFFECT_COPY));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], std::vector<std::string>{"C:\\presets\\Bass \xC3\xA9.wav"});
}

// Host-keyboard mode with no overlay open: every key is answered ignored and dropped.
TEST_F(WindowOnWin32, KeysNeverReachTheHostsWindow) {
    open();
    SetFocus(hwnd);
    SendMessageW(hwnd, WM_KEYDOWN, VK_F5, 0);
    SendMessageW(hwnd, WM_KEYUP, VK_F5, 0);
    SendMessageW(hwnd, WM_KEYDOWN, VK_LEFT, 0);
    testwin::pump();
    EXPECT_TRUE(parent.keys.empty());
}

TEST_F(WindowOnWin32, TheServicesAreInstalled) {
    open();
    auto s = state.borrow();
    EXPECT_TRUE(bool(s->preset_io));
    EXPECT_TRUE(bool(s->clipboard));
    EXPECT_TRUE(bool(s->prompt_opener));
}

TEST_F(WindowOnWin32, OpeningAndClosingLeavesNothingBehind) {
    open();
    window->close();
    window.reset();
    testwin::pump();
    const int windows = testwin::thread_windows(), gdi = testwin::gdi_objects();
    for (int i = 0; i < 20; ++i) {
        open();
        window->close();
        window.reset();
        testwin::pump();
    }
    EXPECT_EQ(testwin::thread_windows(), windows);
    EXPECT_EQ(testwin::gdi_objects(), gdi);
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(shell::diagnostics::live_timers(), 0);
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
    EXPECT_EQ(state.use_count(), 1);
}

}  // namespace
