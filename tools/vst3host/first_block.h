// The "first-block" check (Windows): the first process call on a thread the module has
// never seen, as hosts that process on a pool of worker threads make it. The module's
// imports of the C runtime's allocator and of the system's kernel objects, thread-local
// slots and waits are hooked; the call on a new thread (made with CreateThread, as a
// host's own pool does) must make none of them. With --expect audio-road=quiet, a later
// call on a thread it knows must make no allocation either.
#pragma once

#include "tools/vst3host/session.h"

namespace vst3host {

bool first_block_check(const ModuleApi& api, const Options& options, Report& report);

}  // namespace vst3host
