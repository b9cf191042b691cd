// EditorWindow: the editor's native window, a child of the host's window. It hosts one
// live Editor built from the instance's EditorState, paints it into a frame pixmap and
// presents the damage, turns shell events into InputEvents, ticks the editor from two
// timers (the host's and its own 16 ms one, never twice within 8 ms), keeps the device
// scale and installs the window's services (preset dialogs, clipboard reader, text
// prompt) into the EditorState.
//
//   auto w = EditorWindow::open(parent, options, state, std::move(backdrop));  // set_parent
//   w->set_badge_text(badge);  w->show();
//   w->tick();                                 // every host timer tick
//   w->set_scale(1.5f);                        // the host's size request
//   w->set_scales(1.5f, 2.0);                  // ... or a new host scale
//   w->close();                                // destroy: a drag ends, the Editor goes
//
// The EditorState outlives the window. Every call runs on the thread that opened the
// window (the host's main thread). [main-thread]
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/cell.h"
#include "base/result.h"
#include "core/compositor.h"
#include "core/input.h"
#include "host/present.h"
#include "platform/canvas/pixmap.h"
#include "platform/win32/raw_handle.h"
#include "platform/win32/shell.h"
#include "ui/editor.h"

struct WindowOptions {
    std::string title;                       // the product's display name
    float base_width = 0, base_height = 0;   // logical size at editor scale 1 (the faceplate)
    float editor_scale = 1;                  // 0.75, 1, 1.25, 1.5 or 2
    bool digit_key_scaling = false;          // keys 1 to 5 pick an editor scale
    bool host_keyboard = true;               // keys reach the editor only when a panel takes them
    double host_scale = 0;                   // the scale the host gave; 0: the display's DPI / 96
    // The window followed its display to another DPI (no host scale): its physical
    // size changed, and the host should hear of it.
    std::function<void()> on_display_change;
};

// The window's physical size along one axis, the one rule for what the host is told,
// the window and its frame: base x editor scale x system scale (the host's scale, else
// the display's DPI / 96), rounded half away from zero as the compositor sizes its
// frame at that device scale (an f32 product); at least 1.
uint32_t physical_size(float base, float editor_scale, double system_scale);

// The host's window the editor embeds in, by window system. Only Win32 can hold it.
struct ParentWindow {
    enum class System : uint8_t { Win32, X11, Cocoa };
    System system = System::Win32;
    void* handle = nullptr;  // HWND or NSView*
    uint64_t xid = 0;        // X11 only
};

// Editor time: f64 ms of a monotonic clock since a process-wide origin taken on
// first use. A source set with set_editor_clock replaces it (tests); null restores.
double editor_time();
void set_editor_clock(std::function<double()> source);

// Everything one open window keeps, shared between its handler and (weakly) the
// EditorWindow. Torn down in the closing order: the drag in progress ends (when the
// EditorState is free), then the EditorState handle, the Editor, the surface and the
// frame go.
struct WindowState {
    WindowState(std::unique_ptr<Editor> editor, canvas::Pixmap frame, Shared<EditorState> state,
                present::Surface surface, const WindowOptions& options);
    ~WindowState();
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    enum Present : uint8_t { DamageOnly = 0, WholeSurface = 1, WholeFrame = 2 };

    std::unique_ptr<Editor> editor;
    std::optional<double> last_tick;  // editor time of the last editor tick
    canvas::Pixmap frame;
    Shared<EditorState> editor_state;
    std::optional<present::Surface> surface;
    shell::TimerId timer = 0;
    double device_scale = 1;  // editor_scale x system_scale
    double system_scale = 1;  // the host's scale, or the display's DPI / 96, as the shell reports it
    double host_scale = 0;    // the host's scale; 0: the window follows its display
    PointerPosition last_pointer;
    float base_width = 0, base_height = 0;
    float editor_scale = 1;
    bool digit_key_scaling = false;
    bool host_keyboard = true;
    uint8_t present_state = WholeFrame;
    uint8_t last_cursor = 0;  // a CursorKind
};

class EditorWindow {
public:
    // Opens the child window of `parent` at base size x editor scale (logical) and
    // builds the Editor inside the shell's open. A parent of another window system is
    // refused before anything opens; otherwise the shell's (or the builder's) error.
    static Result<EditorWindow> open(const ParentWindow& parent, const WindowOptions& options,
                                     Shared<EditorState> state, std::unique_ptr<FaceplateProvider> background);

    // The builder the shell runs inside its open: takes the hand-off that open left on
    // this thread, builds the Editor and the handler, and hands the window and its state
    // back. Fails when the hand-off is missing (the shell built on another thread) or
    // is not ours.
    static Result<std::unique_ptr<shell::WindowHandler>> build(const shell::Window& window,
                                                               const WindowOptions& options);

    // Errors are dropped.
    void show() const;
    void hide() const;
    // The host timer's tick: an editor tick (at most one per 8 ms with the window's own
    // timer), then a redraw request when there is something to present.
    void tick() const;
    // The host's editor scale: the window is resized to base size x scale; the frame
    // follows when the shell reports the new size.
    void set_scale(float editor_scale) const;
    // The editor scale and the host's scale (0: the display's) at once: one resize of
    // the window, and of the frame when the shell reports it. Nothing when neither changed.
    void set_scales(float editor_scale, double host_scale) const;
    // The system scale the window's size follows now (the host's or the display's).
    double system_scale() const { return shell_.scale_factor(); }
    void set_badge_text(std::string text) const;
    // Closes the window; the handler goes with it, and with that the WindowState.
    void close();
    // The window's HWND and this module's instance handle (null once closed).
    win32::RawHandle raw_handle() const { return shell_.raw_handle(); }

    // Whether the builder installed a handler (tests and diagnostics).
    bool has_handler() const { return window_.has_value(); }
    const shell::Window& shell_window() const { return shell_; }
    WeakShared<WindowState> state() const { return state_; }

private:
    EditorWindow(shell::Window shell, std::optional<shell::Window> window, WeakShared<WindowState> state)
        : shell_(std::move(shell)), window_(std::move(window)), state_(std::move(state)) {}

    shell::Window shell_;                  // for show, hide and close
    std::optional<shell::Window> window_;  // for redraws, cursor and resizing
    WeakShared<WindowState> state_;
};

// The window's queue of undo (0) and redo (1) requests of this thread, drained by the
// window timer. Nothing in this product fills it.
void queue_history_request(uint8_t request);

namespace window {

// A boxed hand-off value with its type.
struct Boxed {
    const void* type = nullptr;  // identity of the value's type
    std::shared_ptr<void> value;
};
// The opening request for the builder on this thread; what was there is dropped.
void put_handoff(Boxed box);
Boxed take_handoff();
// The builder's result for the opener on this thread: the shell window and the state.
void install_handler(shell::Window window, WeakShared<WindowState> state);

}  // namespace window
