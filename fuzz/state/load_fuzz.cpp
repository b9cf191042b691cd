// A full state load through the instance, as a host calls it, with the fuzz
// input as the stream (read in small pieces). No crash and no fault ("Plugin
// panicked"); a refused load reports one of its own texts and changes nothing;
// an accepted one leaves a state that saves and loads back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz/quiet_stderr.h"
#include "tests/plugin/test_host.h"

namespace {

bool load(const testhost::Plugin& plugin, std::vector<uint8_t> bytes, size_t chunk) {
    testhost::InStream in(std::move(bytes), chunk);
    QuietStderr quiet;
    return plugin.state().load(plugin.get(), in.clap());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testhost::Host host;
    static const testhost::Plugin plugin(host);

    host.clear();
    const std::vector<uint8_t> before = plugin.save();
    const size_t chunk = 1 + (size ? data[0] % 13 : 0);
    if (load(plugin, std::vector<uint8_t>(data, data + size), chunk)) {
        if (!host.log.empty()) std::abort();
        // What was accepted is now the state, whole: saving and loading it changes nothing.
        const std::vector<uint8_t> after = plugin.save();
        if (!load(plugin, after, 64)) std::abort();
        if (plugin.save() != after) std::abort();
    } else {
        if (host.log != testhost::LogLines{{CLAP_LOG_ERROR, "invalid state (details on stderr)"}}) std::abort();
        if (plugin.save() != before) std::abort();
    }
    return 0;
}
