// "clap.log" (host side): a line of text for the host's log, with a severity.
#pragma once

#include "platform/clap/host.h"

extern "C" {

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

typedef int32_t clap_log_severity;
enum : int32_t {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,    // the host broke the protocol
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,  // the plug-in broke it
};

typedef struct clap_host_log {
    // [thread-safe] msg is NUL-terminated and borrowed for the call.
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

}  // extern "C"

static_assert(sizeof(clap_host_log) == 8);
