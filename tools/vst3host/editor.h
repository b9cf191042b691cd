// The "editor" check (Windows): the plug-in's editor view in a top-level window of
// the host's, driven with real mouse messages while an audio thread processes a 1 kHz
// tone and sends every performEdit back in its next block, as VST 3 hosts do.
//
//   createView("editor") → misuse before attaching → attached(HWND) → drag Morvex's
//   Mid Level knob (the edits, the knob never moving back, the audio following) →
//   picture of the window (--window-png, with --window-values for the render to compare)
//   → click Low On → double-click the knob back to its default → resize through
//   checkSizeConstraint / onSize and setContentScaleFactor to another scale and back →
//   removed and attached again → removed mid-drag (the edit still ends) → open and close
//   200 times, counting windows and GDI objects. Every size must be the faceplate times
//   the editor scale times the host's content scale (--content-scale) or else the
//   display's DPI / 96, for getSize, the child window and each resizeView alike.
#pragma once

#include "tools/vst3host/session.h"

namespace vst3host {

bool editor_check(const ModuleApi& api, const Options& options, Report& report);

}  // namespace vst3host
