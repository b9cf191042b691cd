// The component's life: construction and references, initialize and
// terminate, activation, the plug-in's state, and the main-thread tick.
// The processor road is in component_processor.cpp, the controller road in
// component_controller.cpp, the editor view in component_view.cpp and the
// CLAP host the plug-in sees in component_host.cpp.
#include "platform/vst3/component.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/vst3/component_internal.h"
#include "platform/vst3/thread_id.h"
#include "platform/vst3/module.h"
#include "platform/vst3/state_io.h"
#include "platform/vst3/strings.h"

namespace vst3 {

using namespace detail;

namespace {
}  // namespace

// --- construction ---------------------------------------------------------------

Component* Component::create(Module& module, const clap_plugin_factory_t* factory,
                             const clap_plugin_descriptor_t* descriptor) {
    if (!factory || !factory->create_plugin || !descriptor || !descriptor->id) return nullptr;
    // The component starts with one reference. Releasing it when the factory refuses deletes the
    // component, which runs the destructor's shutdown and the module bookkeeping.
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
      main_thread_(current_thread()) {
    // host_ is filled before the plug-in exists because create_plugin receives its address.
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    // This points at the default name; initialize points it at the host's name once that is read.
    host_.name = host_name_.c_str();
    host_.vendor = "";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = &Component::host_get_extension;
    host_.request_restart = &Component::host_request_restart;
    host_.request_process = &Component::host_request_process;
    host_.request_callback = &Component::host_request_callback;

    module_.component_created();
    module_.hub().attach(this);
}

Component::~Component() {
    // The plug-in is torn down while the component is still attached to the module's hub.
    shutdown();
    module_.hub().detach(this);
    // Last: it may end the CLAP entry.
    module_.component_destroyed();
}

// The destructor and the last terminate both call this. A second run finds plugin_ and the
// handlers null and repeats no destroy or release.
void Component::shutdown() {
    // The plug-in's GUI goes first: a drag it ends asks for a flush to send the end.
    drop_view();
    if (plugin_) {
        // A flush still pending runs first, waiting up to kBlockWait for a block. deliver_edits
        // then hands the host every edit it produced before the plug-in goes.
        if (handler_ && params_ext_ && params_ext_->flush && flush_requested_.load()) run_flush(kBlockWait, false);
        deliver_edits();
        if (active_.load()) deactivate_plugin();
        // The state reads are bound to this plug-in, so they are unbound before it is destroyed.
        reads_.unbind();
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    // Gestures are ended while handler_ is still held; it is released a few lines below.
    end_open_gestures();
    init_count_ = 0;
    params_ext_ = nullptr;
    ports_ext_ = nullptr;
    state_ext_ = nullptr;
    latency_ext_ = nullptr;
    tail_ext_ = nullptr;
    timer_ext_ = nullptr;
    gui_ext_ = nullptr;
    timers_.clear();
    open_gestures_.clear();
    if (handler2_) handler2_->release();
    if (handler_) handler_->release();
    handler2_ = nullptr;
    handler_ = nullptr;
}

void Component::end_open_gestures() {
    // std::exchange empties the list first, so it ends up empty even when there is no handler to
    // tell.
    for (clap_id id : std::exchange(open_gestures_, {}))
        if (handler_) handler_->endEdit(id);
}

bool Component::on_main_thread() const { return current_thread() == main_thread_; }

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
    // FUnknown and IPluginBase are reached through IComponent, which picks one of the component's
    // several FUnknown bases.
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
    // The caller owns the reference that comes with the returned pointer.
    addRef();
    *obj = p;
    return kResultOk;
}

// fetch_add returns the count before the increment, hence the + 1; release does the same with - 1.
uint32 VST3_API Component::addRef() { return refs_.fetch_add(1) + 1; }

uint32 VST3_API Component::release() {
    uint32 n = refs_.fetch_sub(1) - 1;
    if (n == 0) {
        // The delete runs inside guarded, so an exception thrown during destruction is caught
        // rather than passed to the host.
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
        // The main thread is taken again here, so the thread that initialises is the one later
        // checks compare against.
        main_thread_ = current_thread();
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
        // host_.name is pointed at host_name_ again because the assignment above may have moved
        // its characters.
        host_.name = host_name_.c_str();

        // After a terminate has destroyed the plug-in, a later initialize creates it anew.
        if (!plugin_) plugin_ = factory_->create_plugin(factory_, &host_, plugin_id_.c_str());
        if (!plugin_) {
            log_line("the plug-in could not be created");
            return kResultFalse;
        }
        // A failed init destroys the plug-in, so the next initialize starts from creation again.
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
        gui_ext_ = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
        // State-now reads are bound only when the plug-in can save at all.
        if (state_ext_ && state_ext_->save)
            reads_.bind(plugin_, static_cast<const clap_plugin_state_now_t*>(ext(CLAP_EXT_STATE_NOW)));
        // Buses and parameters are read only after the extensions they rely on are known.
        buses_.read(plugin_, ports_ext_);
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
        // Only the terminate that matches the first initialize shuts the plug-in down.
        if (--init_count_ > 0) return kResultOk;
        shutdown();
        return kResultOk;
    });
}

void Component::read_params() {
    params_ = ParamList::read(plugin_, params_ext_);
    std::vector<double> values(params_.size());
    for (size_t i = 0; i < params_.size(); ++i) {
        const ParamEntry& p = params_.at(i);
        // The default stands when the plug-in has no get_value; every record is then reset in one
        // step with these normalized values.
        double plain = p.def;
        if (params_ext_->get_value) params_ext_->get_value(plugin_, p.id, &plain);
        values[i] = param::to_normalized(p, plain);
    }
    param_roads_.reset(params_, values);
}

void Component::read_values() {
    if (!params_ext_ || !params_ext_->get_value) return;
    for (size_t i = 0; i < params_.size(); ++i) {
        const ParamEntry& p = params_.at(i);
        double plain = 0;
        // A parameter the plug-in gives no value for keeps the value its record had.
        if (params_ext_->get_value(plugin_, p.id, &plain)) param_roads_.loaded(i, param::to_normalized(p, plain));
    }
}

// --- IComponent ------------------------------------------------------------------------

tresult VST3_API Component::getControllerClassId(TUID class_id) {
    // kResultFalse with no class id tells the host there is no separate controller class.
    if (!class_id) return kInvalidArgument;
    // This object is its own controller: hosts query IEditController from it.
    return kResultFalse;
}

tresult VST3_API Component::setIoMode(IoMode) { return kNotImplemented; }

// --- activation and state --------------------------------------------------------------

tresult VST3_API Component::setActive(TBool state) {
    return guarded(module_, "setActive", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setActive");
        if (state) {
            // A second activation does nothing.
            if (active_.load()) return kResultOk;
            // setupProcessing supplies the sample rate and maximum block size that activation
            // needs.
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
    // The process road is sized first; its block size becomes the plug-in's maximum frame count,
    // with 1 as the minimum.
    process_road_.activate(setup_.max_samples_per_block);
    if (!plugin_->activate(plugin_, setup_.sample_rate, 1, process_road_.block())) {
        log_line("the plug-in could not be activated");
        return false;
    }
    // active_ is set only after the plug-in agrees, so a refused activation leaves the component
    // inactive.
    active_.store(true);
    param_roads_.activate(process_road_.event_capacity(), samples_in(ParamRoads::kEchoMaxAgeMs, setup_.sample_rate));
    // Latency is read once per activation.
    latency_ = latency_ext_ && latency_ext_->get ? latency_ext_->get(plugin_) : 0;
    return true;
}

void Component::deactivate_plugin() {
    {
        // No process call slips in between: one waiting for the road finds the plug-in inactive.
        AudioRoad::Audio road(road_);
        // Processing stops before deactivation, as CLAP requires.
        if (processing_.load()) stop_processing();
        active_.store(false);
        plugin_->deactivate(plugin_);
    }
    // A full rescan asked for while active runs now, after the road has been let go.
    if (params_stale_.exchange(false)) read_params();
}

bool Component::start_processing() {
    // Called from deactivate_plugin, which already holds the road, this nested Audio takes
    // nothing.
    AudioRoad::Audio road(road_);
    if (!plugin_->start_processing(plugin_)) return false;
    // processing_ is set only when the plug-in agrees to start.
    processing_.store(true);
    return true;
}

void Component::stop_processing() {
    AudioRoad::Audio road(road_);
    plugin_->stop_processing(plugin_);
    processing_.store(false);
}

tresult Component::set_component_state(IBStream* state) {
    return guarded(module_, "setState", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setState");
        if (!state) return kInvalidArgument;
        // The plug-in loads its state on the main thread only.
        if (!on_main_thread()) {
            misuse_.fetch_or(kStateLoadElsewhere);
            return kResultFalse;
        }
        // The whole stream is read before the plug-in sees it, so a failing stream leaves the
        // plug-in untouched.
        auto bytes = state_io::read_all(state);
        if (!bytes) {
            log_line(bytes.error());
            return kResultFalse;
        }
        return load_state(*bytes) ? kResultOk : kResultFalse;
    });
}

bool Component::load_state(const std::vector<uint8_t>& bytes) {
    if (!state_ext_ || !state_ext_->load) {
        // A plug-in without state accepts only an empty state.
        if (bytes.empty()) return true;
        log_line("the plug-in keeps no state, but the host gave one");
        return false;
    }
    MemoryIStream in(bytes.data(), bytes.size());
    if (!state_ext_->load(plugin_, in.clap())) {
        log_line("the plug-in could not load the state");
        return false;
    }
    // Queued values are dropped only after a load that succeeded.
    supersede_queued();
    return true;
}

void Component::supersede_queued() {
    // The plug-in's edits not yet told to the host predate the state; their gestures
    // still go out, so every begin keeps its end.
    EditEvent e;
    // Only value events are dropped; begin and end gestures still reach the handler.
    while (edits_.pop(e))
        if (e.type != CLAP_EVENT_PARAM_VALUE) deliver_edit(e);
    // The loaded values are newer than every host value queued before: those never
    // reach the plug-in, and the host reads the loaded ones.
    read_values();
}

std::optional<std::vector<uint8_t>> Component::save_state() {
    MemoryOStream out;
    if (!state_ext_->save(plugin_, out.clap())) {
        log_line(out.overflowed() ? "the plug-in's state is larger than 1 MiB" : "the plug-in could not save its state");
        return std::nullopt;
    }
    return out.bytes();
}

tresult Component::get_component_state(IBStream* state) {
    return guarded(module_, "getState", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("getState");
        if (!state) return kInvalidArgument;
        // A plug-in that saves nothing gives the host an empty state, written as success.
        if (!state_ext_ || !state_ext_->save) return kResultOk;
        std::optional<std::vector<uint8_t>> bytes;
        if (reads_.anywhere()) {
            // Current at each change, the host values set so far included: nothing to
            // flush, nothing to wait for, on any thread.
            bool too_large = false;
            std::vector<clap_state_now_value_t> ahead;
            // Host values queued but not yet applied go with the read, so the state holds them.
            param_roads_.host_values_ahead(ahead);
            bytes = reads_.read(ahead, &too_large);
            if (!bytes) {
                if (too_large) log_line("the plug-in's state is larger than 1 MiB");
                // The misuse flags are logged on the next tick, not here.
                misuse_.fetch_or(kStateNotCurrent);
                return kResultFalse;
            }
        } else {
            if (!on_main_thread()) {
                misuse_.fetch_or(kStateElsewhere);
                return kResultFalse;
            }
            // What the host set just now is part of the state it reads.
            if (!apply_host_values()) {
                misuse_.fetch_or(kStateNotCurrent);
                return kResultFalse;
            }
            bytes = save_state();
            if (!bytes) return kResultFalse;
        }
        if (auto r = state_io::write_all(state, *bytes); !r) {
            log_line(r.error());
            return kResultFalse;
        }
        return kResultOk;
    });
}

// The controller is this same object, so any peer is accepted and no message is ever taken.
tresult VST3_API Component::connect(IConnectionPoint* other) { return other ? kResultOk : kInvalidArgument; }
tresult VST3_API Component::disconnect(IConnectionPoint* other) { return other ? kResultOk : kInvalidArgument; }
tresult VST3_API Component::notify(IMessage* message) { return message ? kResultFalse : kInvalidArgument; }

// --- main-thread tick --------------------------------------------------------------------------

void Component::on_tick(uint64_t now_ms) {
    guarded(module_, "timer", 0, [&] {
        // Misuse is reported and the blocks are watched on every tick, even before initialisation,
        // so the stall check never misses a tick.
        report_misuse();
        const bool stalled = blocks_stalled(now_ms);
        if (!initialised()) return 0;
        if (callback_requested_.exchange(false) && plugin_->on_main_thread) plugin_->on_main_thread(plugin_);
        serve_resize_request();
        if (dirty_requested_.exchange(false) && handler2_) handler2_->setDirty(1);
        if (handler_)
            if (int32 flags = restart_flags_.exchange(0)) handler_->restartComponent(flags);
        // Edits are delivered before the timers and again after the flush, so edits made by either
        // go out on the same tick.
        deliver_edits();
        // The timers first: a flush the plug-in asks for there is served on this tick.
        if (timer_ext_ && timer_ext_->on_timer)
            timers_.fire_due(now_ms, [&](clap_id id) { timer_ext_->on_timer(plugin_, id); });
        // The tick flushes only when the audio thread will not: blocks have stalled, or the
        // plug-in is inactive or not processing.
        if (stalled || !active_.load() || !processing_.load()) serve_flush(now_ms);
        deliver_edits();
        return 0;
    });
}

bool Component::blocks_stalled(uint64_t now_ms) { return silent_track_.silent(now_ms, road_.blocks()); }

void Component::deliver_edits() {
    EditEvent e;
    while (edits_.pop(e)) deliver_edit(e);
    // Edits the ring could not hold are counted and reported, not delivered.
    if (uint32 lost = edits_.take_dropped()) log_line(fmt::format("{} parameter edit(s) of the plug-in were lost", lost));
}

void Component::report_misuse() {
    uint32 m = misuse_.exchange(0);
    if (m & kProcessInactive) log_line("process called while inactive (host misuse)");
    if (m & kProcess64) log_line("process called with 64-bit samples; only 32-bit float is supported");
    if (m & kEventsThinned)
        log_line("too many parameter changes in one block; each parameter kept its last value, the rest were thinned");
    if (m & kShortRead) log_line("a parameter queue gave fewer points than it claimed (host misuse)");
    if (m & kStartFailed) log_line("the plug-in refused to start processing");
    // Hosts that do this do it again and again: once is enough.
    constexpr uint32 kOnce = kStateLoadElsewhere | kStateElsewhere | kStateNotCurrent;
    // told_once_ masks out one-time warnings already given. With told_once_ at 0 and m =
    // kStateElsewhere, the warning is logged and told_once_ becomes kStateElsewhere; on later
    // ticks that bit is cleared from m and nothing is logged.
    m &= ~std::exchange(told_once_, told_once_ | (m & kOnce));
    if (m & kStateLoadElsewhere)
        log_line("setState from a thread other than the main thread is refused (host misuse); the state was not loaded");
    if (m & kStateElsewhere)
        log_line("getState from a thread other than the main thread is refused: the plug-in saves on the main thread only");
    if (m & kStateNotCurrent)
        log_line("getState was refused: the plug-in could not tell its state as of now (the host may ask again)");
}
}  // namespace vst3
