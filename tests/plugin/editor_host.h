// What the editor tests of "clap.gui" and of the VST 3 view share: the host's window
// to open the editor in (a hidden top-level window under Wine, a token natively), and
// pointer input sent to the editor's window in its physical pixels, as the system
// delivers it.
#pragma once

#include "platform/clap/clap.h"
#include "platform/win32/shell.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/win32/headless.h"
#endif

namespace testhost {

class HostWindow {
public:
    HostWindow() {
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
        handle = CreateWindowExW(0, L"MorvexEditorTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 2000, 1500, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
#else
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

}  // namespace testhost
