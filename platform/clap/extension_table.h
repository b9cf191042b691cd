// Extension tables as data: a fixed list of (id, table) pairs answered by
// exact C-string match, for the plug-in's get_extension and for a host side
// (the VST3 adapter) answering its own extensions. Lookup of the host's
// extensions goes through host_extension.
//
//   static constexpr clapbind::ExtensionEntry kExtensions[] = {
//       {CLAP_EXT_PARAMS, &kParams}, {CLAP_EXT_STATE, &kState}};
//   return clapbind::find_extension(kExtensions, id);
#pragma once

#include <cstring>
#include <span>

#include "platform/clap/host.h"

namespace clapbind {

struct ExtensionEntry {
    const char* id;     // NUL-terminated, static
    const void* table;  // static table of C functions
};

// The table whose id equals `id` byte for byte up to and including the NUL,
// or null (also for a null id). First match wins. [thread-safe]
inline const void* find_extension(std::span<const ExtensionEntry> entries, const char* id) noexcept {
    if (!id) return nullptr;
    for (const ExtensionEntry& e : entries)
        if (e.id && std::strcmp(e.id, id) == 0) return e.table;
    return nullptr;
}

// The host's table for `id` typed as T, or null when the host, its
// get_extension or the extension is missing. Check the function pointers you
// call: hosts may leave some null. [thread-safe]
template <class T>
const T* host_extension(const clap_host* host, const char* id) noexcept {
    if (!host || !host->get_extension || !id) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

}  // namespace clapbind
