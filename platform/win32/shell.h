// Our Win32 window shell: a child window on a host's window, with its window
// procedure, timers, cursor, DPI scale, input translation and OLE file drops. The
// editor window sits on it; nothing here knows about editors.
//
//   1. shell::open_child(parent HWND, {title, logical size}, builder): the builder runs
//      inside, on this thread, while the window is being created, and returns the
//      WindowHandler, which the shell owns from then on (a failing builder fails the open).
//   2. The shell calls the handler: on_paint for a requested redraw; on WM_PAINT with an
//      update region invalidate → pre_paint → on_paint, then validates; on_resize when
//      the size or the scale changes; on_display_change when a window of the system
//      policy followed its display to another DPI; on_event for input, focus, drags and
//      drops; on_frame per timer tick.
//   3. Window::close(), or the host destroying the parent, stops the timers, revokes the
//      drop target and drops the handler. Copies of a Window then answer "the window is
//      closed"; nothing is left behind.
//
// Every call belongs to the thread that opened the window. No Windows header here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "core/input.h"
#include "core/shell_event.h"
#include "platform/win32/raw_handle.h"

namespace shell {

// What the handler answers to an event. For drag-entered and drag-moved events the
// shell turns AcceptDropCopy into the copy drop effect, anything else into none; the
// drop itself counts as a copy unless ignored. An ignored key is dropped; an ignored
// wheel goes on to the parent window.
enum class EventStatus : uint8_t { Captured, Ignored, AcceptDropCopy };

// The object the shell calls, in this order of slots. [main-thread, the window's thread]
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    // Paint now: after a redraw request, and last in a system repaint. An error is
    // written to stderr (once per distinct text).
    virtual Status on_paint() = 0;
    // The system asked for a repaint (WM_PAINT with an update region); on_paint follows.
    virtual void invalidate() = 0;
    // Between invalidate and on_paint; nothing to do for most handlers.
    virtual void pre_paint() {}
    // The window's size or scale changed (not called for the size it was opened at).
    virtual void on_resize(const WindowGeometry& geometry) = 0;
    // The window moved to a display of another DPI and, under the system policy, took
    // its scale and the physical size of its logical size there (on_resize came first).
    virtual void on_display_change(const WindowGeometry&) {}
    virtual EventStatus on_event(const Event& event) = 0;
    // A timer started with Window::start_timer fired.
    virtual void on_frame() = 0;
};

// system: the scale is the display's DPI / 96 (display_scale), followed when the window
// moves to another display. fixed: the given factor (the
// host's own scale; tests of scaled sizes on any display).
struct ScalePolicy {
    bool system = true;
    double factor = 1;
    static ScalePolicy system_dpi() { return {}; }
    static ScalePolicy fixed(double f) { return {false, f}; }
};

// The system policy's scale for a window not yet open: the system's DPI / 96.
double system_dpi_scale();

struct OpenOptions {
    std::string title;
    double width = 0, height = 0;  // logical pixels; physical = round(logical x scale)
    ScalePolicy scale = ScalePolicy::system_dpi();
};

using TimerId = uint32_t;

namespace detail {
struct Core;
}

class Window;
// Returns the handler to install, or an error text that fails the open.
using Builder = std::function<Result<std::unique_ptr<WindowHandler>>(const Window& window)>;

// A reference to an open shell window, cheap to copy; every copy sees the same window.
// A default Window, and every copy once the window is gone, fails each operation with
// a text ("no window", "the window is closed") instead of touching anything.
class Window {
public:
    Window() = default;

    bool is_open() const;

    Status show() const;
    Status hide() const;
    // Destroys the window (and with it the handler). A second close fails.
    Status close() const;

    // A paint within about 15 ms: at once when the last paint is that old, else when
    // 15 ms have passed since it. A second request before that paint adds nothing.
    Status request_redraw() const;
    // The pointer shape over the window: arrow, hand, size-all (grabbing), up-down,
    // left-right, text beam.
    Status set_cursor(CursorKind kind) const;
    // Resizes to a logical size (times the scale factor); on_resize follows.
    Status resize(double logical_width, double logical_height) const;
    // Resizes to a logical size under another scale policy: one on_resize follows when
    // the physical size or the scale changed. A fixed factor must be positive and finite.
    Status resize(double logical_width, double logical_height, ScalePolicy scale) const;
    // A repeating window timer: on_frame every period (rounded up to whole ms).
    Result<TimerId> start_timer(uint64_t period_ns) const;
    Status stop_timer(TimerId id) const;

    // The scale factor (DPI / 96 under the system policy); 1 without a window.
    double scale_factor() const;
    // The display's scale for the window now (its DPI / 96), whatever its policy: the
    // parent's at opening, then the one the last move to another display reported; 1
    // without a window.
    double display_scale() const;
    WindowGeometry geometry() const;
    // The HWND and this module's instance handle; both null without a window.
    win32::RawHandle raw_handle() const;
    // The window's registered IDropTarget (borrowed; null when none is registered):
    // what OLE calls during a drag, and what tests call to drop files.
    void* drop_target() const;

private:
    friend struct detail::Core;
    friend Result<Window> open_child(void*, const OpenOptions&, const Builder&);
    explicit Window(std::weak_ptr<detail::Core> core) : core_(std::move(core)), opened_(true) {}
    // The live window for a call on this thread; null with the reason in `error`.
    std::shared_ptr<detail::Core> reach(std::string& error) const;

    std::weak_ptr<detail::Core> core_;
    bool opened_ = false;
};

// Opens a visible child window of `parent` (an HWND) and runs the builder during its
// creation. Fails for a null or dead parent, a size that is not positive and finite,
// a window the system cannot create, and with the builder's own error text. A fault
// raised by the builder reaches the caller after the half-made window is gone.
Result<Window> open_child(void* parent, const OpenOptions& options, const Builder& builder);

// For leak checks: what the shell holds right now across the process.
namespace diagnostics {
int live_windows();
int live_timers();
int live_drop_targets();  // COM objects not yet released by everyone
bool class_registered();
}  // namespace diagnostics

}  // namespace shell
