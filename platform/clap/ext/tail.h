// "clap.tail": how long the output rings on after the input went quiet.
#pragma once

#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail {
    // [main-thread, audio-thread] Samples; INT32_MAX or more means endless.
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
    // [audio-thread]
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_tail) == 8);
static_assert(sizeof(clap_host_tail) == 8);
