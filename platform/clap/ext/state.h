// "clap.state": save the plug-in into the host's project and load it back;
// the host side learns that the state changed and should be saved.
#pragma once

#include "platform/clap/plugin.h"
#include "platform/clap/stream.h"

extern "C" {

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_plugin_state {
    // [main-thread]
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    // [main-thread]
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
    // [main-thread]
    void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_state) == 16);
static_assert(sizeof(clap_host_state) == 8);
