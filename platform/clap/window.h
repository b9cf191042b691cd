// Turning the host's clap_window into a native handle for the window shell.
// "win32", "x11" and "cocoa" give handles of those systems (the shell decides
// which it can use); anything else, or a null handle, is refused.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "platform/clap/ext/gui.h"

namespace clapbind {

inline constexpr const char* kNoUsableHandle = "host window has no usable handle";

enum class WindowApi : uint8_t { Win32, X11, Cocoa };

struct NativeWindow {
    WindowApi api;
    void* handle;    // HWND or NSView*; null for X11
    uint64_t xid;    // X11 window id; 0 otherwise
};

// The native window behind `window`, or kNoUsableHandle for a null window, a
// null or unknown api, or a null handle. [main-thread]
Result<NativeWindow> native_window(const clap_window* window);

// True for "win32" exactly (five characters), the only API our editor embeds in.
bool is_win32_api(const char* api) noexcept;

}  // namespace clapbind
