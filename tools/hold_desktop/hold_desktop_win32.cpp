// Holds a Wine prefix's desktop for a test run. Wine ends a prefix's desktop process a
// few seconds after the last program with a window leaves it, and starts it again for
// the next: a program that opens its first window while the desktop goes or comes can
// hang for good. One message-only window (never listed, never shown, never active)
// keeps this process a user of the desktop until the prefix's server ends it.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"MorvexHoldDesktop";
    if (!RegisterClassW(&wc)) return 1;
    if (!CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr)) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
