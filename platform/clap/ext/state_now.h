// "labs.kestro.state-now": our own extension between the VST3 adapter and a plug-in
// that keeps its state current at each change, so a host may save it on any thread
// without waiting for the main thread. Not part of CLAP; other hosts never ask for it.
#pragma once

#include <stdint.h>

#include "platform/clap/plugin.h"
#include "platform/clap/stream.h"

extern "C" {

inline constexpr char CLAP_EXT_STATE_NOW[] = "labs.kestro.state-now/3";

// A value (plain) the host set that the plug-in has not had yet.
typedef struct clap_state_now_value {
    clap_id id;
    double value;
} clap_state_now_value_t;

typedef struct clap_plugin_state_now {
    // [thread-safe, not the audio thread] Writes the state as "clap.state" save would
    // after every change made so far, with the `count` values of `ahead` in place of its
    // own for their parameters (the host's values it gets later, through a flush or a
    // block); false when it cannot (nothing usable was written).
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream,
                         const clap_state_now_value_t* ahead, uint32_t count);
} clap_plugin_state_now_t;

}  // extern "C"

static_assert(sizeof(clap_state_now_value) == 16);
static_assert(sizeof(clap_plugin_state_now) == 8);
