// The "host-edits" check (Windows): the plug-in's editor in a window of the host's and
// the host's own parameter calls, in each state a host leaves an instance in:
// inactive, processing with blocks (an audio thread sends what the host set and every
// performEdit back in its next block, as hosts do) and processing without blocks (a
// silent track: processing on, no process call; the blocks then resume with all the
// host queued meanwhile). In each: a value set and read back at once, a value set and
// the state read at once, a drag of Morvex's Mid Level knob in real mouse messages, a
// host undo after a drag up and back past its start, a state load in the middle of a
// drag. At every step the host's view (what it set, what it was told through
// performEdit, what it loaded), getParamNormalized and the plug-in's saved state agree,
// and every edit comes in a begin/end pair of the dragged parameter, none stray. While
// inactive, also 5,000 moves posted within a second: one gesture, nothing else edited.
#pragma once

#include "tools/vst3host/session.h"

namespace vst3host {

bool host_edits_check(const ModuleApi& api, const Options& options, Report& report);

}  // namespace vst3host
