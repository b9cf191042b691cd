// Morvex.vst3: Morvex's CLAP entry behind the VST 3 adapter. The adapter's glue
// exports GetPluginFactory, InitDll and ExitDll; the entry is bound here and
// stays unexported.
#include "platform/vst3/module_entry.h"
#include "plugin/entry.h"

const clap_plugin_entry_t* vst3::bound_entry() { return &clap_entry; }
