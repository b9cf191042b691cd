// Byte streams the host hands to state save and load. Both may move fewer
// bytes than asked; loop until done (see streams.h for helpers that do).
#pragma once

#include "platform/clap/abi.h"

extern "C" {

typedef struct clap_istream {
    void* ctx;  // host-owned
    // Bytes read into buffer; 0 at the end of the stream, -1 on error.
    int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void* ctx;  // host-owned
    // Bytes accepted from buffer; -1 on error.
    int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

}  // extern "C"

static_assert(sizeof(clap_istream) == 16);
static_assert(sizeof(clap_ostream) == 16);
