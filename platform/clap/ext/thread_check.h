// "clap.thread-check" (host side): which of the host's threads is calling.
#pragma once

#include "platform/clap/host.h"

extern "C" {

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

typedef struct clap_host_thread_check {
    // [thread-safe]
    bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);
    // [thread-safe]
    bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

}  // extern "C"

static_assert(sizeof(clap_host_thread_check) == 16);
