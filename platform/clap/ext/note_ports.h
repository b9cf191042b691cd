// "clap.note-ports": note inputs and outputs and the dialects they speak.
// Main thread. An effect without notes answers a count of 0.
#pragma once

#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

typedef uint32_t clap_note_dialect;
enum : uint32_t {
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;  // clap_note_dialect bits
    uint32_t preferred_dialect;   // one clap_note_dialect
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
    // [main-thread]
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    // [main-thread]
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

enum : uint32_t {
    CLAP_NOTE_PORTS_RESCAN_ALL = 1u << 0,  // ports changed: the plug-in must be inactive
    CLAP_NOTE_PORTS_RESCAN_NAMES = 1u << 1,
};

typedef struct clap_host_note_ports {
    // [main-thread] clap_note_dialect bits the host can send and receive.
    uint32_t(CLAP_ABI* supported_dialects)(const clap_host_t* host);
    // [main-thread]
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;

}  // extern "C"

static_assert(sizeof(clap_note_port_info) == 268);
static_assert(offsetof(clap_note_port_info, name) == 12);
static_assert(sizeof(clap_plugin_note_ports) == 16);
static_assert(sizeof(clap_host_note_ports) == 16);
