// One VST 3 object around one CLAP plug-in instance: component, audio
// processor, edit controller, process-context requirements and connection
// point in a single object (the component is its own controller).
// Host order: createInstance → initialize (CLAP init) → buses →
// setupProcessing → setActive(true) (CLAP activate) → setProcessing(true)
// (start_processing) → process … → setProcessing(false) → setActive(false)
// → terminate (CLAP destroy) → release. Main-thread services (timers, flush
// requests, edits made while processing) run from the module's 20 ms tick; while
// the host processes but sends no blocks, the tick stands in for the audio thread.
//
// Where it lives: component.cpp the lifecycle (construction, references,
// initialize, activation, state, the tick); component_processor.cpp the
// processor side (buses, setup, process routed to process_road.h); component_controller.cpp the
// controller road (parameters, handler, flushes, edits); component_view.cpp
// the editor view; component_host.cpp the CLAP host the plug-in sees. Units of
// their own: the buses (buses.h), every parameter's value and the roads it comes
// by (param_record.h, param_roads.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clap/clap.h"
#include "platform/vst3/audio_road.h"
#include "platform/vst3/buses.h"
#include "platform/vst3/controller.h"
#include "platform/vst3/edit_ring.h"
#include "platform/vst3/param_roads.h"
#include "platform/vst3/params.h"
#include "platform/vst3/process_road.h"
#include "platform/vst3/processor.h"
#include "platform/vst3/silent_track.h"
#include "platform/vst3/state_reads.h"
#include "platform/vst3/timer.h"

namespace vst3 {

class Module;
class EditorView;

// IComponent and IEditController both declare setState/getState with the
// same signature; these shims give each its own implementation.
template <class D>
class ComponentSide : public IComponent {
public:
    tresult VST3_API setState(IBStream* state) final { return self().set_component_state(state); }
    tresult VST3_API getState(IBStream* state) final { return self().get_component_state(state); }

private:
    D& self() { return static_cast<D&>(*this); }
};

template <class D>
class ControllerSide : public IEditController {
public:
    tresult VST3_API setState(IBStream* state) final { return self().set_controller_state(state); }
    tresult VST3_API getState(IBStream* state) final { return self().get_controller_state(state); }

private:
    D& self() { return static_cast<D&>(*this); }
};

// What the editor view reaches of its component, and nothing more: the plug-in and its
// GUI, the log, and the component's note of its one view. [main-thread]
class ViewOwner {
public:
    virtual Module& view_module() const = 0;
    // The plug-in is initialised and has a GUI.
    virtual bool view_ready() const = 0;
    virtual const clap_plugin_t* view_plugin() const = 0;
    virtual const clap_plugin_gui_t* view_gui() const = 0;
    virtual void view_log(std::string_view text) const = 0;
    // The view comes, holding a reference to the component, and goes, letting it go.
    virtual void view_opened(EditorView* view) = 0;
    virtual void view_closed() = 0;

protected:
    ~ViewOwner() = default;
};

class Component final : public ComponentSide<Component>,
                        public IAudioProcessor,
                        public ControllerSide<Component>,
                        public IProcessContextRequirements,
                        public IConnectionPoint,
                        private Tickable,
                        private ViewOwner {
public:
    // [main-thread] A new component (one reference) with its CLAP plug-in
    // created but not initialised; null when the factory refuses.
    static Component* create(Module& module, const clap_plugin_factory_t* factory,
                             const clap_plugin_descriptor_t* descriptor);

    // --- FUnknown [thread-safe] ---
    tresult VST3_API queryInterface(const TUID iid, void** obj) override;
    uint32 VST3_API addRef() override;
    uint32 VST3_API release() override;

    // --- IPluginBase [main-thread] ---
    tresult VST3_API initialize(FUnknown* context) override;
    tresult VST3_API terminate() override;

    // --- IComponent [main-thread] (buses: component_processor.cpp) ---
    tresult VST3_API getControllerClassId(TUID class_id) override;
    tresult VST3_API setIoMode(IoMode mode) override;
    int32 VST3_API getBusCount(MediaType type, BusDirection dir) override;
    tresult VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult VST3_API getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) override;
    tresult VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult VST3_API setActive(TBool state) override;
    tresult set_component_state(IBStream* state);
    // [thread-safe] with a plug-in that offers state-now; else main thread only
    tresult get_component_state(IBStream* state);

    // --- IAudioProcessor (component_processor.cpp) ---
    // [main-thread]
    tresult VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                        SpeakerArrangement* outputs, int32 num_outs) override;
    tresult VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult VST3_API canProcessSampleSize(int32 symbolic_sample_size) override;
    uint32 VST3_API getLatencySamples() override;
    tresult VST3_API setupProcessing(ProcessSetup& setup) override;
    // [audio-thread] (hosts also call it from the main thread)
    tresult VST3_API setProcessing(TBool state) override;
    // [audio-thread] no allocation; waits only for a stand-in or a setProcessing or
    // setActive the host runs beside it (audio_road.h)
    tresult VST3_API process(ProcessData& data) override;
    // [main-thread]
    uint32 VST3_API getTailSamples() override;

    // --- IEditController [main-thread] (component_controller.cpp; createView: component_view.cpp) ---
    tresult VST3_API setComponentState(IBStream* state) override;
    tresult set_controller_state(IBStream* state);
    tresult get_controller_state(IBStream* state);
    int32 VST3_API getParameterCount() override;
    tresult VST3_API getParameterInfo(int32 param_index, ParameterInfo& info) override;
    tresult VST3_API getParamStringByValue(ParamID id, ParamValue value_normalized,
                                           String128 string) override;
    tresult VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) override;
    ParamValue VST3_API normalizedParamToPlain(ParamID id, ParamValue value_normalized) override;
    ParamValue VST3_API plainParamToNormalized(ParamID id, ParamValue plain_value) override;
    // [any thread] (setParamNormalized: no allocation, no lock)
    ParamValue VST3_API getParamNormalized(ParamID id) override;
    tresult VST3_API setParamNormalized(ParamID id, ParamValue value) override;
    tresult VST3_API setComponentHandler(IComponentHandler* handler) override;
    IPlugView* VST3_API createView(FIDString name) override;

    // --- IProcessContextRequirements ---
    uint32 VST3_API getProcessContextRequirements() override;

    // --- IConnectionPoint [main-thread]: nothing to exchange, the controller is this object ---
    tresult VST3_API connect(IConnectionPoint* other) override;
    tresult VST3_API disconnect(IConnectionPoint* other) override;
    tresult VST3_API notify(IMessage* message) override;

    // For tests: the CLAP host this component presents to its plug-in, and the plug-in.
    const clap_host_t* clap_host() const { return &host_; }
    const clap_plugin_t* clap_plugin() const { return plugin_; }
    const PluginTimers& plugin_timers() const { return timers_; }

private:
    Component(Module& module, const clap_plugin_factory_t* factory, const clap_plugin_descriptor_t* d);
    ~Component();

    bool initialised() const { return plugin_ != nullptr && init_count_ > 0; }
    bool on_main_thread() const;
    tresult not_initialised(const char* what);
    void shutdown();
    // Every gesture the host was told of and not yet told the end of, ended.
    void end_open_gestures();
    // The plug-in is going: a view the host still holds lets go of its GUI.
    void drop_view();
    // ViewOwner, for the view (component_view.cpp).
    Module& view_module() const override { return module_; }
    bool view_ready() const override { return initialised() && gui_ext_; }
    const clap_plugin_t* view_plugin() const override { return plugin_; }
    const clap_plugin_gui_t* view_gui() const override { return gui_ext_; }
    void view_log(std::string_view text) const override { log_line(text); }
    void view_opened(EditorView* view) override;
    void view_closed() override;
    // [main-thread] A request_resize made on another thread, to the host frame.
    void serve_resize_request();
    void read_params();
    bool activate_plugin();
    void deactivate_plugin();
    bool start_processing();
    void stop_processing();
    bool load_state(const std::vector<uint8_t>& bytes);
    // A loaded state supersedes every value queued before it, either way; the records
    // take the plug-in's values.
    void supersede_queued();
    void read_values();
    // [main-thread] The plug-in's value of one parameter now (normalized), also told to
    // its record; none when it does not tell.
    std::optional<double> ask_value(size_t index);
    // [main-thread] The plug-in saves exactly these bytes now, and no host value waits.
    bool holds_state(const std::vector<uint8_t>& bytes);
    // The plug-in's state as it saves it now, or empty with the reason logged.
    std::optional<std::vector<uint8_t>> save_state();

    // Main-thread side.
    void on_tick(uint64_t now_ms) override;
    // No process call for more than a tick although the host is processing.
    bool blocks_stalled(uint64_t now_ms);
    void serve_flush(uint64_t now_ms);
    // The plug-in's flush with the host's queued values, on this thread (standing in
    // for the audio thread of an active plug-in, after the block running now, waiting
    // at most `patience` for it). False when the road stayed taken.
    bool run_flush(std::chrono::milliseconds patience, bool host_values = true);
    // Before a state is read from a plug-in without state-now: the host's queued values
    // reach the plug-in, standing in only while no block comes. False when values stay
    // queued (blocks come), so the state would not hold them.
    bool apply_host_values();
    // The plug-in's edits waiting for the main thread, to the handler.
    void deliver_edits();
    void deliver_edit(const EditEvent& e);
    void report_misuse();
    void log_line(std::string_view text) const;

    // CLAP host callbacks, each with CLAP's thread rule for it; a call on another thread
    // than its rule allows is answered as a failure or ignored, never acted on there.
    static Component* from(const clap_host_t* host);
    // [thread-safe]
    static const void* CLAP_ABI host_get_extension(const clap_host_t* host, const char* id);
    static void CLAP_ABI host_request_restart(const clap_host_t* host);
    static void CLAP_ABI host_request_process(const clap_host_t* host);
    static void CLAP_ABI host_request_callback(const clap_host_t* host);
    static void CLAP_ABI host_log(const clap_host_t* host, clap_log_severity severity, const char* msg);
    static bool CLAP_ABI host_is_main_thread(const clap_host_t* host);
    static bool CLAP_ABI host_is_audio_thread(const clap_host_t* host);
    // [main-thread] (off it: the restart is still asked for; the values wait for the tick)
    static void CLAP_ABI host_params_rescan(const clap_host_t* host, clap_param_rescan_flags flags);
    // [main-thread]
    static void CLAP_ABI host_params_clear(const clap_host_t* host, clap_id id, clap_param_clear_flags flags);
    // [thread-safe, not the audio thread]
    static void CLAP_ABI host_params_request_flush(const clap_host_t* host);
    // [main-thread]
    static bool CLAP_ABI host_register_timer(const clap_host_t* host, uint32_t period_ms, clap_id* id);
    static bool CLAP_ABI host_unregister_timer(const clap_host_t* host, clap_id id);
    // [main-thread] (a flag for the tick, so any thread is safe)
    static void CLAP_ABI host_latency_changed(const clap_host_t* host);
    // [main-thread, audio-thread]
    static void CLAP_ABI host_tail_changed(const clap_host_t* host);
    // [main-thread] (off it: told to the handler on the next tick)
    static void CLAP_ABI host_state_mark_dirty(const clap_host_t* host);
    // [thread-safe] (request_resize off the main thread: served on the next tick)
    static void CLAP_ABI host_gui_resize_hints_changed(const clap_host_t* host);
    static bool CLAP_ABI host_gui_request_resize(const clap_host_t* host, uint32_t width, uint32_t height);
    static bool CLAP_ABI host_gui_request_show(const clap_host_t* host);
    static bool CLAP_ABI host_gui_request_hide(const clap_host_t* host);
    static void CLAP_ABI host_gui_closed(const clap_host_t* host, bool was_destroyed);
    // [main-thread]
    static bool CLAP_ABI host_track_info_get(const clap_host_t* host, clap_track_info_t* info);
    static bool CLAP_ABI host_menu_populate(const clap_host_t* host, const clap_context_menu_target_t* target,
                                            const clap_context_menu_builder_t* builder);
    static bool CLAP_ABI host_menu_perform(const clap_host_t* host, const clap_context_menu_target_t* target,
                                           clap_id action_id);
    static bool CLAP_ABI host_menu_can_popup(const clap_host_t* host);
    static bool CLAP_ABI host_menu_popup(const clap_host_t* host, const clap_context_menu_target_t* target,
                                         int32_t screen_index, int32_t x, int32_t y);
    static void CLAP_ABI host_preset_on_error(const clap_host_t* host, uint32_t location_kind,
                                              const char* location, const char* load_key, int32_t os_error,
                                              const char* msg);
    static void CLAP_ABI host_preset_loaded(const clap_host_t* host, uint32_t location_kind,
                                            const char* location, const char* load_key);

    std::atomic<uint32> refs_{1};
    Module& module_;
    const clap_plugin_factory_t* factory_;
    std::string plugin_id_;
    std::string plugin_name_;

    clap_host_t host_{};
    std::string host_name_ = "VST3 host";
    uint64_t main_thread_ = 0;  // current_thread() of the thread that initialised

    const clap_plugin_t* plugin_ = nullptr;
    int32 init_count_ = 0;
    const clap_plugin_params_t* params_ext_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ext_ = nullptr;
    const clap_plugin_state_t* state_ext_ = nullptr;
    const clap_plugin_latency_t* latency_ext_ = nullptr;
    const clap_plugin_tail_t* tail_ext_ = nullptr;
    const clap_plugin_timer_support_t* timer_ext_ = nullptr;
    const clap_plugin_gui_t* gui_ext_ = nullptr;
    EditorView* view_ = nullptr;  // the one view the host holds, if any
    std::atomic<bool> has_view_{false};        // view_ set, for other threads
    std::atomic<uint64_t> resize_asked_{0};    // width << 32 | height asked off the main thread; 0: none

    ParamList params_;
    // Every road's values of the parameters (param_roads.h): what the host reads back,
    // what a host value waits on, what a state holds, which host values are echoes.
    ParamRoads param_roads_;
    std::atomic<bool> params_stale_{false};  // a full rescan waits for deactivation (set on any thread)

    BusMap buses_;

    ProcessSetup setup_{};
    bool have_setup_ = false;
    std::atomic<bool> active_{false};
    // Processing runs between CLAP start_processing and stop_processing. Every call of
    // an audio-thread function of the plug-in holds the road, the tick's stand-in too.
    std::atomic<bool> processing_{false};
    AudioRoad road_;
    SilentTrack silent_track_;  // the tick's view of the blocks
    uint32 latency_ = 0;

    // Requests from any thread, served on the tick.
    std::atomic<bool> flush_requested_{false};
    std::atomic<bool> callback_requested_{false};
    std::atomic<bool> dirty_requested_{false};  // mark_dirty off the main thread
    std::atomic<int32> restart_flags_{0};
    std::atomic<uint32> misuse_{0};

    IComponentHandler* handler_ = nullptr;
    IComponentHandler2* handler2_ = nullptr;
    std::vector<clap_id> open_gestures_;

    StateReads reads_;  // getState on any thread
    uint32_t told_once_ = 0;  // misuse reported once per instance

    PluginTimers timers_;
    EditRing edits_;
    // Each block and each stand-in's flush into the plug-in, and its output events back.
    ProcessRoad process_road_{params_, param_roads_, edits_, buses_, misuse_};
};

}  // namespace vst3
