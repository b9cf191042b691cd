// What the editor tests of "clap.gui" and of the VST 3 view share: the host's window
// to open the editor in (a top-level window under Wine, hidden unless the test looks at
// the pixels; a token natively), pointer input sent to the editor's window in its
// physical pixels, as the system delivers it, the display the test runs at, and what
// the window shows of the faceplate's bottom-right corner.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clap/clap.h"
#include "platform/win32/shell.h"
#include "tools/render/offscreen.h"

#if defined(_WIN32)
#include <windows.h>

#include "tests/platform/win32/test_window.h"
#else
#include "host/present/headless.h"
#include "platform/win32/headless.h"
#endif

namespace testhost {

// A run that stands for a DPI-aware host (MORVEX_TEST_DPI_AWARE=1) says so before any
// window opens.
inline const bool dpi_aware = [] {
    const char* v = std::getenv("MORVEX_TEST_DPI_AWARE");
    const bool aware = v && v[0] == '1';
#if defined(_WIN32)
    if (aware) SetProcessDPIAware();
#endif
    return aware;
}();

// The display's DPI for the case about to run: natively the headless shell takes it;
// under Wine it is the prefix's, and a case for another DPI is left to that run (false).
// Why a case for another DPI is skipped here: under Wine one prefix has one display DPI,
// so each DPI's cases run in a prefix of their own (morvex_gtest_at_dpis).
inline std::string runs_at_another_dpi(int dpi) {
    return "the display runs at " + std::to_string(std::lround(shell::system_dpi_scale() * 96)) +
           " DPI; this case runs in this program's run at " + std::to_string(dpi) + " DPI";
}

inline bool at_display_dpi(int dpi) {
#if defined(_WIN32)
    return std::lround(shell::system_dpi_scale() * 96) == dpi;
#else
    shell::headless::set_system_scale(dpi / 96.0);
    return true;
#endif
}

class HostWindow {
public:
    // shown: visible and as large as the largest editor, so its pixels can be read back.
    explicit HostWindow(bool shown = false) {
#if defined(_WIN32)
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"MorvexEditorTestHost";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        // A popup: Wine keeps framed windows within its 1024 x 768 screen.
        handle = CreateWindowExW(0, L"MorvexEditorTestHost", L"host",
                                 shown ? WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN : WS_OVERLAPPEDWINDOW, 0, 0, 2000,
                                 1500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
#else
        (void)shown;
        handle = &token_;
#endif
    }
    ~HostWindow() {
#if defined(_WIN32)
        if (IsWindow(static_cast<HWND>(handle))) DestroyWindow(static_cast<HWND>(handle));
#endif
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    clap_window win32() const {
        clap_window w{};
        w.api = CLAP_WINDOW_API_WIN32;
        w.win32 = handle;
        return w;
    }
    void* handle = nullptr;

private:
    [[maybe_unused]] char token_ = 0;
};

enum class Pointer { Move, Press, Drag, Release };

inline void pointer(const shell::Window& w, Pointer what, int x, int y) {
#if defined(_WIN32)
    HWND hwnd = static_cast<HWND>(w.raw_handle().hwnd);
    const LPARAM at = MAKELPARAM(x, y);
    switch (what) {
        case Pointer::Move: SendMessageW(hwnd, WM_MOUSEMOVE, 0, at); break;
        case Pointer::Press: SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at); break;
        case Pointer::Drag: SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at); break;
        case Pointer::Release: SendMessageW(hwnd, WM_LBUTTONUP, 0, at); break;
    }
#else
    switch (what) {
        case Pointer::Move:
        case Pointer::Drag: shell::headless::send(w, shell::PointerMoved{double(x), double(y), {}}); break;
        case Pointer::Press: shell::headless::send(w, shell::ButtonPressed{}); break;
        case Pointer::Release: shell::headless::send(w, shell::ButtonReleased{}); break;
    }
#endif
}

// The client size of the editor's window in physical pixels.
inline std::pair<uint32_t, uint32_t> client_size(const shell::Window& w) {
#if defined(_WIN32)
    RECT r{};
    GetClientRect(static_cast<HWND>(w.raw_handle().hwnd), &r);
    return {uint32_t(r.right), uint32_t(r.bottom)};
#else
    const auto g = w.geometry();
    return {g.physical_width, g.physical_height};
#endif
}

// What the editor's window shows in a rectangle of its client area (physical pixels),
// 0x00RRGGBB, rows top to bottom. Under Wine, whose windows draw only within the
// screen's size (1024 x 768) from their parent's corner, the editor's window moves
// inside the host's (a shown one) so that the rectangle lies there, and repaints it.
inline std::vector<uint32_t> shown_pixels(const HostWindow& host, const shell::Window& w, int x, int y, int width,
                                          int height) {
#if defined(_WIN32)
    (void)host;
    HWND hwnd = static_cast<HWND>(w.raw_handle().hwnd);
    SetWindowPos(hwnd, nullptr, -x, -y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE);
    testwin::pump_for(std::chrono::milliseconds(100));
    HDC dc = GetDC(hwnd);
    HDC copy = CreateCompatibleDC(dc);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, width, height, dc, x, y, SRCCOPY);
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> out(words, words + size_t(width) * size_t(height));
    SelectObject(copy, old);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(hwnd, dc);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (auto& p : out) p &= 0x00FFFFFF;
    return out;
#else
    (void)host;
    (void)shell::headless::paint_requested(w);  // the redraw falls due, as it would within 15 ms
    std::vector<uint32_t> out;
    const auto* screen = present::headless::screen(w.raw_handle().hwnd);
    if (!screen) return out;
    for (int row = y; row < y + height; ++row)
        for (int col = x; col < x + width; ++col)
            out.push_back(uint32_t(col) < screen->width && uint32_t(row) < screen->height
                              ? screen->pixels[size_t(row) * screen->width + size_t(col)]
                              : 0xFF000000u);  // no pixel: never matches
    return out;
#endif
}

// The pixels of the global Mix knob, in the faceplate's bottom-right corner, that the
// window shows otherwise than the offscreen render at the device scale (by more than 2
// in a channel); the whole knob when the window does not reach it.
inline int corner_misses(const HostWindow& host, const shell::Window& w, double device_scale) {
    static std::map<double, std::unique_ptr<canvas::Pixmap>> renders;
    auto& render = renders[device_scale];
    if (!render) render = std::make_unique<canvas::Pixmap>(std::move(*offscreen::render(float(device_scale), {})));
    const int x0 = int(std::floor(812 * device_scale)), y0 = int(std::floor(612 * device_scale));
    const int x1 = int(std::ceil(876 * device_scale)), y1 = int(std::ceil(676 * device_scale));
    const std::vector<uint32_t> shown = shown_pixels(host, w, x0, y0, x1 - x0, y1 - y0);
    int misses = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t i = size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0);
            const uint8_t* want = render->pixel(uint32_t(x), uint32_t(y));
            const uint32_t got = i < shown.size() ? shown[i] : 0xFF000000u;
            const int channels[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
            bool same = got <= 0x00FFFFFFu;
            for (int c = 0; c < 3; ++c) same &= std::abs(channels[c] - int(want[c])) <= 2;
            misses += !same;
        }
    return misses;
}

}  // namespace testhost
