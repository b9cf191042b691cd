// The host's side of the timing programs: a visible top-level window for the editor's
// child window, and a host's message loop.
#pragma once

#include <windows.h>

namespace timing {

inline HWND open_host_window() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MorvexTimingHost";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           2000, 1500, nullptr, nullptr, wc.hInstance, nullptr);
}

// Translates and dispatches every message waiting.
inline void serve() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace timing
