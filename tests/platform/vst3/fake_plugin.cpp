#include "fake_plugin.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace fake {

namespace {
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};

// Marks one call of the audio side for its length.
struct Inside {
    Inside() {
        if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
    }
    ~Inside() { g_inside.fetch_sub(1); }
};
}  // namespace

World& world() {
    static World w;
    return w;
}

int overlapping_calls() { return g_overlaps.load(); }

void set_own(clap_id id, double value) {
    if (id == kGain) world().gain = value;
    if (id == kMode) world().mode = value;
    if (id == kSecret) world().secret = value;
}

void reset() {
    World& w = world();
    int inits = w.entry_inits, deinits = w.entry_deinits, live = w.live;
    std::string path = w.init_path;
    w = World{};
    // The entry and live instances span tests; only their counts survive.
    w.entry_inits = inits;
    w.entry_deinits = deinits;
    w.init_path = path;
    w.live = live;
    g_overlaps.store(0);
}

namespace {

const char* const kFeatures[] = {"audio-effect", "distortion", "stereo", nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "labs.kestro.morvex", "Morvex", "Kestro Labs", "", "", "", "0.3.1", "", kFeatures,
};

const char* const kModes[] = {"Off", "Soft", "Hard", "Fold"};

void call(std::string text) { world().calls.push_back(std::move(text)); }

double* value_of(clap_id id) {
    World& w = world();
    if (id == kGain) return &w.gain;
    if (id == kMode) return &w.mode;
    if (id == kSecret) return &w.secret;
    return nullptr;
}

template <class T>
const T* host_ext(const char* id) {
    const clap_host_t* h = world().host;
    return h ? static_cast<const T*>(h->get_extension(h, id)) : nullptr;
}

void apply(const clap_input_events_t* in, std::vector<SeenEvent>& seen) {
    uint32_t n = in->size(in);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t* e = in->get(in, i);
        if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE) continue;
        auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        seen.push_back({CLAP_EVENT_PARAM_VALUE, e->time, v->param_id, v->value});
        if (double* d = value_of(v->param_id)) *d = v->value;
    }
}

void emit(const std::vector<Emit>& list, const clap_output_events_t* out) {
    for (const Emit& e : list) {
        if (e.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t v{};
            v.header = {sizeof v, e.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            v.param_id = e.id;
            v.note_id = -1;
            v.port_index = v.channel = v.key = -1;
            v.value = e.value;
            out->try_push(out, &v.header);
        } else {
            clap_event_param_gesture_t g{};
            g.header = {sizeof g, e.time, CLAP_CORE_EVENT_SPACE_ID, e.type, 0};
            g.param_id = e.id;
            out->try_push(out, &g.header);
        }
    }
}

// --- extensions -------------------------------------------------------------------

uint32_t CLAP_ABI params_count(const clap_plugin_t*) { return 3; }

bool CLAP_ABI params_info(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    *info = {};
    switch (index) {
        case 0:
            *info = {kGain, CLAP_PARAM_IS_AUTOMATABLE, nullptr, "Gain", "", -24, 24, 0};
            return true;
        case 1:
            *info = {kMode, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM, nullptr, "Mode", "",
                     0, 3, 1};
            return true;
        case 2:
            *info = {kSecret, CLAP_PARAM_IS_HIDDEN, nullptr, "Secret", "", 0, 1, 0.5};
            return true;
        default:
            return false;
    }
}

bool CLAP_ABI params_value(const clap_plugin_t*, clap_id id, double* out) {
    double* v = value_of(id);
    if (!v) return false;
    *out = *v;
    return true;
}

bool CLAP_ABI params_to_text(const clap_plugin_t*, clap_id id, double value, char* buf, uint32_t size) {
    std::string text;
    if (id == kGain)
        text = fmt::format("{:.1f} dB", value);
    else if (id == kMode && value >= 0 && value <= 3)
        text = kModes[int(value)];
    else
        return false;
    if (size == 0) return false;
    std::snprintf(buf, size, "%s", text.c_str());
    return true;
}

bool CLAP_ABI params_from_text(const clap_plugin_t*, clap_id id, const char* text, double* out) {
    if (id == kMode) {
        for (int i = 0; i < 4; ++i)
            if (std::strcmp(text, kModes[i]) == 0) {
                *out = i;
                return true;
            }
        return false;
    }
    if (id == kGain) {
        char* end = nullptr;
        double v = std::strtod(text, &end);
        if (end == text) return false;
        *out = v;
        return true;
    }
    return false;
}

void CLAP_ABI params_flush(const clap_plugin_t*, const clap_input_events_t* in, const clap_output_events_t* out) {
    Inside inside;
    call("flush");
    apply(in, world().flushed);
    emit(world().emit_in_flush, out);
}

const clap_plugin_params_t kParams = {params_count, params_info, params_value, params_to_text, params_from_text,
                                      params_flush};

uint32_t CLAP_ABI ports_count(const clap_plugin_t*, bool) { return 1; }

bool CLAP_ABI ports_get(const clap_plugin_t*, uint32_t index, bool, clap_audio_port_info_t* info) {
    if (index != 0) return false;
    *info = {};
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "main");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;
    return true;
}

const clap_plugin_audio_ports_t kPorts = {ports_count, ports_get};

bool write_state(const clap_ostream_t* s, std::span<const clap_state_now_value_t> ahead = {}) {
    World& w = world();
    double values[3] = {w.gain, w.mode, w.secret};
    for (const clap_state_now_value_t& v : ahead) {
        if (v.id == kGain) values[0] = v.value;
        if (v.id == kMode) values[1] = v.value;
        if (v.id == kSecret) values[2] = v.value;
    }
    uint8_t bytes[4 + 3 * 8];
    std::memcpy(bytes, "FAKE", 4);
    std::memcpy(bytes + 4, values, sizeof values);
    // Two writes: the adapter must take streams in pieces.
    return s->write(s, bytes, 10) == 10 && s->write(s, bytes + 10, sizeof bytes - 10) == int64_t(sizeof bytes - 10);
}

bool CLAP_ABI state_save(const clap_plugin_t*, const clap_ostream_t* s) {
    call("save");
    return write_state(s);
}

bool CLAP_ABI state_load(const clap_plugin_t*, const clap_istream_t* s) {
    call("load");
    uint8_t bytes[64];
    size_t got = 0;
    for (;;) {
        int64_t n = s->read(s, bytes + got, sizeof bytes - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += size_t(n);
        if (got == sizeof bytes) break;
    }
    if (world().fail_load || got != 28 || std::memcmp(bytes, "FAKE", 4) != 0) return false;
    World& w = world();
    std::memcpy(&w.gain, bytes + 4, 8);
    std::memcpy(&w.mode, bytes + 12, 8);
    std::memcpy(&w.secret, bytes + 20, 8);
    if (auto* p = host_ext<clap_host_params_t>(CLAP_EXT_PARAMS)) p->rescan(world().host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

const clap_plugin_state_t kState = {state_save, state_load};

// The state as save would give it with the host values it has not had yet (not logged
// as a call: it may come from any thread).
bool CLAP_ABI state_save_now(const clap_plugin_t*, const clap_ostream_t* s, const clap_state_now_value_t* ahead,
                             uint32_t count) {
    return write_state(s, {ahead, count});
}
const clap_plugin_state_now_t kStateNow = {state_save_now};

uint32_t CLAP_ABI latency_get(const clap_plugin_t*) { return 0; }
const clap_plugin_latency_t kLatency = {latency_get};

void CLAP_ABI on_timer(const clap_plugin_t*, clap_id id) { call(fmt::format("on_timer {}", id)); }
const clap_plugin_timer_support_t kTimer = {on_timer};

// --- the plug-in object -----------------------------------------------------------------

bool CLAP_ABI plugin_init(const clap_plugin_t*) {
    call("init");
    World& w = world();
    if (w.fail_init) return false;
    if (auto* log = host_ext<clap_host_log_t>(CLAP_EXT_LOG)) log->log(w.host, CLAP_LOG_INFO, "hello");
    if (w.timer_period)
        if (auto* t = host_ext<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT))
            w.timer_registered = t->register_timer(w.host, w.timer_period, &w.timer_id);
    return true;
}

void CLAP_ABI plugin_destroy(const clap_plugin_t* p) {
    call("destroy");
    --world().live;
    delete p;
}

bool CLAP_ABI plugin_activate(const clap_plugin_t*, double rate, uint32_t min_frames, uint32_t max_frames) {
    call(fmt::format("activate {} {} {}", rate, min_frames, max_frames));
    return !world().fail_activate;
}

void CLAP_ABI plugin_deactivate(const clap_plugin_t*) { call("deactivate"); }

bool CLAP_ABI plugin_start(const clap_plugin_t*) {
    Inside inside;
    call("start_processing");
    return true;
}

void CLAP_ABI plugin_stop(const clap_plugin_t*) {
    Inside inside;
    call("stop_processing");
}

void CLAP_ABI plugin_reset(const clap_plugin_t*) { call("reset"); }

clap_process_status CLAP_ABI plugin_process(const clap_plugin_t*, const clap_process_t* p) {
    Inside inside;
    World& w = world();
    call(fmt::format("process {}", p->frames_count));
    if (auto* tc = host_ext<clap_host_thread_check_t>(CLAP_EXT_THREAD_CHECK))
        w.audio_thread_in_process = tc->is_audio_thread(w.host);
    w.transport_seen = p->transport != nullptr;
    if (p->transport) w.transport = *p->transport;
    apply(p->in_events, w.processed);
    w.last_in_channels = p->audio_inputs_count ? p->audio_inputs[0].channel_count : 0;
    w.last_out_channels = p->audio_outputs_count ? p->audio_outputs[0].channel_count : 0;
    if (p->audio_inputs_count && p->audio_outputs_count) {
        const clap_audio_buffer_t& in = p->audio_inputs[0];
        clap_audio_buffer_t& out = p->audio_outputs[0];
        w.last_in_place = in.channel_count && out.channel_count && in.data32[0] == out.data32[0];
        for (uint32_t c = 0; c < out.channel_count; ++c)
            for (uint32_t i = 0; i < p->frames_count; ++i)
                out.data32[c][i] = c < in.channel_count ? in.data32[c][i] * 0.5f : 0.0f;
    }
    emit(w.emit_in_process, p->out_events);
    return w.process_status;
}

const void* CLAP_ABI plugin_extension(const clap_plugin_t*, const char* id) {
    std::string_view s(id);
    if (s == CLAP_EXT_PARAMS) return &kParams;
    if (s == CLAP_EXT_AUDIO_PORTS) return &kPorts;
    if (s == CLAP_EXT_STATE) return &kState;
    if (s == CLAP_EXT_STATE_NOW && !world().no_state_now) return &kStateNow;
    if (s == CLAP_EXT_LATENCY) return &kLatency;
    if (s == CLAP_EXT_TIMER_SUPPORT) return &kTimer;
    return nullptr;
}

void CLAP_ABI plugin_on_main_thread(const clap_plugin_t*) { call("on_main_thread"); }

// --- factory and entry -------------------------------------------------------------------

uint32_t CLAP_ABI factory_count(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* CLAP_ABI factory_descriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* CLAP_ABI factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (!host || std::strcmp(id, kDescriptor.id) != 0) return nullptr;
    World& w = world();
    w.host = host;
    w.host_name = host->name ? host->name : "";
    ++w.live;
    call("create");
    return new clap_plugin_t{&kDescriptor,     nullptr,        plugin_init,     plugin_destroy,
                             plugin_activate,  plugin_deactivate, plugin_start, plugin_stop,
                             plugin_reset,     plugin_process, plugin_extension, plugin_on_main_thread};
}

const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};

bool CLAP_ABI entry_init(const char* path) {
    ++world().entry_inits;
    world().init_path = path ? path : "";
    return true;
}

void CLAP_ABI entry_deinit() { ++world().entry_deinits; }

const void* CLAP_ABI entry_factory(const char* id) {
    return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

const clap_plugin_entry_t entry = {CLAP_VERSION, entry_init, entry_deinit, entry_factory};

}  // namespace fake
