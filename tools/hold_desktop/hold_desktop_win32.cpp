// Holds a Wine prefix's desktop for a test run. Wine ends a prefix's desktop process a
// few seconds after the last program with a window leaves it and starts it again for
// the next; in a test run that happened several times a minute, once with two at the
// same time. One message-only window (never listed, never shown, never active) keeps
// this process a user of the desktop, so it stays up until the prefix's server ends.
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
