// A Win32 window as the presenter and the native dialogs take it: the window and the
// instance handle of the module that made it. Plain pointers, so portable code can
// carry one without a Windows header.
#pragma once

namespace win32 {

struct RawHandle {
    void* hwnd = nullptr;       // HWND; null when there is no window
    void* hinstance = nullptr;  // HINSTANCE of this module
};

}  // namespace win32
