// The plug-in object a host drives, and the descriptor that names it.
// Call order (host side): create → init → [activate → start_processing →
// process … → stop_processing → deactivate]* → destroy.
// Main-thread calls unless tagged otherwise.
#pragma once

#include "platform/clap/abi.h"
#include "platform/clap/host.h"
#include "platform/clap/process.h"

extern "C" {

// Strings are NUL-terminated and owned by the plug-in; only id, name and the
// features array are required non-null, but we give every field a string.
typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;

    const char* id;  // reverse-domain, unique, stable across versions
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;

    const char* const* features;  // null-terminated list, e.g. "audio-effect"
} clap_plugin_descriptor_t;

typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;  // plug-in-owned

    // [main-thread] Once, after create; false leaves the object to be destroyed.
    bool(CLAP_ABI* init)(const struct clap_plugin* plugin);
    // [main-thread] Frees the plug-in object; deactivates first when active.
    void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);

    // [main-thread, inactive]
    bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate,
                             uint32_t min_frames_count, uint32_t max_frames_count);
    // [main-thread, active]
    void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);

    // [audio-thread, active]
    bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);
    // [audio-thread, active, processing]
    void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);
    // [audio-thread, active] Clear buffers and envelopes; keep parameters.
    void(CLAP_ABI* reset)(const struct clap_plugin* plugin);
    // [audio-thread, active, processing]
    clap_process_status(CLAP_ABI* process)(const struct clap_plugin* plugin,
                                           const clap_process_t* process);

    // [thread-safe] A plug-in extension table by id, or null.
    const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);

    // [main-thread] Answer to clap_host.request_callback.
    void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_descriptor) == 88);
static_assert(offsetof(clap_plugin_descriptor, id) == 16);
static_assert(offsetof(clap_plugin_descriptor, version) == 64);
static_assert(offsetof(clap_plugin_descriptor, description) == 72);
static_assert(offsetof(clap_plugin_descriptor, features) == 80);

static_assert(sizeof(clap_plugin) == 96);
static_assert(offsetof(clap_plugin, plugin_data) == 8);
static_assert(offsetof(clap_plugin, init) == 16);
static_assert(offsetof(clap_plugin, activate) == 32);
static_assert(offsetof(clap_plugin, process) == 72);
static_assert(offsetof(clap_plugin, get_extension) == 80);
static_assert(offsetof(clap_plugin, on_main_thread) == 88);
