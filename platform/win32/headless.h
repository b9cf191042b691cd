// The window shell without a window system (builds other than Windows): the same
// shell.h API over windows that exist only in memory, so the editor window and the
// GUI extension run, and are tested, natively. Nothing happens by itself here: a test
// plays the system's part through the functions below (deliver an event, fire the
// timers, let a requested redraw fall due, repaint, change the display scale).
//
//   auto w = shell::open_child(parent, options, builder);   // any non-null parent
//   shell::headless::send(*w, shell::ButtonPressed{});      // as the system would
//   shell::headless::paint_requested(*w);                   // the coalesced redraw
//
// [main-thread] The window's thread, as with the real shell.
#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/win32/shell.h"

namespace shell::headless {

// The open windows, oldest first.
std::vector<Window> windows();
// The open window whose raw handle is `hwnd`.
std::optional<Window> find(const void* hwnd);
// The parent it was opened on; null for a closed window.
void* parent_of(const Window& window);

// An event as the system would deliver it; Ignored without a window or handler.
EventStatus send(const Window& window, const Event& event);
// Every running window timer fires once (on_frame per timer); answers how many.
int fire_timers(const Window& window);
// Whether a redraw was requested and not yet served.
bool redraw_requested(const Window& window);
// The requested redraw falls due: on_paint when one is pending. Answers its status
// (success when nothing was pending).
Status paint_requested(const Window& window);
// A system repaint: invalidate, pre_paint, on_paint; it serves a pending request too.
Status system_repaint(const Window& window);
// The window moves to a display of another scale: under the system policy it keeps its
// logical size there (on_resize, then on_display_change); a fixed scale ignores it.
void change_scale(const Window& window, double scale);
// The display scale (DPI / 96) that windows opened from now on with the system
// policy get, and system_dpi_scale answers; 1 at first.
void set_system_scale(double scale);
// The host destroys its window: every window on it closes.
void destroy_parent(void* parent);

// What the window shows of the shell's own state.
CursorKind cursor(const Window& window);
bool visible(const Window& window);
// Calls of request_redraw since the window opened (coalesced ones included).
int redraw_requests(const Window& window);

}  // namespace shell::headless
