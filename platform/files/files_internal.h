// What the platform files of the seam share with files_common.cpp; not for callers.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/files.h"

namespace files {

// Tells the watcher of watch_steps, if any, of a step about to be taken.
void note_step(Step step, const Path& path);

// ".<16 hex digits><suffix>", drawn afresh from the system's random source each time.
std::string fresh_name(std::string_view suffix);
// How many fresh names a call tries before it gives up: a taken one means some other
// file happens to carry it, never that the tries could go on for ever.
inline constexpr int kFreshTries = 16;

}  // namespace files
