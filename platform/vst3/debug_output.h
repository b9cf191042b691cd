// Where the adapter's reports and the plug-in's "clap.log" lines go: the
// Windows debug output (OutputDebugStringA), or stderr off Windows.
#pragma once

#include <string_view>

namespace vst3 {

// [thread-safe] One line; the line break is added.
void debug_output(std::string_view line);

}  // namespace vst3
