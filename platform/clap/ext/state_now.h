// "labs.kestro.state-now": our own extension between the VST3 adapter and a plug-in
// that keeps its state current at each change, so a host may save it on any thread
// without waiting for the main thread. Not part of CLAP; other hosts never ask for it.
#pragma once

#include "platform/clap/plugin.h"
#include "platform/clap/stream.h"

extern "C" {

inline constexpr char CLAP_EXT_STATE_NOW[] = "labs.kestro.state-now/2";

typedef struct clap_plugin_state_now {
    // [thread-safe, not the audio thread] Writes the state as "clap.state" save would
    // after every change made so far, the values given to note_value included; false
    // when it cannot (nothing usable was written).
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    // [thread-safe] no allocation, no lock. A host value (plain) the plug-in gets later
    // through a flush or a block; from now on a save holds it, until a newer change.
    void(CLAP_ABI* note_value)(const clap_plugin_t* plugin, clap_id id, double value);
    // [thread-safe] no allocation, no lock. A value given to note_value that the
    // plug-in was never given after all (the host's echo of one of its own, or one a
    // newer change overtook): while a save would still hold `noted` for it, it holds
    // `instead`, what the plug-in has; a change made since stays.
    void(CLAP_ABI* retract_value)(const clap_plugin_t* plugin, clap_id id, double noted, double instead);
} clap_plugin_state_now_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_state_now) == 24);
