// The module's entry record and the plug-in factory it hands out.
// Order: init(module path) → get_factory("clap.plugin-factory") →
// factory calls … → deinit. init and deinit pair up; hosts may nest them.
#pragma once

#include "platform/clap/abi.h"
#include "platform/clap/host.h"
#include "platform/clap/plugin.h"

extern "C" {

typedef struct clap_plugin_entry {
    clap_version_t clap_version;

    // [main-thread] False makes the host unload the module.
    bool(CLAP_ABI* init)(const char* plugin_path);
    // [main-thread] Matches one init.
    void(CLAP_ABI* deinit)(void);
    // [thread-safe] A factory by id, or null; valid until the last deinit.
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

typedef struct clap_plugin_factory {
    // [thread-safe]
    uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);
    // [thread-safe] Null for an index out of range.
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, uint32_t index);
    // [main-thread] A new, uninitialised plug-in, or null.
    const clap_plugin_t*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory,
                                                  const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_entry) == 40);
static_assert(offsetof(clap_plugin_entry, init) == 16);
static_assert(offsetof(clap_plugin_entry, get_factory) == 32);
static_assert(sizeof(clap_plugin_factory) == 24);
