// The host as a plug-in sees it. The host pointer given to create_plugin stays
// valid until the plug-in is destroyed; extension tables it answers stay valid
// as long as the host does. get_extension may be called from init on.
#pragma once

#include "platform/clap/abi.h"

extern "C" {

typedef struct clap_host {
    clap_version_t clap_version;  // the CLAP version the host speaks
    void* host_data;              // host-owned

    const char* name;  // never null
    const char* vendor;
    const char* url;
    const char* version;  // never null

    // [thread-safe] A host extension table by id, or null.
    const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);
    // [thread-safe] Deactivate and activate the plug-in again.
    void(CLAP_ABI* request_restart)(const struct clap_host* host);
    // [thread-safe] Activate and start processing.
    void(CLAP_ABI* request_process)(const struct clap_host* host);
    // [thread-safe] Call clap_plugin.on_main_thread soon.
    void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

}  // extern "C"

static_assert(sizeof(clap_host) == 88);
static_assert(offsetof(clap_host, host_data) == 16);
static_assert(offsetof(clap_host, name) == 24);
static_assert(offsetof(clap_host, get_extension) == 56);
static_assert(offsetof(clap_host, request_callback) == 80);
