// The presenter on a real shell window: the pixels read back from the window equal the
// frame (composited over black), damage-only presents touch only their rectangles, and
// opening and closing a presenting window 200 times leaves no window, GDI object,
// timer or drop target behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/present.h"
#include "host/present/soft.h"
#include "tests/platform/win32/test_window.h"

namespace {

using namespace std::chrono_literals;

// What the frame looks like on screen: premultiplied colour over black.
uint32_t shown(const canvas::Pixmap& frame, uint32_t x, uint32_t y) {
    // The alpha byte is dropped. Premultiplied channels composited over black stay as they are, so
    // the on-screen value is just the first three bytes packed with the first in bits 16 to 23.
    // For example, bytes {0x12, 0x34, 0x56, a} give 0x123456.
    const uint8_t* p = frame.pixel(x, y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

void paint_pattern(canvas::Pixmap& frame, uint8_t salt) {
    for (uint32_t y = 0; y < frame.height(); ++y)
        for (uint32_t x = 0; x < frame.width(); ++x) {
            uint8_t* p = frame.pixel(x, y);
            // The low byte of (x * 7 + y) always keeps bit 7 after the cast, so alpha is at least
            // 128. For example, x = 1 and y = 2 give 9 | 0x80 = 137.
            const uint8_t a = uint8_t((x * 7 + y) | 0x80);
            // Premultiplied: no channel above alpha.
            p[0] = uint8_t((x + salt) % (a + 1u));
            p[1] = uint8_t((y * 3 + salt) % (a + 1u));
            p[2] = uint8_t((x ^ y) % (a + 1u));
            p[3] = a;
        }
}

// Each test gets a 300 by 200 child of a test parent window, and what the window receives is
// recorded into seen.
class PresentWindow : public ::testing::Test {
protected:
    static constexpr int kW = 300, kH = 200;
    void SetUp() override {
        shell::OpenOptions o;
        o.width = kW;
        o.height = kH;
        // Scale 1 makes the physical size equal kW by kH, so read_window's pixels line up one to
        // one with the frame's.
        o.scale = shell::ScalePolicy::fixed(1);
        auto w = shell::open_child(parent.hwnd, o, testwin::recording(seen));
        ASSERT_TRUE(w) << w.error();
        window = *w;
        hwnd = testwin::hwnd_of(window);
        // Handles the messages from creation before a test starts presenting.
        testwin::pump();
    }
    void TearDown() override {
        // One test closes the window itself, so only a window still open is closed here.
        if (window.is_open()) {
            EXPECT_TRUE(window.close());
        }
    }
    testwin::Parent parent;
    testwin::Seen seen;
    shell::Window window;
    HWND hwnd = nullptr;
};

TEST_F(PresentWindow, TheWindowShowsTheFrameAndDamageOnlyPresentsTouchOnlyTheirRectangles) {
    auto surface = present::create_surface(window.raw_handle());
    ASSERT_TRUE(surface) << surface.error();
    ASSERT_TRUE(present::resize_surface(*surface, kW, kH));
    auto frame = *canvas::Pixmap::create(kW, kH);
    paint_pattern(frame, 0);
    // Marks the whole client area dirty first, so the GetUpdateRect check after the present shows
    // that presenting validated it.
    InvalidateRect(hwnd, nullptr, FALSE);
    // An empty damage list presents the whole frame; this call is expected to yield true, while
    // the damage-only present below yields false.
    auto whole = present::present(*surface, frame.as_ref(), {}, false, false);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_TRUE(*whole);
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));  // validated

    auto pixels = testwin::read_window(hwnd, kW, kH);
    int wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) wrong += pixels[y * kW + x] != shown(frame, x, y);
    EXPECT_EQ(wrong, 0);

    // New content everywhere, but only two rectangles are damaged.
    const auto before = frame;
    paint_pattern(frame, 91);
    // Rectangles read as x, y, width, height, as the containment test below uses them. The second
    // covers x 250 to 299 and y 150 to 199, ending exactly at the window's edges.
    const DeviceRect damage[] = {{10, 20, 30, 40}, {250, 150, 50, 50}};
    auto part = present::present(*surface, frame.as_ref(), damage, false, false);
    ASSERT_TRUE(part) << part.error();
    EXPECT_FALSE(*part);
    pixels = testwin::read_window(hwnd, kW, kH);
    wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            bool damaged = false;
            for (const auto& d : damage)
                damaged |= int(x) >= d.x && int(x) < d.x + d.w && int(y) >= d.y && int(y) < d.y + d.h;
            wrong += pixels[y * kW + x] != shown(damaged ? frame : before, x, y);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PresentWindow, SurfacesNeedALiveWindow) {
    // An empty handle is refused before any window is involved.
    EXPECT_FALSE(present::create_surface({}));
    auto surface = present::create_surface(window.raw_handle());
    ASSERT_TRUE(surface);
    ASSERT_TRUE(window.close());
    // The HWND of the closed window is refused even though a surface made from it still exists.
    EXPECT_FALSE(present::create_surface({hwnd, nullptr}));
    // A surface outliving its window fails its copies instead of crashing.
    ASSERT_TRUE(present::resize_surface(*surface, 4, 4));
    auto frame = *canvas::Pixmap::create(4, 4);
    // Unlike the other presents, this one passes true as its fourth argument; with the window
    // gone, the present is expected to fail.
    EXPECT_FALSE(present::present(*surface, frame.as_ref(), {}, true, false));
}

// The editor window's shape: a surface, a 16 ms timer, a frame presented on paint.
class PresentingHandler final : public shell::WindowHandler {
public:
    // Builds the handler in order: a surface sized to the window's physical geometry, a timer of
    // 16,000,000 (the 16 ms tick), and the surface's bitmap and memory DC handles copied out for
    // the leak test. It then runs one paint. Any failing step returns its error.
    static Result<std::unique_ptr<shell::WindowHandler>> build(const shell::Window& w, void** bitmap, void** dc) {
        auto surface = present::create_surface(w.raw_handle());
        if (!surface) return Error{surface.error()};
        const auto g = w.geometry();
        if (auto s = present::resize_surface(*surface, g.physical_width, g.physical_height); !s) return Error{s.error()};
        auto timer = w.start_timer(16'000'000);
        if (!timer) return Error{timer.error()};
        *bitmap = present::soft::bitmap_handle(surface->device());
        *dc = present::soft::dc_handle(surface->device());
        auto h = std::unique_ptr<PresentingHandler>(new PresentingHandler(w, std::move(*surface)));
        // Painting once inside build makes a failing first present fail the open instead of
        // surfacing later.
        if (auto s = h->on_paint(); !s) return Error{s.error()};
        return std::unique_ptr<shell::WindowHandler>(std::move(h));
    }
    Status on_paint() override {
        auto r = present::present(surface_, frame_.as_ref(), {}, false, false);
        return r ? Status{} : Status{Error{r.error()}};
    }
    void invalidate() override {}
    void on_resize(const shell::WindowGeometry&) override {}
    shell::EventStatus on_event(const shell::Event&) override { return shell::EventStatus::Captured; }
    // Each timer tick asks for a redraw, which comes back as on_paint and presents again.
    void on_frame() override { (void)window_.request_redraw(); }

private:
    PresentingHandler(const shell::Window& w, present::Surface s)
        : window_(w), surface_(std::move(s)), frame_(*canvas::Pixmap::create(surface_.width(), surface_.height())) {}
    shell::Window window_;
    present::Surface surface_;
    canvas::Pixmap frame_;
};

TEST(PresentLeaks, OpeningAndClosingTwoHundredTimesLeavesNothingBehind) {
    testwin::Parent parent;
    shell::OpenOptions o;
    o.title = "Morvex";
    o.width = 972;
    o.height = 700;
    o.scale = shell::ScalePolicy::fixed(1);
    void* bitmap = nullptr;
    void* dc = nullptr;
    // The builder writes through references, so after each open, bitmap and dc hold that round's
    // handles.
    const shell::Builder builder = [&](const shell::Window& w) { return PresentingHandler::build(w, &bitmap, &dc); };

    // One round first, so the system's own lazily made objects exist before counting.
    ASSERT_TRUE(shell::open_child(parent.hwnd, o, builder)->close());
    testwin::pump();
    const int windows = testwin::thread_windows();
    const int gdi = testwin::gdi_objects();

    for (int i = 0; i < 200; ++i) {
        auto w = shell::open_child(parent.hwnd, o, builder);
        ASSERT_TRUE(w) << w.error();
        // GetObjectType returns 0 for a handle that is no live GDI object, so nonzero means this
        // round's bitmap exists.
        ASSERT_NE(GetObjectType(static_cast<HGDIOBJ>(bitmap)), 0u);
        // Rounds 0, 50, 100 and 150 pump for 20 ms, long enough for the 16 ms timer to tick and
        // the redraw to paint.
        if (i % 50 == 0) {
            ASSERT_TRUE(w->request_redraw());
            testwin::pump_for(20ms);  // timer ticks and paints in between
        }
        ASSERT_TRUE(w->close());
        // Closing the window must have destroyed the surface's bitmap and DC along with it.
        EXPECT_EQ(GetObjectType(static_cast<HGDIOBJ>(bitmap)), 0u) << "bitmap of round " << i;
        EXPECT_EQ(GetObjectType(static_cast<HGDIOBJ>(dc)), 0u) << "memory DC of round " << i;
    }
    testwin::pump();
    // Counts are compared with the values taken after the warm-up round, not from before it.
    EXPECT_EQ(testwin::thread_windows(), windows);
    EXPECT_EQ(testwin::gdi_objects(), gdi);
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(shell::diagnostics::live_timers(), 0);
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
    EXPECT_FALSE(shell::diagnostics::class_registered());
}

}  // namespace
