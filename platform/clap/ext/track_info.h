// "clap.track-info/1": the host tells the plug-in about the track it sits on.
// The earlier draft id answers the same table.
#pragma once

#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
inline constexpr char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";

enum : uint64_t {
    CLAP_TRACK_INFO_HAS_TRACK_NAME = 1u << 0,
    CLAP_TRACK_INFO_HAS_TRACK_COLOR = 1u << 1,
    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1u << 2,
    CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = 1u << 3,
    CLAP_TRACK_INFO_IS_FOR_BUS = 1u << 4,
    CLAP_TRACK_INFO_IS_FOR_MASTER = 1u << 5,
};

typedef struct clap_track_info {
    uint64_t flags;  // CLAP_TRACK_INFO_* bits say which fields are meaningful
    char name[CLAP_NAME_SIZE];
    clap_color_t color;
    int32_t audio_channel_count;
    const char* audio_port_type;  // like clap_audio_port_info.port_type
} clap_track_info_t;

typedef struct clap_plugin_track_info {
    // [main-thread] Ask the host again.
    void(CLAP_ABI* changed)(const clap_plugin_t* plugin);
} clap_plugin_track_info_t;

typedef struct clap_host_track_info {
    // [main-thread]
    bool(CLAP_ABI* get)(const clap_host_t* host, clap_track_info_t* info);
} clap_host_track_info_t;

}  // extern "C"

static_assert(sizeof(clap_track_info) == 280);
static_assert(offsetof(clap_track_info, name) == 8);
static_assert(offsetof(clap_track_info, color) == 264);
static_assert(offsetof(clap_track_info, audio_channel_count) == 268);
static_assert(offsetof(clap_track_info, audio_port_type) == 272);
