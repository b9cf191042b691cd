// The CLAP entry a VST 3 module presents. The DLL that links the module glue
// (vst3_module_glue) defines this function; the entry itself is not exported.
#pragma once

#include "platform/clap/entry.h"

namespace vst3 {

// [main-thread] The statically bound entry; called once, on first use.
const clap_plugin_entry_t* bound_entry();

}  // namespace vst3
