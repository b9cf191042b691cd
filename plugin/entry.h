// The module's CLAP entry, bound directly by the VST3 adapter in the same module
// (not exported). init builds the descriptor and the factory once and counts the
// calls; get_factory answers only "clap.plugin-factory"; the last deinit drops
// them. All three serialise on one mutex. Hosts destroy their instances first.
//
//   clap_entry.init(path); f = clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID);
//   ... f->create_plugin(f, host, "labs.kestro.morvex") ...; clap_entry.deinit();
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/clap/entry.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace entry {

// [main-thread] True; the path is not used.
bool CLAP_ABI init(const char* plugin_path);
// [main-thread] The last one drops the descriptor and the factory.
void CLAP_ABI deinit();
// [thread-safe] The factory for exactly "clap.plugin-factory", else null. Builds
// the descriptor and factory (count 1) when no init came first.
const void* CLAP_ABI get_factory(const char* factory_id);

// Inspection for tests: the outstanding init count, 0 while nothing is built.
uint64_t init_count();

}  // namespace entry

namespace descriptor {

// The null-terminated array of pointers into `features`; only the null for an
// empty list. The texts must outlive the array.
std::vector<const char*> features(std::span<const char* const> features);

}  // namespace descriptor
