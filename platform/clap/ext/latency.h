// "clap.latency": the plug-in's processing delay in samples; the host side
// hears that it changed (then the host restarts the plug-in).
#pragma once

#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
    // [main-thread, active]
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
    // [main-thread] Only while the plug-in is activating.
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_latency_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_latency) == 8);
static_assert(sizeof(clap_host_latency) == 8);
