// A full state load through the instance, as a host calls it, with the fuzz
// input as the stream (read in small pieces). No crash and no fault ("Plugin
// panicked"); a refused load reports one of its own texts and changes nothing;
// an accepted one leaves a state that saves and loads back unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/entry.h"
#include "plugin/plugin.h"
#include "product/params.h"

namespace {

std::vector<std::pair<int32_t, std::string>> g_log;

const void* CLAP_ABI host_extension(const clap_host*, const char* id);
void CLAP_ABI host_log(const clap_host*, clap_log_severity s, const char* msg) { g_log.emplace_back(s, msg); }
void CLAP_ABI host_noop(const clap_host*) {}
void CLAP_ABI host_rescan(const clap_host*, clap_param_rescan_flags) {}
void CLAP_ABI host_clear(const clap_host*, clap_id, clap_param_clear_flags) {}

const clap_host_log kLog{&host_log};
const clap_host_params kParams{&host_rescan, &host_clear, &host_noop};
const void* CLAP_ABI host_extension(const clap_host*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &kLog;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    return nullptr;
}
const clap_host kHost{CLAP_VERSION, nullptr, "fuzz", "", "", "1", &host_extension, &host_noop, &host_noop, &host_noop};

struct Reader {
    const uint8_t* data;
    size_t size, at, chunk;
};
int64_t CLAP_ABI read(const clap_istream* s, void* out, uint64_t n) {
    auto* r = static_cast<Reader*>(s->ctx);
    const size_t k = std::min<uint64_t>({n, r->chunk, r->size - r->at});
    if (k) std::memcpy(out, r->data + r->at, k);
    r->at += k;
    return int64_t(k);
}

struct Writer {
    std::vector<uint8_t> bytes;
};
int64_t CLAP_ABI write(const clap_ostream* s, const void* in, uint64_t n) {
    auto* w = static_cast<Writer*>(s->ctx);
    w->bytes.insert(w->bytes.end(), static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + n);
    return int64_t(n);
}

std::vector<uint8_t> save(const clap_plugin* p, const clap_plugin_state& state) {
    Writer w;
    clap_ostream out{&w, &write};
    if (!state.save(p, &out)) std::abort();
    return w.bytes;
}

// A refused state prints its details to stderr; thousands of those a second
// would bury the fuzzer's own report, so they go nowhere unless
// MORVEX_FUZZ_VERBOSE is set (rerun a crash with it to see everything).
class QuietStderr {
public:
    QuietStderr() {
        static const bool verbose = std::getenv("MORVEX_FUZZ_VERBOSE") != nullptr;
        static const int null_fd = open("/dev/null", O_WRONLY);
        if (verbose || null_fd < 0) return;
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(null_fd, 2);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_ = -1;
};

bool load(const clap_plugin* p, const clap_plugin_state& state, const uint8_t* data, size_t size, size_t chunk) {
    Reader r{data, size, 0, chunk};
    clap_istream in{&r, &read};
    QuietStderr quiet;
    return state.load(p, &in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const clap_plugin* plugin = [] {
        clap_entry.init("");
        auto* f = static_cast<const clap_plugin_factory*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin* p = f->create_plugin(f, &kHost, morvex::kPluginId);
        if (!p || !p->init(p)) std::abort();
        return p;
    }();
    const auto& state = *static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));

    g_log.clear();
    const std::vector<uint8_t> before = save(plugin, state);
    const size_t chunk = 1 + (size ? data[0] % 13 : 0);
    if (load(plugin, state, data, size, chunk)) {
        if (!g_log.empty()) std::abort();
        // What was accepted is now the state, whole: saving and loading it changes nothing.
        const std::vector<uint8_t> after = save(plugin, state);
        if (!load(plugin, state, after.data(), after.size(), 64)) std::abort();
        if (save(plugin, state) != after) std::abort();
    } else {
        if (g_log.size() != 1 || g_log[0].first != CLAP_LOG_ERROR ||
            g_log[0].second != "invalid state (details on stderr)")
            std::abort();
        if (save(plugin, state) != before) std::abort();
    }
    return 0;
}
