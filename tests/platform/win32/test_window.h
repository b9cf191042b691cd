// What the Win32 tests share: a host-like top-level parent window that records the
// key messages passed on to it, a message pump like a host's, a shell handler that
// records every call, the process's window and GDI object counts, and a window's
// pixels read back.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/shell.h"

namespace testwin {

// A host's message loop: translate, then dispatch.
inline void pump(bool translate = true) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (translate) TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

inline void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    do {
        pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    } while (std::chrono::steady_clock::now() < end);
    pump();
}

// Pumps until `done` holds or the time is up; whether it held.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
    return true;
}

// The host's window: top-level, visible, 1200 x 900.
class Parent {
public:
    Parent() {
        static const wchar_t* kClass = L"MorvexTestHostWindow";
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = kClass;
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, kClass, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 40, 30,
                               1200, 900, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        pump();
    }
    ~Parent() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        pump();
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;

    HWND hwnd = nullptr;
    // Key messages that reached the host's window procedure: (message, virtual key).
    std::vector<std::pair<UINT, WPARAM>> keys;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        auto* self = reinterpret_cast<Parent*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP)) {
            self->keys.emplace_back(msg, wp);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
};

// What a handler saw; lives in the test, so it outlasts the handler.
struct Seen {
    std::vector<std::string> calls;  // "invalidate", "pre_paint", "paint", "resize", "display", "frame", "event"
    std::vector<shell::Event> events;
    std::vector<shell::WindowGeometry> resizes;
    int paints = 0;
    int frames = 0;
    bool dropped = false;  // the handler is gone
    std::function<shell::EventStatus(const shell::Event&)> answer;  // default: captured, drags accepted
    std::function<void()> on_paint;                                 // extra work in a paint
    shell::Window window;                                           // as the builder got it

    template <class T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }
};

class Recorder final : public shell::WindowHandler {
public:
    explicit Recorder(Seen& seen) : seen_(seen) {}
    ~Recorder() override { seen_.dropped = true; }

    Status on_paint() override {
        seen_.calls.push_back("paint");
        ++seen_.paints;
        if (seen_.on_paint) seen_.on_paint();
        return {};
    }
    void invalidate() override { seen_.calls.push_back("invalidate"); }
    void pre_paint() override { seen_.calls.push_back("pre_paint"); }
    void on_resize(const shell::WindowGeometry& g) override {
        seen_.calls.push_back("resize");
        seen_.resizes.push_back(g);
    }
    void on_display_change(const shell::WindowGeometry&) override { seen_.calls.push_back("display"); }
    shell::EventStatus on_event(const shell::Event& e) override {
        seen_.calls.push_back("event");
        seen_.events.push_back(e);
        if (seen_.answer) return seen_.answer(e);
        if (std::holds_alternative<shell::DragEntered>(e) || std::holds_alternative<shell::DragMoved>(e))
            return shell::EventStatus::AcceptDropCopy;
        return shell::EventStatus::Captured;
    }
    void on_frame() override {
        seen_.calls.push_back("frame");
        ++seen_.frames;
    }

private:
    Seen& seen_;
};

inline shell::Builder recording(Seen& seen) {
    return [&seen](const shell::Window& w) -> Result<std::unique_ptr<shell::WindowHandler>> {
        seen.window = w;
        return std::unique_ptr<shell::WindowHandler>(new Recorder(seen));
    };
}

inline HWND hwnd_of(const shell::Window& w) { return static_cast<HWND>(w.raw_handle().hwnd); }

// Every window of this thread, children included.
inline int thread_windows() {
    int n = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM p) -> BOOL {
            auto& count = *reinterpret_cast<int*>(p);
            ++count;
            EnumChildWindows(
                top, [](HWND, LPARAM q) -> BOOL { return ++*reinterpret_cast<int*>(q), TRUE; }, p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    return n;
}

// The process's GDI objects. Wine's GetGuiResources answers 0, and its GDI calls
// accept a handle's low word alone: count the live ones there.
inline int gdi_objects() {
    if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return int(n);
    int n = 0;
    for (uintptr_t h = 1; h < 0x10000; ++h)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(h))) ++n;
    return n;
}

inline LPARAM point(int x, int y) { return MAKELPARAM(x, y); }

// The window's client area as 0x00RRGGBB words, rows top to bottom, copied out of its
// DC with BitBlt.
inline std::vector<uint32_t> read_window(HWND hwnd, int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC window_dc = GetDC(hwnd);
    HDC dc = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, w, h, window_dc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> out(words, words + size_t(w) * size_t(h));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(hwnd, window_dc);
    for (auto& p : out) p &= 0x00FFFFFF;
    return out;
}

}  // namespace testwin
