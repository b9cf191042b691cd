#include "plugin/plugin.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/clap/extension_table.h"
#include "platform/clap/strings.h"
#include "plugin/glue.h"
#include "plugin/gui.h"
#include "plugin/params.h"
#include "plugin/state.h"
#include "product/info.h"
#include "product/params.h"

using clapbind::Needs;
using glue::Activity;
using glue::Reply;

// --- construction ---------------------------------------------------------

Result<std::unique_ptr<PluginShared>> PluginShared::make(ParamTable params) {
    auto map = ParamIdMap::make(params);
    if (!map) {
        clapbind::stderr_line(std::string(morvex::kPluginId) + ": ", map.error());
        return Error{"invalid parameter table (details on stderr)"};
    }
    return std::make_unique<PluginShared>(params, std::move(*map));
}

PluginMain::PluginMain(const clap_host* host_, const PluginShared& shared_, const ProductInfo& product_)
    : host(host_), shared(&shared_), product(&product_) {
    // The table's defaults as written; the Bridge and the Engine start from them.
    std::vector<float> values;
    values.reserve(product_.params.size());
    for (const ParamSpec& spec : product_.params) values.push_back(spec.default_value);
    auto ends = Bridge::make(values, Bridge::kRingCapacity, 0);

    EditorState state = product_.build_editor(
        std::make_unique<LiveStateLink>(shared_.live, host_, std::make_unique<EditorLink>(std::move(ends.first))));
    state.product_name = std::string(product_.display_name);
    state.product_version = std::string(product_.version);
    if (auto store = product_preset_store(product_)) state.set_presets(std::move(store), product_.factory_presets);
    editor = Shared<EditorState>::make(std::move(state));

    link.emplace(std::move(ends.second));
    refresh_live_state();
}

void PluginMain::request_flush_if_edits() {
    auto state = editor.try_borrow_mut();
    if (!state) return;
    const bool sent = std::exchange(state->edits_sent, false);
    state.release();
    // Also while the host processes: one that stops sending blocks (a silent track)
    // calls the flush instead; one that sends them takes the edits with the next block.
    if (!sent) return;
    auto* params = clapbind::host_extension<clap_host_params>(host, CLAP_EXT_PARAMS);
    if (params && params->request_flush) params->request_flush(host);
}

Plugin::Plugin(const clap_host* host_, std::unique_ptr<PluginShared> shared_, const ProductInfo& product)
    : shared(std::move(shared_)), host(host_), main(host_, *shared, product) {}

Result<std::unique_ptr<Plugin>> Plugin::construct(const clap_host* host, const ProductInfo& product) {
    auto shared = PluginShared::make(product.params);
    if (!shared) return Error{shared.error()};
    return std::make_unique<Plugin>(host, std::move(*shared), product);
}

Status Plugin::build_processor(double sample_rate) {
    auto made = AudioProcessor::make(sample_rate, main.link, *shared);
    if (!made) return Error{made.error()};
    processor = std::move(*made);
    uint8_t inactive = 0;
    if (!active.compare_exchange_strong(inactive, 1, std::memory_order_acq_rel))
        fault("active mark set while the processor was being built");
    return {};
}

void Plugin::drop_processor() {
    uint8_t was = 1;
    if (!active.compare_exchange_strong(was, 0, std::memory_order_acq_rel)) return;
    std::unique_ptr<AudioProcessor> p = std::move(processor);
    if (p) main.link.emplace(std::move(*p).take_link());
}

// --- the instance record ----------------------------------------------------

Instance* instance_of(const clap_plugin* plugin) {
    return plugin ? static_cast<Instance*>(plugin->plugin_data) : nullptr;
}

namespace glue {

Instance* admit(const clap_plugin* object, Needs needs, Activity activity) noexcept {
    if (!object) {
        report(nullptr, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kNullPlugin);
        return nullptr;
    }
    auto* inst = static_cast<Instance*>(object->plugin_data);
    if (!inst) {
        report(nullptr, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kDestroyed);
        return nullptr;
    }
    if (auto why = clapbind::state_misuse(inst->state.load(), needs)) {
        report(inst->host, CLAP_LOG_HOST_MISBEHAVING, *why);
        return nullptr;
    }
    if (activity != Activity::Any) {
        // Ready, so the plug-in is there.
        const bool active = inst->plugin && inst->plugin->is_active();
        if (activity == Activity::Active && !active) {
            report(inst->host, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kNotActivated);
            return nullptr;
        }
        if (activity == Activity::Inactive && active) {
            report(inst->host, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kAlreadyActivated);
            return nullptr;
        }
    }
    return inst;
}

}  // namespace glue

// --- extensions answered here -----------------------------------------------

namespace {

constexpr clap_plugin_audio_ports kAudioPorts{&Plugin::audio_ports_count, &Plugin::audio_port_info};
constexpr clap_plugin_note_ports kNotePorts{&Plugin::note_ports_count, &Plugin::note_port_info};
constexpr clap_plugin_latency kLatency{&Plugin::latency};

const clapbind::ExtensionEntry kExtensions[] = {
    {CLAP_EXT_AUDIO_PORTS, &kAudioPorts}, {CLAP_EXT_NOTE_PORTS, &kNotePorts},
    {CLAP_EXT_LATENCY, &kLatency},        {CLAP_EXT_PARAMS, &params_extension},
    {CLAP_EXT_STATE, &state_extension},   {CLAP_EXT_GUI, &gui_extension},
    {CLAP_EXT_TIMER_SUPPORT, &timer_extension}, {CLAP_EXT_STATE_NOW, &state_now_extension},
};

}  // namespace

// --- the plug-in object's callbacks ----------------------------------------

bool Plugin::init(const clap_plugin* object) {
    if (!object) {
        glue::report(nullptr, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kNullPlugin);
        return false;
    }
    auto* inst = static_cast<Instance*>(object->plugin_data);
    if (!inst) {
        glue::report(nullptr, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kDestroyed);
        return false;
    }
    auto expected = clapbind::InstanceState::Created;
    if (!inst->state.compare_exchange(expected, clapbind::InstanceState::Initialising)) {
        glue::report(inst->host, CLAP_LOG_HOST_MISBEHAVING, *clapbind::init_refusal_text(expected));
        return false;
    }
    auto built = clapbind::fault_barrier(inst->host, [&] { return Plugin::construct(inst->host, *inst->product); });
    if (!built || !*built) {
        inst->state.store(clapbind::InstanceState::InitFailed);
        if (built) glue::report(inst->host, CLAP_LOG_ERROR, built->error());
        return false;
    }
    inst->plugin = std::move(**built);
    inst->state.store(clapbind::InstanceState::Ready);
    return true;
}

void Plugin::destroy(const clap_plugin* object) {
    if (!object) {
        glue::report(nullptr, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kNullPlugin);
        return;
    }
    auto* inst = static_cast<Instance*>(object->plugin_data);
    if (!inst) {
        glue::report(nullptr, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kDestroyed);
        return;
    }
    const auto before = inst->state.exchange(clapbind::InstanceState::Destroying);
    if (before == clapbind::InstanceState::Destroying) {
        glue::report(inst->host, CLAP_LOG_HOST_MISBEHAVING, clapbind::text::kDestroying);
        return;
    }
    clapbind::fault_barrier(inst->host, [&] {
        // The AudioLink goes home first, so the ring's consumer end is dropped
        // with the rest of PluginMain and not inside an Engine.
        if (inst->plugin) inst->plugin->drop_processor();
        inst->plugin.reset();
    });
    delete inst;
}

bool Plugin::activate(const clap_plugin* object, double rate, uint32_t min_frames, uint32_t max_frames) {
    return glue::call<bool>(object, Needs::Ready, Activity::Inactive, false, [&](Instance& i) -> Reply<bool> {
        // The counts are not used; backwards ones are still a host error worth reporting.
        if (min_frames > max_frames) return Reply<bool>::misuse(clapbind::frame_counts_text(min_frames, max_frames));
        auto built = i.plugin->build_processor(rate);
        if (!built) return Error{built.error()};
        return true;
    });
}

void Plugin::deactivate(const clap_plugin* object) {
    glue::call_void(object, Needs::Ready, Activity::Active, [](Instance& i) -> Reply<glue::Done> {
        i.plugin->drop_processor();
        return glue::Done{};
    });
}

bool Plugin::start_processing(const clap_plugin* object) {
    return glue::call<bool>(object, Needs::Ready, Activity::Active, false, [](Instance& i) -> Reply<bool> {
        i.plugin->shared->processing.store(1, std::memory_order_relaxed);
        return true;
    });
}

void Plugin::stop_processing(const clap_plugin* object) {
    glue::call_void(object, Needs::Ready, Activity::Active, [](Instance& i) -> Reply<glue::Done> {
        i.plugin->shared->processing.store(0, std::memory_order_relaxed);
        return glue::Done{};
    });
}

void Plugin::reset(const clap_plugin* object) {
    glue::call_void(object, Needs::Ready, Activity::Active, [](Instance& i) -> Reply<glue::Done> {
        i.plugin->processor->reset();
        return glue::Done{};
    });
}

clap_process_status Plugin::process(const clap_plugin* object, const clap_process* p) {
    return glue::call<clap_process_status>(
        object, Needs::Ready, Activity::Active, CLAP_PROCESS_ERROR, [&](Instance& i) -> Reply<clap_process_status> {
            if (!p) return Reply<clap_process_status>::misuse(clapbind::null_pointer_text("clap_process"));
            // Without the lists the editor's queued edits would be lost: refuse the block.
            if (!p->in_events) return Reply<clap_process_status>::misuse(clapbind::null_pointer_text("clap_input_events"));
            if (!p->out_events)
                return Reply<clap_process_status>::misuse(clapbind::null_pointer_text("clap_output_events"));
            if (p->transport && !clapbind::is_core(p->transport->header, CLAP_EVENT_TRANSPORT))
                fault("the transport is not a core transport event");
            auto status = i.plugin->processor->process(*p);
            if (!status) return Error{status.error()};
            return *status;
        });
}

const void* Plugin::get_extension(const clap_plugin* object, const char* id) {
    return glue::call<const void*>(object, Needs::ReadyOrInitialising, Activity::Any, nullptr,
                                   [&](Instance&) -> Reply<const void*> {
                                       return clapbind::find_extension(kExtensions, id);
                                   });
}

// Asked for when the state's strings changed (LiveStateLink): they are taken again.
void Plugin::on_main_thread(const clap_plugin* object) {
    glue::call_void(object, Needs::Ready, Activity::Any, [](Instance& i) -> Reply<glue::Done> {
        i.plugin->main.refresh_live_state();
        return glue::Done{};
    });
}

// --- audio ports, note ports, latency ---------------------------------------

uint32_t Plugin::audio_ports_count(const clap_plugin* object, bool) {
    return glue::call<uint32_t>(object, Needs::Ready, Activity::Any, 0u,
                                [](Instance&) -> Reply<uint32_t> { return 1u; });
}

bool Plugin::audio_port_info(const clap_plugin* object, uint32_t index, bool, clap_audio_port_info* info) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance&) -> Reply<bool> {
        if (!info) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_audio_port_info"));
        if (index != 0) return false;
        *info = clap_audio_port_info{};
        info->id = 0;
        clapbind::write_c_string(info->name, "main");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = 0;
        return true;
    });
}

uint32_t Plugin::note_ports_count(const clap_plugin* object, bool) {
    return glue::call<uint32_t>(object, Needs::Ready, Activity::Any, 0u,
                                [](Instance&) -> Reply<uint32_t> { return 0u; });
}

bool Plugin::note_port_info(const clap_plugin* object, uint32_t, bool, clap_note_port_info* info) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance&) -> Reply<bool> {
        if (!info) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_note_port_info"));
        return false;
    });
}

uint32_t Plugin::latency(const clap_plugin* object) {
    return glue::call<uint32_t>(object, Needs::Ready, Activity::Any, 0u,
                                [](Instance&) -> Reply<uint32_t> { return 0u; });
}

// --- creation ---------------------------------------------------------------

const clap_plugin* create_instance(const clap_host* host, const clap_plugin_descriptor* descriptor,
                                   const ProductInfo& product) {
    auto inst = std::make_unique<Instance>();
    inst->host = host;
    inst->product = &product;
    inst->object = clap_plugin{
        .desc = descriptor,
        .plugin_data = inst.get(),
        .init = &Plugin::init,
        .destroy = &Plugin::destroy,
        .activate = &Plugin::activate,
        .deactivate = &Plugin::deactivate,
        .start_processing = &Plugin::start_processing,
        .stop_processing = &Plugin::stop_processing,
        .reset = &Plugin::reset,
        .process = &Plugin::process,
        .get_extension = &Plugin::get_extension,
        .on_main_thread = &Plugin::on_main_thread,
    };
    return &inst.release()->object;
}
