// The record a host passes to clap_plugin.process once per block, the audio
// buffers it points to, and the status the plug-in answers.
// Buffers and event lists are borrowed for the duration of the call only.
#pragma once

#include "platform/clap/abi.h"
#include "platform/clap/events.h"

extern "C" {

// One audio port's channels for this block. A host fills data32 or data64
// (or both); the other pointer is null.
typedef struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;        // latency from or to the audio interface, in samples
    uint64_t constant_mask;  // bit k: channel k holds one value for the whole block
} clap_audio_buffer_t;

typedef int32_t clap_process_status;
enum : int32_t {
    CLAP_PROCESS_ERROR = 0,                  // the output is unusable
    CLAP_PROCESS_CONTINUE = 1,               // keep calling process
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,  // may sleep once input and output are quiet
    CLAP_PROCESS_TAIL = 3,                   // sleep once the tail extension's length has passed
    CLAP_PROCESS_SLEEP = 4,                  // no more output until new input or events
};

typedef struct clap_process {
    int64_t steady_time;    // sample clock, -1 when the host has none
    uint32_t frames_count;  // samples per channel in this block

    const clap_event_transport_t* transport;  // null for a free-running host

    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;

    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

}  // extern "C"

static_assert(sizeof(clap_audio_buffer) == 32);
static_assert(offsetof(clap_audio_buffer, data64) == 8);
static_assert(offsetof(clap_audio_buffer, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer, latency) == 20);
static_assert(offsetof(clap_audio_buffer, constant_mask) == 24);

static_assert(sizeof(clap_process) == 64);
static_assert(offsetof(clap_process, frames_count) == 8);
static_assert(offsetof(clap_process, transport) == 16);
static_assert(offsetof(clap_process, audio_inputs) == 24);
static_assert(offsetof(clap_process, audio_outputs) == 32);
static_assert(offsetof(clap_process, audio_inputs_count) == 40);
static_assert(offsetof(clap_process, audio_outputs_count) == 44);
static_assert(offsetof(clap_process, in_events) == 48);
static_assert(offsetof(clap_process, out_events) == 56);
