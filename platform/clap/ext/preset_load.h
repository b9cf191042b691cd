// "clap.preset-load/2": the host asks the plug-in to load a preset it found
// through preset discovery; the plug-in reports the outcome to the host.
#pragma once

#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

// Where a preset lives (shared with preset discovery).
enum : uint32_t {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,    // location is a path
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,  // inside the plug-in; location is null
};

typedef struct clap_plugin_preset_load {
    // [main-thread] load_key may be null; it picks a preset inside a bank file.
    bool(CLAP_ABI* from_location)(const clap_plugin_t* plugin, uint32_t location_kind,
                                  const char* location, const char* load_key);
} clap_plugin_preset_load_t;

typedef struct clap_host_preset_load {
    // [main-thread] os_error is the system's code, or 0.
    void(CLAP_ABI* on_error)(const clap_host_t* host, uint32_t location_kind, const char* location,
                             const char* load_key, int32_t os_error, const char* msg);
    // [main-thread]
    void(CLAP_ABI* loaded)(const clap_host_t* host, uint32_t location_kind, const char* location,
                           const char* load_key);
} clap_host_preset_load_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_preset_load) == 8);
static_assert(sizeof(clap_host_preset_load) == 16);
