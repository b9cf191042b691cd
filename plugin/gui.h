// "clap.gui" (embedded "win32" only) and "clap.timer-support": the host embeds the
// editor as a child of its window, sizes it in editor-scale steps, shows, hides and
// destroys it; its timer ticks the editor while the window is open. The window itself
// is host/window.h's EditorWindow; PluginMain's part of it (open_editor, close_editor,
// on_timer, fit_editor_size, size_for_host) is in gui.cpp. Main thread only.
//
// Host order: is_api_supported → create → set_scale → get_size → set_parent (the
// window opens, the timer is registered) → show … hide → destroy (timer given back,
// window closed, a flush asked for when the editor sent edits).
#pragma once

#include <string>

#include "platform/clap/clap.h"

// The extension tables get_extension answers.
extern const clap_plugin_gui gui_extension;
extern const clap_plugin_timer_support timer_extension;

// "v0.3.1 <build id> <hh:mm>": the version, the source revision and the time of the
// build, fixed when the module was built.
std::string build_badge_text();
