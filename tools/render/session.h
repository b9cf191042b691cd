// Scripted sessions: the product's live editor driven offscreen by a small text script of
// timed input, as a window would deliver it, with "take a picture now" steps. Anyone can
// look at a hover tooltip, a knob mid-drag, an open value popup or a dialog this way, and
// the golden-image tests replay the scripts in docs/sessions.
//
//   auto r = session::run(script_text, [](const std::string& name, const canvas::Pixmap& p) -> Status {
//       return canvas::write_png(name + ".png", p.as_ref());
//   });
//
// One command per line; '#' starts a comment. Positions are logical faceplate pixels, times
// editor milliseconds. The clock starts at 1000 ms; every input command takes 1 ms.
//
//   scale S               the editor scale (0.25..4); the whole frame is redrawn
//   set KEY=VALUE         a parameter as host automation would set it (morvex_render --set)
//   move X Y              the pointer moves to (X, Y)
//   press [BUTTON] [MODS] a button goes down at the pointer: left (default), right, middle;
//   release [BUTTON] [MODS]   modifiers shift, ctrl, alt (ctrl is also the primary one)
//   click [BUTTON] [MODS] press and release
//   drag DX DY [STEPS]    moves by (DX, DY) from the pointer in STEPS even moves (default
//                         one per pixel); a drag when a button is down
//   wheel DY [DX]         wheel lines at the pointer
//   key NAME [MODS]       a key goes down and up: Enter, Escape, ArrowLeft, Home, a, 7, ...
//   text "TEXT"           one key per character of TEXT
//   drop PATH...          files dropped at the pointer
//   leave                 the pointer leaves the window
//   wait MS               time passes, the editor ticking every 16 ms
//   tick                  one editor tick now
//   clipboard "TEXT"      the clipboard holds TEXT (for pasting into text fields)
//   panel CONTROL KIND    the control's widget action opens a demonstration panel: save-dialog,
//                         confirm or text-field (a field that sets the control's value)
//   store demo|empty [DIR] the editor's user presets in the store folder DIR (default: a
//                         temporary one, gone when the session ends); demo first saves
//                         the demonstration library there (tools/render/demo_store.h)
//   io [DIR]              export dialogs write into DIR under the suggested name (default:
//                         a temporary folder), the import dialog is cancelled
//   action KIND [ARG]     queues an editor action: popup CONTROL (its first parameter's
//                         value popup), widget CONTROL, tab CONTROL, save, save-as, browser,
//                         init, random, step next|prev
//   png NAME [X Y W H]    paints and hands over the frame, or a logical part of it, as NAME
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/canvas/pixmap.h"

namespace session {

// Receives each picture; an error stops the run.
using Shoot = std::function<Status(const std::string& name, const canvas::Pixmap& picture)>;

// [main-thread] Plays the script against a fresh product editor. An error names the line
// ("line 7: ...") of a command that cannot be read or done.
Status run(std::string_view script, const Shoot& shoot);

}  // namespace session
