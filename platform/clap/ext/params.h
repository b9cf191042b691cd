// "clap.params": the plug-in's parameters, their plain values and texts, and
// the flush that exchanges parameter events while the host is not processing.
// Host side: rescan after changes, clear, and ask for a flush.
#pragma once

#include "platform/clap/events.h"
#include "platform/clap/plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

typedef uint32_t clap_param_info_flags;
enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0,   // whole values only
    CLAP_PARAM_IS_PERIODIC = 1u << 1,  // wraps around, like a phase
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,  // changes need a process call
    CLAP_PARAM_IS_ENUM = 1u << 16,           // stepped, with a text per value
};

typedef struct clap_param_info {
    clap_id id;  // stable across versions; saved in projects
    clap_param_info_flags flags;
    void* cookie;  // echoed back in this parameter's events; may be null

    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];  // "group/subgroup", may be empty

    double min_value;  // plain values
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params {
    // [main-thread]
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    // [main-thread] False for an index out of range.
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index,
                             clap_param_info_t* param_info);
    // [main-thread]
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // [main-thread] Writes a NUL-terminated text of at most out_buffer_capacity bytes.
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                                  char* out_buffer, uint32_t out_buffer_capacity);
    // [main-thread]
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id,
                                  const char* param_value_text, double* out_value);
    // [active ? audio-thread : main-thread] Never while process runs.
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                          const clap_output_events_t* out);
} clap_plugin_params_t;

typedef uint32_t clap_param_rescan_flags;
enum : uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,  // values changed (e.g. a state load)
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,    // value texts changed
    CLAP_PARAM_RESCAN_INFO = 1u << 2,    // names, flags, cookies changed
    CLAP_PARAM_RESCAN_ALL = 1u << 3,     // the list itself changed: plug-in inactive
};

typedef uint32_t clap_param_clear_flags;
enum : uint32_t {
    CLAP_PARAM_CLEAR_ALL = 1u << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2,
};

typedef struct clap_host_params {
    // [main-thread]
    void(CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    // [main-thread]
    void(CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // [thread-safe, not audio-thread] Ask the host to call clap_plugin_params.flush
    // (or process) soon.
    void(CLAP_ABI* request_flush)(const clap_host_t* host);
} clap_host_params_t;

}  // extern "C"

static_assert(sizeof(clap_param_info) == 1320);
static_assert(offsetof(clap_param_info, flags) == 4);
static_assert(offsetof(clap_param_info, cookie) == 8);
static_assert(offsetof(clap_param_info, name) == 16);
static_assert(offsetof(clap_param_info, module) == 272);
static_assert(offsetof(clap_param_info, min_value) == 1296);
static_assert(offsetof(clap_param_info, max_value) == 1304);
static_assert(offsetof(clap_param_info, default_value) == 1312);
static_assert(sizeof(clap_plugin_params) == 48);
static_assert(sizeof(clap_host_params) == 24);
