#include "platform/clap/window.h"

#include <cstring>

namespace clapbind {

bool is_win32_api(const char* api) noexcept { return api && std::strcmp(api, CLAP_WINDOW_API_WIN32) == 0; }

Result<NativeWindow> native_window(const clap_window* window) {
    if (!window || !window->api) return Error{kNoUsableHandle};
    if (is_win32_api(window->api)) {
        if (!window->win32) return Error{kNoUsableHandle};
        return NativeWindow{WindowApi::Win32, window->win32, 0};
    }
    if (std::strcmp(window->api, CLAP_WINDOW_API_COCOA) == 0) {
        if (!window->cocoa) return Error{kNoUsableHandle};
        return NativeWindow{WindowApi::Cocoa, window->cocoa, 0};
    }
    if (std::strcmp(window->api, CLAP_WINDOW_API_X11) == 0) {
        if (!window->x11) return Error{kNoUsableHandle};
        return NativeWindow{WindowApi::X11, nullptr, uint64_t(window->x11)};
    }
    return Error{kNoUsableHandle};
}

}  // namespace clapbind
