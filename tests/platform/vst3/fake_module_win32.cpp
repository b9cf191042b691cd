// A VST 3 module DLL around the fake plug-in, for testing the module glue as
// a host loads it. The probes are this test DLL's own; the product module
// exports only the three VST 3 entry points.
#include <algorithm>
#include <string>

#include "fake_plugin.h"
#include "platform/vst3/module_entry.h"

const clap_plugin_entry_t* vst3::bound_entry() { return &fake::entry; }

extern "C" {

__declspec(dllexport) int fake_entry_inits() { return fake::world().entry_inits; }
__declspec(dllexport) int fake_entry_deinits() { return fake::world().entry_deinits; }
__declspec(dllexport) int fake_live() { return fake::world().live; }
__declspec(dllexport) void fake_set_timer_period(uint32_t ms) { fake::world().timer_period = ms; }

__declspec(dllexport) int fake_init_path(char* out, int size) {
    const std::string& p = fake::world().init_path;
    if (size <= 0) return int(p.size());
    size_t n = std::min(p.size(), size_t(size - 1));
    p.copy(out, n);
    out[n] = 0;
    return int(p.size());
}

__declspec(dllexport) int fake_timer_fires() {
    auto& c = fake::world().calls;
    return int(std::count_if(c.begin(), c.end(), [](const std::string& s) { return s.rfind("on_timer", 0) == 0; }));
}

}  // extern "C"
