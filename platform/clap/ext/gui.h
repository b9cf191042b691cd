// "clap.gui": the plug-in's editor embedded in (or floating over) a host window.
// Order: is_api_supported → create → set_scale → get_size → set_parent →
// show … hide → destroy; set_size/adjust_size while resizing. Main thread.
#pragma once

#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";

// Window system ids for clap_window.api.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef unsigned long clap_xwnd;  // 4 bytes on Windows; the union stays 8

// A host window, tagged by its window system.
typedef struct clap_window {
    const char* api;  // one of CLAP_WINDOW_API_*
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;  // any other system
    };
} clap_window_t;

typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;  // then width : height stays as given below
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Sizes are in physical pixels on Windows (the host's scale applies).
typedef struct clap_plugin_gui {
    bool(CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    // Either pointer may not be null; *api points to a static string.
    bool(CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool(CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);
    // False when the plug-in reads the scale from the window system instead.
    bool(CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
    bool(CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Turns a wanted size into the nearest size the editor can take.
    bool(CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    // Embedded editors only.
    bool(CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    // Floating editors only: stay above this window.
    bool(CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    // Floating editors only.
    void(CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool(CLAP_ABI* show)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
    // [main-thread] get_resize_hints would answer differently now.
    void(CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
    // [thread-safe, not audio-thread] True when the host will call set_size.
    bool(CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    // [thread-safe, not audio-thread]
    bool(CLAP_ABI* request_show)(const clap_host_t* host);
    // [thread-safe, not audio-thread]
    bool(CLAP_ABI* request_hide)(const clap_host_t* host);
    // [thread-safe, not audio-thread] The floating window was closed by the user
    // (was_destroyed: the host must call destroy).
    void(CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

}  // extern "C"

static_assert(sizeof(clap_window) == 16);
static_assert(offsetof(clap_window, win32) == 8);
static_assert(sizeof(clap_gui_resize_hints) == 12);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_height) == 8);
static_assert(sizeof(clap_plugin_gui) == 15 * 8);
static_assert(sizeof(clap_host_gui) == 5 * 8);
