#include "platform/vst3/component.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "platform/vst3/module.h"
#include "platform/vst3/state_io.h"
#include "platform/vst3/strings.h"

namespace vst3 {

namespace {

// Calls inside process and setProcessing count as the audio thread for the
// plug-in's thread checks, whichever thread the host uses.
thread_local int t_audio_depth = 0;

struct AudioScope {
    AudioScope() { ++t_audio_depth; }
    ~AudioScope() { --t_audio_depth; }
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;
};

// Misuse seen on the audio thread, reported from the main thread.
enum Misuse : uint32 {
    kProcessInactive = 1 << 0,
    kProcess64 = 1 << 1,
    kEventsDropped = 1 << 2,
    kStartFailed = 1 << 3,
};

constexpr uint32 kMaxChannels = 64;

SpeakerArrangement default_arrangement(uint32 channels) {
    if (channels == 0) return speaker::kEmpty;
    if (channels == 1) return speaker::kMono;
    if (channels == 2) return speaker::kStereo;
    if (channels >= 64) return ~SpeakerArrangement(0);
    return (SpeakerArrangement(1) << channels) - 1;
}

// Mono and stereo for ports of up to two channels; a wider port keeps its own layout.
bool arrangement_allowed(uint32 port_channels, SpeakerArrangement a) {
    if (port_channels <= 2) return a == speaker::kMono || (a == speaker::kStereo && port_channels == 2);
    return a == default_arrangement(port_channels);
}

int64 fixed_point(double value, int64 factor) {
    double v = value * double(factor);
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
    return std::llround(v);
}

const char* severity_name(clap_log_severity s) {
    switch (s) {
        case CLAP_LOG_DEBUG: return "debug";
        case CLAP_LOG_INFO: return "info";
        case CLAP_LOG_WARNING: return "warning";
        case CLAP_LOG_ERROR: return "error";
        case CLAP_LOG_FATAL: return "fatal";
        case CLAP_LOG_HOST_MISBEHAVING: return "host misbehaving";
        case CLAP_LOG_PLUGIN_MISBEHAVING: return "plug-in misbehaving";
        default: return "log";
    }
}

// No exception crosses into the host: a failure inside the adapter is
// reported and answered with the method's failure value.
template <class R, class F>
R guarded(const Module& module, const char* what, R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            module.log(fmt::format("{} failed: {}", what, e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            module.log(fmt::format("{} failed", what));
        } catch (...) {
        }
    }
    return failure;
}

}  // namespace

// --- construction ---------------------------------------------------------------

Component* Component::create(Module& module, const clap_plugin_factory_t* factory,
                             const clap_plugin_descriptor_t* descriptor) {
    if (!factory || !factory->create_plugin || !descriptor || !descriptor->id) return nullptr;
    auto* c = new Component(module, factory, descriptor);
    c->plugin_ = factory->create_plugin(factory, &c->host_, c->plugin_id_.c_str());
    if (!c->plugin_) {
        c->release();
        return nullptr;
    }
    return c;
}

Component::Component(Module& module, const clap_plugin_factory_t* factory, const clap_plugin_descriptor_t* d)
    : module_(module),
      factory_(factory),
      plugin_id_(d->id),
      plugin_name_(d->name ? d->name : d->id),
      main_thread_(std::this_thread::get_id()) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = host_name_.c_str();
    host_.vendor = "";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = &Component::host_get_extension;
    host_.request_restart = &Component::host_request_restart;
    host_.request_process = &Component::host_request_process;
    host_.request_callback = &Component::host_request_callback;

    audio_in_ = {&audio_view_, &Component::in_events_size, &Component::in_events_get};
    main_in_ = {&main_view_, &Component::in_events_size, &Component::in_events_get};
    audio_out_ = {this, &Component::audio_out_try_push};
    main_out_ = {this, &Component::main_out_try_push};

    module_.component_created();
    module_.hub().attach(this);
}

Component::~Component() {
    shutdown();
    module_.hub().detach(this);
    // Last: it may end the CLAP entry.
    module_.component_destroyed();
}

void Component::shutdown() {
    if (plugin_) {
        if (active_.load()) deactivate_plugin();
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    init_count_ = 0;
    params_ext_ = nullptr;
    ports_ext_ = nullptr;
    state_ext_ = nullptr;
    latency_ext_ = nullptr;
    tail_ext_ = nullptr;
    timer_ext_ = nullptr;
    timers_.clear();
    open_gestures_.clear();
    pending_values_.clear();
    if (handler2_) handler2_->release();
    if (handler_) handler_->release();
    handler2_ = nullptr;
    handler_ = nullptr;
}

void Component::log_line(std::string_view text) const { module_.log(fmt::format("{}: {}", plugin_name_, text)); }

tresult Component::not_initialised(const char* what) {
    log_line(fmt::format("{} called before initialize (host misuse)", what));
    return kNotInitialized;
}

// --- FUnknown ---------------------------------------------------------------------

tresult VST3_API Component::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    void* p = nullptr;
    if (FUnknown::iid.matches(iid) || IPluginBase::iid.matches(iid) || IComponent::iid.matches(iid))
        p = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.matches(iid))
        p = static_cast<IAudioProcessor*>(this);
    else if (IEditController::iid.matches(iid))
        p = static_cast<IEditController*>(this);
    else if (IProcessContextRequirements::iid.matches(iid))
        p = static_cast<IProcessContextRequirements*>(this);
    else if (IConnectionPoint::iid.matches(iid))
        p = static_cast<IConnectionPoint*>(this);
    if (!p) return kNoInterface;
    addRef();
    *obj = p;
    return kResultOk;
}

uint32 VST3_API Component::addRef() { return refs_.fetch_add(1) + 1; }

uint32 VST3_API Component::release() {
    uint32 n = refs_.fetch_sub(1) - 1;
    if (n == 0) {
        guarded(module_, "release", 0, [&] {
            delete this;
            return 0;
        });
    }
    return n;
}

// --- IPluginBase --------------------------------------------------------------------

tresult VST3_API Component::initialize(FUnknown* context) {
    return guarded(module_, "initialize", kInternalError, [&]() -> tresult {
        if (init_count_ > 0) {
            // The host initialises the component and, through the same
            // object, the controller; only the first one starts the plug-in.
            ++init_count_;
            return kResultOk;
        }
        main_thread_ = std::this_thread::get_id();
        IHostApplication* app = nullptr;
        if (context && context->queryInterface(IHostApplication::iid.tuid(), reinterpret_cast<void**>(&app)) ==
                           kResultOk &&
            app) {
            String128 name{};
            if (app->getName(name) == kResultOk) {
                std::string n = utf16::to_utf8(utf16::view(name, 128));
                if (!n.empty()) host_name_ = n;
            }
            app->release();
        }
        host_.name = host_name_.c_str();

        if (!plugin_) plugin_ = factory_->create_plugin(factory_, &host_, plugin_id_.c_str());
        if (!plugin_) {
            log_line("the plug-in could not be created");
            return kResultFalse;
        }
        if (!plugin_->init || !plugin_->init(plugin_)) {
            log_line("the plug-in failed to initialise");
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
            return kResultFalse;
        }
        init_count_ = 1;
        auto ext = [&](const char* id) { return plugin_->get_extension ? plugin_->get_extension(plugin_, id) : nullptr; };
        params_ext_ = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
        ports_ext_ = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
        state_ext_ = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
        latency_ext_ = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
        tail_ext_ = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
        timer_ext_ = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
        read_ports();
        read_params();
        return kResultOk;
    });
}

tresult VST3_API Component::terminate() {
    return guarded(module_, "terminate", kInternalError, [&]() -> tresult {
        if (init_count_ <= 0) {
            log_line("terminate without initialize (host misuse)");
            return kResultFalse;
        }
        if (--init_count_ > 0) return kResultOk;
        shutdown();
        return kResultOk;
    });
}

void Component::read_ports() {
    inputs_.clear();
    outputs_.clear();
    if (!ports_ext_ || !ports_ext_->count || !ports_ext_->get) return;
    for (bool is_input : {true, false}) {
        auto& buses = is_input ? inputs_ : outputs_;
        uint32_t n = ports_ext_->count(plugin_, is_input);
        for (uint32_t i = 0; i < n; ++i) {
            clap_audio_port_info_t info{};
            if (!ports_ext_->get(plugin_, i, is_input, &info)) continue;
            Bus b;
            b.name = std::string(utf8::view(info.name, sizeof info.name));
            b.port_id = info.id;
            b.port_channels = std::min(info.channel_count, kMaxChannels);
            b.in_place_pair = info.in_place_pair;
            b.main = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
            b.active = b.main;
            b.arrangement = default_arrangement(b.port_channels);
            buses.push_back(std::move(b));
        }
    }
}

void Component::read_params() {
    params_ = ParamList::read(plugin_, params_ext_);
    normalized_.assign(params_.size(), 0.0);
    for (size_t i = 0; i < params_.size(); ++i) {
        const ParamEntry& p = params_.at(i);
        double plain = p.def;
        if (params_ext_->get_value) params_ext_->get_value(plugin_, p.id, &plain);
        normalized_[i] = param::to_normalized(p, plain);
    }
}

// --- IComponent ------------------------------------------------------------------------

tresult VST3_API Component::getControllerClassId(TUID class_id) {
    if (!class_id) return kInvalidArgument;
    // This object is its own controller: hosts query IEditController from it.
    return kResultFalse;
}

tresult VST3_API Component::setIoMode(IoMode) { return kNotImplemented; }

int32 VST3_API Component::getBusCount(MediaType type, BusDirection dir) {
    if (type != kAudio) return 0;
    return int32(dir == kInput ? inputs_.size() : dir == kOutput ? outputs_.size() : 0);
}

tresult VST3_API Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    return guarded(module_, "getBusInfo", kInternalError, [&]() -> tresult {
        if (type != kAudio || (dir != kInput && dir != kOutput)) return kInvalidArgument;
        auto& buses = dir == kInput ? inputs_ : outputs_;
        if (index < 0 || size_t(index) >= buses.size()) return kInvalidArgument;
        const Bus& b = buses[size_t(index)];
        bus = {};
        bus.media_type = kAudio;
        bus.direction = dir;
        bus.channel_count = speaker::channel_count(b.arrangement);
        utf16::copy_utf8(bus.name, 128, b.name);
        bus.bus_type = b.main ? kMain : kAux;
        bus.flags = b.main ? uint32(BusInfo::kDefaultActive) : 0u;
        return kResultOk;
    });
}

tresult VST3_API Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult VST3_API Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (type != kAudio || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    auto& buses = dir == kInput ? inputs_ : outputs_;
    if (index < 0 || size_t(index) >= buses.size()) return kInvalidArgument;
    buses[size_t(index)].active = state != 0;
    return kResultOk;
}

tresult VST3_API Component::setActive(TBool state) {
    return guarded(module_, "setActive", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setActive");
        if (state) {
            if (active_.load()) return kResultOk;
            if (!have_setup_) {
                log_line("setActive(true) before setupProcessing (host misuse)");
                return kResultFalse;
            }
            return activate_plugin() ? kResultOk : kResultFalse;
        }
        if (active_.load()) deactivate_plugin();
        return kResultOk;
    });
}

bool Component::activate_plugin() {
    auto max_block = uint32(setup_.max_samples_per_block);
    in_capacity_ = std::max<size_t>(1024, params_.size() * 16);
    in_events_.clear();
    in_events_.reserve(in_capacity_);
    auto size_buses = [&](const std::vector<Bus>& buses, std::vector<std::vector<float*>>& ptrs,
                          std::vector<std::vector<float>>& scratch, std::vector<clap_audio_buffer_t>& bufs) {
        ptrs.assign(buses.size(), {});
        scratch.assign(buses.size(), {});
        bufs.assign(buses.size(), clap_audio_buffer_t{});
        for (size_t i = 0; i < buses.size(); ++i) {
            uint32 channels = std::max<uint32>(
                {buses[i].port_channels, uint32(speaker::channel_count(buses[i].arrangement)), 1});
            channels = std::min(channels, kMaxChannels);
            ptrs[i].assign(channels, nullptr);
            scratch[i].assign(size_t(channels) * max_block, 0.0f);
        }
    };
    size_buses(inputs_, in_channels_, in_scratch_, in_buffers_);
    size_buses(outputs_, out_channels_, out_scratch_, out_buffers_);
    main_collected_.reserve(256);

    if (!plugin_->activate(plugin_, setup_.sample_rate, 1, max_block)) {
        log_line("the plug-in could not be activated");
        return false;
    }
    active_.store(true);
    steady_time_ = 0;
    latency_ = latency_ext_ && latency_ext_->get ? latency_ext_->get(plugin_) : 0;
    return true;
}

void Component::deactivate_plugin() {
    if (processing_.load()) stop_processing();
    plugin_->deactivate(plugin_);
    active_.store(false);
    if (params_stale_) {
        params_stale_ = false;
        read_params();
    }
}

bool Component::start_processing() {
    AudioScope scope;
    processing_.store(true);
    while (flushing_.load()) std::this_thread::yield();
    if (!plugin_->start_processing(plugin_)) {
        processing_.store(false);
        return false;
    }
    return true;
}

void Component::stop_processing() {
    AudioScope scope;
    plugin_->stop_processing(plugin_);
    processing_.store(false);
}

tresult Component::set_component_state(IBStream* state) {
    return guarded(module_, "setState", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setState");
        if (!state) return kInvalidArgument;
        auto bytes = state_io::read_all(state);
        if (!bytes) {
            log_line(bytes.error());
            return kResultFalse;
        }
        if (!load_state(*bytes)) return kResultFalse;
        last_state_ = std::move(*bytes);
        return kResultOk;
    });
}

bool Component::load_state(const std::vector<uint8_t>& bytes) {
    if (!state_ext_ || !state_ext_->load) {
        if (bytes.empty()) return true;
        log_line("the plug-in keeps no state, but the host gave one");
        return false;
    }
    MemoryIStream in(bytes.data(), bytes.size());
    if (!state_ext_->load(plugin_, in.clap())) {
        log_line("the plug-in could not load the state");
        return false;
    }
    return true;
}

tresult Component::get_component_state(IBStream* state) {
    return guarded(module_, "getState", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("getState");
        if (!state) return kInvalidArgument;
        if (!state_ext_ || !state_ext_->save) return kResultOk;
        MemoryOStream out;
        if (!state_ext_->save(plugin_, out.clap())) {
            log_line(out.overflowed() ? "the plug-in's state is larger than 256 MiB"
                                      : "the plug-in could not save its state");
            return kResultFalse;
        }
        if (auto r = state_io::write_all(state, out.bytes()); !r) {
            log_line(r.error());
            return kResultFalse;
        }
        return kResultOk;
    });
}

// --- IAudioProcessor --------------------------------------------------------------------

tresult VST3_API Component::setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                               SpeakerArrangement* outputs, int32 num_outs) {
    return guarded(module_, "setBusArrangements", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setBusArrangements");
        if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && !inputs) || (num_outs > 0 && !outputs))
            return kInvalidArgument;
        if (active_.load()) {
            log_line("setBusArrangements while active (host misuse)");
            return kResultFalse;
        }
        if (size_t(num_ins) != inputs_.size() || size_t(num_outs) != outputs_.size()) return kResultFalse;
        for (int32 i = 0; i < num_ins; ++i)
            if (!arrangement_allowed(inputs_[size_t(i)].port_channels, inputs[i])) return kResultFalse;
        for (int32 i = 0; i < num_outs; ++i)
            if (!arrangement_allowed(outputs_[size_t(i)].port_channels, outputs[i])) return kResultFalse;
        for (int32 i = 0; i < num_ins; ++i) inputs_[size_t(i)].arrangement = inputs[i];
        for (int32 i = 0; i < num_outs; ++i) outputs_[size_t(i)].arrangement = outputs[i];
        return kResultOk;
    });
}

tresult VST3_API Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (dir != kInput && dir != kOutput) return kInvalidArgument;
    auto& buses = dir == kInput ? inputs_ : outputs_;
    if (index < 0 || size_t(index) >= buses.size()) return kInvalidArgument;
    arr = buses[size_t(index)].arrangement;
    return kResultOk;
}

tresult VST3_API Component::canProcessSampleSize(int32 symbolic_sample_size) {
    return symbolic_sample_size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 VST3_API Component::getLatencySamples() {
    return guarded(module_, "getLatencySamples", uint32(0), [&] {
        if (initialised() && active_.load() && latency_ext_ && latency_ext_->get) latency_ = latency_ext_->get(plugin_);
        return latency_;
    });
}

uint32 VST3_API Component::getTailSamples() {
    return guarded(module_, "getTailSamples", kNoTail, [&] {
        if (!initialised() || !active_.load() || !tail_ext_ || !tail_ext_->get) return kNoTail;
        uint32 tail = tail_ext_->get(plugin_);
        return tail >= uint32(INT32_MAX) ? kInfiniteTail : tail;
    });
}

tresult VST3_API Component::setupProcessing(ProcessSetup& setup) {
    return guarded(module_, "setupProcessing", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setupProcessing");
        if (setup.symbolic_sample_size != kSample32) {
            log_line("only 32-bit float processing is supported");
            return kResultFalse;
        }
        if (!(setup.sample_rate > 0) || !std::isfinite(setup.sample_rate) || setup.max_samples_per_block <= 0)
            return kInvalidArgument;
        if (processing_.load()) {
            log_line("setupProcessing while processing (host misuse)");
            return kResultFalse;
        }
        bool changed = setup.sample_rate != setup_.sample_rate ||
                       setup.max_samples_per_block != setup_.max_samples_per_block ||
                       setup.process_mode != setup_.process_mode;
        setup_ = setup;
        have_setup_ = true;
        // A new setup while active: hosts expect it to take effect.
        if (active_.load() && changed) {
            deactivate_plugin();
            if (!activate_plugin()) return kResultFalse;
        }
        return kResultOk;
    });
}

tresult VST3_API Component::setProcessing(TBool state) {
    return guarded(module_, "setProcessing", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setProcessing");
        if (state) {
            if (!active_.load()) {
                log_line("setProcessing(true) while inactive (host misuse)");
                return kResultFalse;
            }
            if (processing_.load()) return kResultOk;
            if (!start_processing()) {
                log_line("the plug-in refused to start processing");
                return kResultFalse;
            }
            return kResultOk;
        }
        if (processing_.load()) stop_processing();
        return kResultOk;
    });
}

tresult VST3_API Component::process(ProcessData& data) {
    return guarded(module_, "process", kInternalError, [&]() -> tresult {
        AudioScope scope;
        if (!initialised() || !active_.load()) {
            misuse_.fetch_or(kProcessInactive);
            return kNotInitialized;
        }
        if (!processing_.load() && !start_processing()) {
            misuse_.fetch_or(kStartFailed);
            return kResultFalse;
        }
        // This call reaches the plug-in, which answers any flush it asked for.
        flush_requested_.store(false);

        uint32 frames = data.num_samples > 0 ? uint32(data.num_samples) : 0;
        collect_input_events(data, frames);
        sink_ = {&data, 0};

        bool wrong_size = data.symbolic_sample_size != kSample32;
        if (wrong_size) misuse_.fetch_or(kProcess64);
        if (frames == 0 || wrong_size) {
            // Parameters only: the host flushes them with an empty block.
            audio_view_ = {in_events_.data(), uint32(in_events_.size())};
            if (params_ext_ && params_ext_->flush) params_ext_->flush(plugin_, &audio_in_, &audio_out_);
            if (wrong_size) {
                for (int32 b = 0; data.outputs && b < data.num_outputs; ++b) {
                    AudioBusBuffers& bus = data.outputs[b];
                    for (int32 k = 0; bus.channel_buffers64 && k < bus.num_channels; ++k)
                        if (bus.channel_buffers64[k]) std::fill_n(bus.channel_buffers64[k], frames, 0.0);
                    bus.silence_flags = bus.num_channels >= 64 ? ~uint64(0) : (uint64(1) << bus.num_channels) - 1;
                }
                return kResultFalse;
            }
            return kResultOk;
        }

        const clap_event_transport_t* transport = nullptr;
        if (data.process_context) {
            fill_transport(*data.process_context);
            transport = &transport_;
        }

        auto nin = uint32(std::clamp<int32>(data.inputs ? data.num_inputs : 0, 0, int32(inputs_.size())));
        auto nout = uint32(std::clamp<int32>(data.outputs ? data.num_outputs : 0, 0, int32(outputs_.size())));
        auto max_block = uint32(setup_.max_samples_per_block);
        bool failed = false;
        size_t cursor = 0;
        // Blocks longer than the plug-in was activated for go in pieces.
        for (uint32 start = 0; start < frames; start += max_block) {
            uint32 n = std::min(max_block, frames - start);
            bool last = start + n >= frames;
            size_t first = cursor;
            while (cursor < in_events_.size() && (last || in_events_[cursor].event.header.time < start + n)) {
                in_events_[cursor].event.header.time -= std::min(start, in_events_[cursor].event.header.time);
                ++cursor;
            }
            audio_view_ = {in_events_.data() + first, uint32(cursor - first)};

            for (uint32 b = 0; b < nout; ++b) {
                AudioBusBuffers& host = data.outputs[b];
                auto& ptrs = out_channels_[b];
                uint32 channels = std::min(uint32(std::max(host.num_channels, 0)), uint32(ptrs.size()));
                if (!host.channel_buffers32) channels = 0;
                for (uint32 k = 0; k < channels; ++k)
                    ptrs[k] = host.channel_buffers32[k] ? host.channel_buffers32[k] + start
                                                        : out_scratch_[b].data() + size_t(k) * max_block;
                out_buffers_[b] = {ptrs.data(), nullptr, channels, 0, 0};
            }
            for (uint32 b = 0; b < nin; ++b) {
                AudioBusBuffers& host = data.inputs[b];
                auto& ptrs = in_channels_[b];
                uint32 channels = std::min(uint32(std::max(host.num_channels, 0)), uint32(ptrs.size()));
                if (!host.channel_buffers32) channels = 0;
                bool may_alias = inputs_[b].in_place_pair != CLAP_INVALID_ID;
                for (uint32 k = 0; k < channels; ++k) {
                    float* src = host.channel_buffers32[k] ? host.channel_buffers32[k] + start : nullptr;
                    bool aliased = false;
                    if (src && !may_alias)
                        for (uint32 o = 0; o < nout && !aliased; ++o)
                            for (uint32 j = 0; j < out_buffers_[o].channel_count; ++j)
                                if (out_buffers_[o].data32[j] == src) aliased = true;
                    if (src && !aliased) {
                        ptrs[k] = src;
                        continue;
                    }
                    // A missing channel reads as silence; one that shares an
                    // output buffer the plug-in did not offer to share is copied.
                    float* copy = in_scratch_[b].data() + size_t(k) * max_block;
                    if (src)
                        std::memcpy(copy, src, n * sizeof(float));
                    else
                        std::fill_n(copy, n, 0.0f);
                    ptrs[k] = copy;
                }
                in_buffers_[b] = {ptrs.data(), nullptr, channels, 0, 0};
            }

            clap_process_t p{};
            p.steady_time = steady_time_;
            p.frames_count = n;
            p.transport = transport;
            p.audio_inputs = in_buffers_.data();
            p.audio_outputs = out_buffers_.data();
            p.audio_inputs_count = nin;
            p.audio_outputs_count = nout;
            p.in_events = &audio_in_;
            p.out_events = &audio_out_;
            sink_.offset = start;
            if (plugin_->process(plugin_, &p) == CLAP_PROCESS_ERROR) failed = true;
            steady_time_ += n;
        }
        sink_ = {};
        if (failed) {
            // The plug-in's output is unusable: the host gets silence, not noise.
            clear_outputs(data, frames);
            return kResultFalse;
        }
        set_silence_flags(data, frames);
        return kResultOk;
    });
}

void Component::collect_input_events(ProcessData& data, uint32 frames) {
    (void)frames;
    in_events_.clear();
    IParameterChanges* changes = data.input_parameter_changes;
    if (!changes) return;
    uint32 seq = 0;
    int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        ParamID id = queue->getParameterId();
        int32 index = params_.index_of(id);
        if (index < 0) continue;
        const ParamEntry& p = params_.at(size_t(index));
        int32 points = queue->getPointCount();
        for (int32 k = 0; k < points; ++k) {
            int32 offset = 0;
            ParamValue value = 0;
            if (queue->getPoint(k, offset, value) != kResultOk) continue;
            if (in_events_.size() >= in_capacity_) {
                misuse_.fetch_or(kEventsDropped);
                return;
            }
            InEvent e{};
            e.event.header.size = sizeof(clap_event_param_value_t);
            e.event.header.time = offset > 0 ? uint32(offset) : 0;
            e.event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            e.event.header.type = CLAP_EVENT_PARAM_VALUE;
            e.event.header.flags = 0;
            e.event.param_id = id;
            e.event.cookie = p.cookie;
            e.event.note_id = -1;
            e.event.port_index = -1;
            e.event.channel = -1;
            e.event.key = -1;
            e.event.value = param::to_plain(p, value);
            e.seq = seq++;
            // CLAP wants the block's events in time order; each queue is
            // already ordered, so the insertion is short.
            in_events_.push_back(e);
            for (size_t i = in_events_.size() - 1;
                 i > 0 && in_events_[i - 1].event.header.time > in_events_[i].event.header.time; --i)
                std::swap(in_events_[i - 1], in_events_[i]);
        }
    }
}

void Component::fill_transport(const ProcessContext& ctx) {
    transport_ = {};
    transport_.header = {sizeof(clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    uint32_t flags = 0;
    if (ctx.state & ProcessContext::kTempoValid) {
        flags |= CLAP_TRANSPORT_HAS_TEMPO;
        transport_.tempo = ctx.tempo;
    }
    if (ctx.state & ProcessContext::kProjectTimeMusicValid) {
        flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        transport_.song_pos_beats = fixed_point(ctx.project_time_music, CLAP_BEATTIME_FACTOR);
    }
    if (ctx.sample_rate > 0) {
        flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        transport_.song_pos_seconds =
            fixed_point(double(ctx.project_time_samples) / ctx.sample_rate, CLAP_SECTIME_FACTOR);
    }
    bool tsig = (ctx.state & ProcessContext::kTimeSigValid) && ctx.time_sig_numerator > 0 &&
                ctx.time_sig_denominator > 0;
    if (tsig) {
        flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        transport_.tsig_num = uint16_t(std::min(ctx.time_sig_numerator, 65535));
        transport_.tsig_denom = uint16_t(std::min(ctx.time_sig_denominator, 65535));
    }
    if (ctx.state & ProcessContext::kPlaying) flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (ctx.state & ProcessContext::kRecording) flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (ctx.state & ProcessContext::kCycleActive) flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    if (ctx.state & ProcessContext::kCycleValid) {
        transport_.loop_start_beats = fixed_point(ctx.cycle_start_music, CLAP_BEATTIME_FACTOR);
        transport_.loop_end_beats = fixed_point(ctx.cycle_end_music, CLAP_BEATTIME_FACTOR);
    }
    if (ctx.state & ProcessContext::kBarPositionValid) {
        transport_.bar_start = fixed_point(ctx.bar_position_music, CLAP_BEATTIME_FACTOR);
        if (tsig) {
            double bar = double(ctx.time_sig_numerator) * 4.0 / double(ctx.time_sig_denominator);
            double number = ctx.bar_position_music / bar;
            if (std::isfinite(number) && std::fabs(number) < 2.0e9) transport_.bar_number = int32_t(std::lround(number));
        }
    }
    transport_.flags = flags;
}

void Component::set_silence_flags(ProcessData& data, uint32 frames) {
    // Only what was measured: a channel is flagged silent when every sample is zero.
    for (int32 b = 0; data.outputs && b < data.num_outputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        uint64 flags = 0;
        for (int32 k = 0; bus.channel_buffers32 && k < bus.num_channels && k < 64; ++k) {
            const float* s = bus.channel_buffers32[k];
            if (s && std::all_of(s, s + frames, [](float x) { return x == 0.0f; })) flags |= uint64(1) << k;
        }
        bus.silence_flags = flags;
    }
}

void Component::clear_outputs(ProcessData& data, uint32 frames) {
    for (int32 b = 0; data.outputs && b < data.num_outputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        for (int32 k = 0; bus.channel_buffers32 && k < bus.num_channels; ++k)
            if (bus.channel_buffers32[k]) std::fill_n(bus.channel_buffers32[k], frames, 0.0f);
        bus.silence_flags = bus.num_channels >= 64 ? ~uint64(0) : (uint64(1) << std::max(bus.num_channels, 0)) - 1;
    }
}

bool Component::push_audio_event(const clap_event_header_t* e) {
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    if (e->type == CLAP_EVENT_PARAM_VALUE) {
        if (e->size < sizeof(clap_event_param_value_t)) return false;
        auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        const ParamEntry* p = params_.find(v->param_id);
        if (!p) return true;
        if (sink_.data && sink_.data->output_parameter_changes) {
            int32 queue_index = 0;
            ParamID id = v->param_id;
            if (IParamValueQueue* q = sink_.data->output_parameter_changes->addParameterData(id, queue_index)) {
                int32 point_index = 0;
                q->addPoint(int32(std::min<uint32>(v->header.time + sink_.offset, INT32_MAX)),
                            param::to_normalized(*p, v->value), point_index);
            }
        }
        edits_.push({CLAP_EVENT_PARAM_VALUE, v->param_id, v->value});
        return true;
    }
    if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
        if (e->size < sizeof(clap_event_param_gesture_t)) return false;
        auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
        edits_.push({e->type, g->param_id, 0});
    }
    return true;
}

// --- IEditController ---------------------------------------------------------------------

tresult VST3_API Component::setComponentState(IBStream* state) {
    return guarded(module_, "setComponentState", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setComponentState");
        if (!state) return kInvalidArgument;
        auto bytes = state_io::read_all(state);
        if (!bytes) {
            log_line(bytes.error());
            return kResultFalse;
        }
        // The controller is this object: the state setState just loaded is
        // already in place. Any other state is loaded, so both sides agree.
        if (*bytes == last_state_) return kResultOk;
        if (!load_state(*bytes)) return kResultFalse;
        last_state_ = std::move(*bytes);
        return kResultOk;
    });
}

// The controller has nothing of its own to keep: everything is in the component state.
tresult Component::set_controller_state(IBStream* state) { return state ? kResultOk : kInvalidArgument; }
tresult Component::get_controller_state(IBStream* state) { return state ? kResultOk : kInvalidArgument; }

int32 VST3_API Component::getParameterCount() { return initialised() ? int32(params_.size()) : 0; }

tresult VST3_API Component::getParameterInfo(int32 param_index, ParameterInfo& info) {
    return guarded(module_, "getParameterInfo", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("getParameterInfo");
        if (param_index < 0 || size_t(param_index) >= params_.size()) return kInvalidArgument;
        param::fill_info(params_.at(size_t(param_index)), info);
        return kResultOk;
    });
}

tresult VST3_API Component::getParamStringByValue(ParamID id, ParamValue value_normalized, String128 string) {
    return guarded(module_, "getParamStringByValue", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("getParamStringByValue");
        const ParamEntry* p = params_.find(id);
        if (!p || !string) return kInvalidArgument;
        double plain = param::to_plain(*p, value_normalized);
        char text[CLAP_NAME_SIZE] = {};
        std::string shown;
        if (params_ext_->value_to_text && params_ext_->value_to_text(plugin_, id, plain, text, sizeof text))
            shown = std::string(utf8::view(text, sizeof text));
        else
            shown = p->stepped() ? fmt::format("{}", std::llround(plain)) : fmt::format("{:.4g}", plain);
        utf16::copy_utf8(string, 128, shown);
        return kResultOk;
    });
}

tresult VST3_API Component::getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) {
    return guarded(module_, "getParamValueByString", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("getParamValueByString");
        const ParamEntry* p = params_.find(id);
        if (!p || !string) return kInvalidArgument;
        std::string text = utf16::to_utf8(utf16::view(string, 4096));
        double plain = 0;
        if (!params_ext_->text_to_value || !params_ext_->text_to_value(plugin_, id, text.c_str(), &plain))
            return kResultFalse;
        value_normalized = param::to_normalized(*p, plain);
        return kResultOk;
    });
}

ParamValue VST3_API Component::normalizedParamToPlain(ParamID id, ParamValue value_normalized) {
    const ParamEntry* p = initialised() ? params_.find(id) : nullptr;
    return p ? param::to_plain(*p, value_normalized) : value_normalized;
}

ParamValue VST3_API Component::plainParamToNormalized(ParamID id, ParamValue plain_value) {
    const ParamEntry* p = initialised() ? params_.find(id) : nullptr;
    return p ? param::to_normalized(*p, plain_value) : plain_value;
}

ParamValue VST3_API Component::getParamNormalized(ParamID id) {
    return guarded(module_, "getParamNormalized", 0.0, [&]() -> double {
        if (!initialised()) return 0.0;
        int32 index = params_.index_of(id);
        if (index < 0) return 0.0;
        double plain = 0;
        if (params_ext_->get_value && params_ext_->get_value(plugin_, id, &plain))
            normalized_[size_t(index)] = param::to_normalized(params_.at(size_t(index)), plain);
        return normalized_[size_t(index)];
    });
}

tresult VST3_API Component::setParamNormalized(ParamID id, ParamValue value) {
    return guarded(module_, "setParamNormalized", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setParamNormalized");
        int32 index = params_.index_of(id);
        if (index < 0 || !std::isfinite(value)) return kInvalidArgument;
        value = std::clamp(value, 0.0, 1.0);
        // Some hosts echo our own performEdit back here; sending that value to
        // the plug-in again could undo a newer edit of a drag in progress.
        bool known = std::fabs(normalized_[size_t(index)] - value) < 1e-9;
        normalized_[size_t(index)] = value;
        // While processing, the host sends the same change through process.
        // Otherwise the plug-in gets it at the next flush.
        if (!processing_.load() && !known) {
            double plain = param::to_plain(params_.at(size_t(index)), value);
            auto at = std::find_if(pending_values_.begin(), pending_values_.end(),
                                   [&](const auto& v) { return v.first == id; });
            if (at != pending_values_.end())
                at->second = plain;
            else
                pending_values_.push_back({id, plain});
        }
        return kResultOk;
    });
}

tresult VST3_API Component::setComponentHandler(IComponentHandler* handler) {
    return guarded(module_, "setComponentHandler", kInternalError, [&]() -> tresult {
        if (handler == handler_) return kResultOk;
        if (handler2_) handler2_->release();
        if (handler_) handler_->release();
        handler_ = handler;
        handler2_ = nullptr;
        if (handler_) {
            handler_->addRef();
            void* h2 = nullptr;
            if (handler_->queryInterface(IComponentHandler2::iid.tuid(), &h2) == kResultOk)
                handler2_ = static_cast<IComponentHandler2*>(h2);
        }
        return kResultOk;
    });
}

IPlugView* VST3_API Component::createView(FIDString) { return nullptr; }

uint32 VST3_API Component::getProcessContextRequirements() {
    using R = IProcessContextRequirements;
    return R::kNeedTempo | R::kNeedTimeSignature | R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic |
           R::kNeedCycleMusic | R::kNeedTransportState;
}

tresult VST3_API Component::connect(IConnectionPoint* other) { return other ? kResultOk : kInvalidArgument; }
tresult VST3_API Component::disconnect(IConnectionPoint* other) { return other ? kResultOk : kInvalidArgument; }
tresult VST3_API Component::notify(IMessage* message) { return message ? kResultFalse : kInvalidArgument; }

// --- main-thread tick --------------------------------------------------------------------------

void Component::on_tick(uint64_t now_ms) {
    guarded(module_, "timer", 0, [&] {
        report_misuse();
        if (!initialised()) return 0;
        if (callback_requested_.exchange(false) && plugin_->on_main_thread) plugin_->on_main_thread(plugin_);
        if (handler_)
            if (int32 flags = restart_flags_.exchange(0)) handler_->restartComponent(flags);
        EditEvent e;
        while (edits_.pop(e)) deliver_edit(e);
        if (uint32 lost = edits_.take_dropped())
            log_line(fmt::format("{} parameter edit(s) from the audio thread were lost", lost));
        serve_flush();
        if (timer_ext_ && timer_ext_->on_timer)
            timers_.fire_due(now_ms, [&](clap_id id) { timer_ext_->on_timer(plugin_, id); });
        return 0;
    });
}

void Component::report_misuse() {
    uint32 m = misuse_.exchange(0);
    if (m & kProcessInactive) log_line("process called while inactive (host misuse)");
    if (m & kProcess64) log_line("process called with 64-bit samples; only 32-bit float is supported");
    if (m & kEventsDropped) log_line("too many parameter changes in one block; the rest were dropped");
    if (m & kStartFailed) log_line("the plug-in refused to start processing");
}

void Component::serve_flush() {
    bool requested = flush_requested_.exchange(false);
    if (!requested && pending_values_.empty()) return;
    if (!params_ext_ || !params_ext_->flush || processing_.load()) {
        // While processing, process itself reaches the plug-in.
        pending_values_.clear();
        return;
    }
    flushing_.store(true);
    if (processing_.load()) {
        flushing_.store(false);
        pending_values_.clear();
        return;
    }
    main_events_.clear();
    for (auto& [id, plain] : pending_values_) {
        const ParamEntry* p = params_.find(id);
        if (!p) continue;
        InEvent e{};
        e.event.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.event.param_id = id;
        e.event.cookie = p->cookie;
        e.event.note_id = -1;
        e.event.port_index = -1;
        e.event.channel = -1;
        e.event.key = -1;
        e.event.value = plain;
        e.seq = uint32(main_events_.size());
        main_events_.push_back(e);
    }
    pending_values_.clear();
    main_view_ = {main_events_.data(), uint32(main_events_.size())};
    main_collected_.clear();
    {
        // An active plug-in expects its flush on the audio thread; the
        // audio thread is idle now, so this thread stands in for it.
        bool active = active_.load();
        if (active) ++t_audio_depth;
        params_ext_->flush(plugin_, &main_in_, &main_out_);
        if (active) --t_audio_depth;
    }
    flushing_.store(false);
    for (const EditEvent& e : main_collected_) deliver_edit(e);
    main_collected_.clear();
}

void Component::deliver_edit(const EditEvent& e) {
    int32 index = params_.index_of(e.id);
    if (index < 0) return;
    auto open = std::find(open_gestures_.begin(), open_gestures_.end(), e.id);
    bool is_open = open != open_gestures_.end();
    switch (e.type) {
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
            if (is_open) return;
            open_gestures_.push_back(e.id);
            if (handler_) handler_->beginEdit(e.id);
            return;
        case CLAP_EVENT_PARAM_GESTURE_END:
            if (!is_open) return;
            open_gestures_.erase(open);
            if (handler_) handler_->endEdit(e.id);
            return;
        case CLAP_EVENT_PARAM_VALUE: {
            double norm = param::to_normalized(params_.at(size_t(index)), e.value);
            normalized_[size_t(index)] = norm;
            if (!handler_) return;
            // Hosts record automation only inside an edit: a lone value gets one of its own.
            if (!is_open) handler_->beginEdit(e.id);
            handler_->performEdit(e.id, norm);
            if (!is_open) handler_->endEdit(e.id);
            return;
        }
        default:
            return;
    }
}

// --- event lists ---------------------------------------------------------------------------------

uint32_t CLAP_ABI Component::in_events_size(const clap_input_events_t* list) {
    return static_cast<const EventView*>(list->ctx)->count;
}

const clap_event_header_t* CLAP_ABI Component::in_events_get(const clap_input_events_t* list, uint32_t index) {
    auto* view = static_cast<const EventView*>(list->ctx);
    return index < view->count ? &view->events[index].event.header : nullptr;
}

bool CLAP_ABI Component::audio_out_try_push(const clap_output_events_t* list, const clap_event_header_t* e) {
    return static_cast<Component*>(list->ctx)->push_audio_event(e);
}

bool CLAP_ABI Component::main_out_try_push(const clap_output_events_t* list, const clap_event_header_t* e) {
    auto* c = static_cast<Component*>(list->ctx);
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    try {
        if (e->type == CLAP_EVENT_PARAM_VALUE) {
            if (e->size < sizeof(clap_event_param_value_t)) return false;
            auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
            c->main_collected_.push_back({CLAP_EVENT_PARAM_VALUE, v->param_id, v->value});
        } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
            if (e->size < sizeof(clap_event_param_gesture_t)) return false;
            auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
            c->main_collected_.push_back({e->type, g->param_id, 0});
        }
    } catch (...) {
        return false;
    }
    return true;
}

// --- the CLAP host -------------------------------------------------------------------------------

Component* Component::from(const clap_host_t* host) {
    return host ? static_cast<Component*>(host->host_data) : nullptr;
}

const void* CLAP_ABI Component::host_get_extension(const clap_host_t* host, const char* id) {
    if (!from(host) || !id) return nullptr;
    std::string_view s(id);
    if (s == CLAP_EXT_LOG) {
        static const clap_host_log_t t{&host_log};
        return &t;
    }
    if (s == CLAP_EXT_THREAD_CHECK) {
        static const clap_host_thread_check_t t{&host_is_main_thread, &host_is_audio_thread};
        return &t;
    }
    if (s == CLAP_EXT_PARAMS) {
        static const clap_host_params_t t{&host_params_rescan, &host_params_clear, &host_params_request_flush};
        return &t;
    }
    if (s == CLAP_EXT_TIMER_SUPPORT) {
        static const clap_host_timer_support_t t{&host_register_timer, &host_unregister_timer};
        return &t;
    }
    if (s == CLAP_EXT_LATENCY) {
        static const clap_host_latency_t t{&host_latency_changed};
        return &t;
    }
    if (s == CLAP_EXT_TAIL) {
        static const clap_host_tail_t t{&host_tail_changed};
        return &t;
    }
    if (s == CLAP_EXT_STATE) {
        static const clap_host_state_t t{&host_state_mark_dirty};
        return &t;
    }
    if (s == CLAP_EXT_GUI) {
        static const clap_host_gui_t t{&host_gui_resize_hints_changed, &host_gui_request_resize,
                                       &host_gui_request_show, &host_gui_request_hide, &host_gui_closed};
        return &t;
    }
    if (s == CLAP_EXT_TRACK_INFO || s == CLAP_EXT_TRACK_INFO_COMPAT) {
        static const clap_host_track_info_t t{&host_track_info_get};
        return &t;
    }
    if (s == CLAP_EXT_CONTEXT_MENU || s == CLAP_EXT_CONTEXT_MENU_COMPAT) {
        static const clap_host_context_menu_t t{&host_menu_populate, &host_menu_perform, &host_menu_can_popup,
                                                &host_menu_popup};
        return &t;
    }
    if (s == CLAP_EXT_PRESET_LOAD || s == CLAP_EXT_PRESET_LOAD_COMPAT) {
        static const clap_host_preset_load_t t{&host_preset_on_error, &host_preset_loaded};
        return &t;
    }
    return nullptr;
}

// VST 3 has no restart of its own for the plug-in: the host reloads the component.
void CLAP_ABI Component::host_request_restart(const clap_host_t* host) {
    if (auto* c = from(host)) c->restart_flags_.fetch_or(kReloadComponent);
}

// VST 3 hosts call process without being asked.
void CLAP_ABI Component::host_request_process(const clap_host_t*) {}

void CLAP_ABI Component::host_request_callback(const clap_host_t* host) {
    if (auto* c = from(host)) c->callback_requested_.store(true);
}

void CLAP_ABI Component::host_log(const clap_host_t* host, clap_log_severity severity, const char* msg) {
    auto* c = from(host);
    if (!c) return;
    try {
        c->log_line(fmt::format("[{}] {}", severity_name(severity), msg ? msg : "(no message)"));
    } catch (...) {
    }
}

bool CLAP_ABI Component::host_is_main_thread(const clap_host_t* host) {
    auto* c = from(host);
    return c && std::this_thread::get_id() == c->main_thread_;
}

bool CLAP_ABI Component::host_is_audio_thread(const clap_host_t* host) { return from(host) && t_audio_depth > 0; }

void CLAP_ABI Component::host_params_rescan(const clap_host_t* host, clap_param_rescan_flags flags) {
    auto* c = from(host);
    if (!c) return;
    guarded(c->module_, "params rescan", 0, [&] {
        int32 restart = 0;
        if (flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT)) restart |= kParamValuesChanged;
        bool main = std::this_thread::get_id() == c->main_thread_;
        if (flags & CLAP_PARAM_RESCAN_ALL) {
            restart |= kParamTitlesChanged | kParamValuesChanged;
            // Ranges are read on the audio thread; they change only while inactive.
            if (main && !c->active_.load() && c->initialised())
                c->read_params();
            else
                c->params_stale_ = true;
        } else if (flags & CLAP_PARAM_RESCAN_INFO) {
            restart |= kParamTitlesChanged;
            if (main && c->initialised()) c->params_.update_names(ParamList::read(c->plugin_, c->params_ext_));
        }
        c->restart_flags_.fetch_or(restart);
        return 0;
    });
}

void CLAP_ABI Component::host_params_clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}

void CLAP_ABI Component::host_params_request_flush(const clap_host_t* host) {
    if (auto* c = from(host)) c->flush_requested_.store(true);
}

bool CLAP_ABI Component::host_register_timer(const clap_host_t* host, uint32_t period_ms, clap_id* id) {
    auto* c = from(host);
    if (!c || !id || std::this_thread::get_id() != c->main_thread_) return false;
    return guarded(c->module_, "register_timer", false, [&] {
        *id = c->timers_.add(period_ms, c->module_.hub().now_ms());
        return true;
    });
}

bool CLAP_ABI Component::host_unregister_timer(const clap_host_t* host, clap_id id) {
    auto* c = from(host);
    if (!c || std::this_thread::get_id() != c->main_thread_) return false;
    return c->timers_.remove(id);
}

void CLAP_ABI Component::host_latency_changed(const clap_host_t* host) {
    if (auto* c = from(host)) c->restart_flags_.fetch_or(kLatencyChanged);
}

// VST 3 asks for the tail when it needs it; there is nothing to tell.
void CLAP_ABI Component::host_tail_changed(const clap_host_t*) {}

void CLAP_ABI Component::host_state_mark_dirty(const clap_host_t* host) {
    auto* c = from(host);
    if (c && c->handler2_ && std::this_thread::get_id() == c->main_thread_) c->handler2_->setDirty(1);
}

// The editor view comes with the GUI; until then the host has no window to resize.
void CLAP_ABI Component::host_gui_resize_hints_changed(const clap_host_t*) {}
bool CLAP_ABI Component::host_gui_request_resize(const clap_host_t*, uint32_t, uint32_t) { return false; }
bool CLAP_ABI Component::host_gui_request_show(const clap_host_t*) { return false; }
bool CLAP_ABI Component::host_gui_request_hide(const clap_host_t*) { return false; }
void CLAP_ABI Component::host_gui_closed(const clap_host_t*, bool) {}

bool CLAP_ABI Component::host_track_info_get(const clap_host_t*, clap_track_info_t*) { return false; }

bool CLAP_ABI Component::host_menu_populate(const clap_host_t*, const clap_context_menu_target_t*,
                                            const clap_context_menu_builder_t*) {
    return false;
}
bool CLAP_ABI Component::host_menu_perform(const clap_host_t*, const clap_context_menu_target_t*, clap_id) {
    return false;
}
bool CLAP_ABI Component::host_menu_can_popup(const clap_host_t*) { return false; }
bool CLAP_ABI Component::host_menu_popup(const clap_host_t*, const clap_context_menu_target_t*, int32_t, int32_t,
                                         int32_t) {
    return false;
}

void CLAP_ABI Component::host_preset_on_error(const clap_host_t* host, uint32_t, const char* location,
                                              const char*, int32_t os_error, const char* msg) {
    auto* c = from(host);
    if (!c) return;
    try {
        c->log_line(fmt::format("preset {} could not be loaded: {} (os error {})", location ? location : "(none)",
                                msg ? msg : "", os_error));
    } catch (...) {
    }
}

void CLAP_ABI Component::host_preset_loaded(const clap_host_t*, uint32_t, const char*, const char*) {}

}  // namespace vst3
