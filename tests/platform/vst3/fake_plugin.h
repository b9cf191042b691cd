// A small CLAP plug-in for the adapter's tests: one stereo effect with three
// parameters (continuous, stepped list, hidden), state, a timer and a call
// log. Everything it sees and does is in fake::world(); fake::reset() clears it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clap/clap.h"

namespace fake {

inline constexpr clap_id kGain = 1;    // continuous, -24 .. 24 dB, default 0
inline constexpr clap_id kMode = 7;    // stepped list 0 .. 3 ("Off" "Soft" "Hard" "Fold"), default 1
inline constexpr clap_id kSecret = 9;  // hidden, not automatable, 0 .. 1, default 0.5

struct SeenEvent {
    uint16_t type;
    uint32_t time;
    clap_id id;
    double value;
    friend bool operator==(const SeenEvent&, const SeenEvent&) = default;
};

// An event the plug-in sends to the host from process or flush.
struct Emit {
    uint16_t type;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN, _GESTURE_END
    uint32_t time;
    clap_id id;
    double value;
};

struct World {
    // Entry.
    int entry_inits = 0;
    int entry_deinits = 0;
    std::string init_path;

    // Instances.
    int live = 0;
    std::vector<std::string> calls;  // "init", "activate 48000 1 512", "process 64", ...
    const clap_host_t* host = nullptr;
    std::string host_name;

    double gain = 0;
    double mode = 1;
    double secret = 0.5;

    std::vector<SeenEvent> processed;  // PARAM_VALUE events seen in process, block-relative
    std::vector<SeenEvent> flushed;    // ... and in flush
    std::vector<Emit> emit_in_process;
    std::vector<Emit> emit_in_flush;

    bool audio_thread_in_process = false;
    bool transport_seen = false;
    clap_event_transport_t transport{};
    uint32_t last_in_channels = 0;
    uint32_t last_out_channels = 0;
    bool last_in_place = false;

    // Behaviour switches.
    bool fail_init = false;
    bool fail_activate = false;
    bool fail_load = false;
    // Without "labs.kestro.state-now": a plug-in that saves on the main thread only.
    bool no_state_now = false;
    int32_t process_status = CLAP_PROCESS_CONTINUE;
    uint32_t timer_period = 0;  // init registers a timer with this period when not 0
    clap_id timer_id = CLAP_INVALID_ID;
    bool timer_registered = false;
};

World& world();
void reset();

// The plug-in changes a value itself (not through an event).
void set_own(clap_id id, double value);

// Calls of process, start/stop processing and flush that began while another of them
// was still running (from any thread); reset() clears it.
int overlapping_calls();

// The plug-in's entry ("labs.kestro.morvex", "Morvex", "Kestro Labs", "0.3.1";
// "audio-effect", "distortion", "stereo").
extern const clap_plugin_entry_t entry;

}  // namespace fake
