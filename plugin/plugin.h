// One plug-in instance and its CLAP glue. The factory makes an Instance (state
// Created); CLAP init builds the Plugin: PluginShared (read by both threads),
// PluginMain (main thread) and, from activate to deactivate, the AudioProcessor.
// Every CLAP callback is a noexcept trampoline that checks the state, the
// activity and its pointers, runs its handler inside the fault barrier and
// reports failures to the host's log. See plugin/README.md for the order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/cell.h"
#include "base/result.h"
#include "host/window.h"
#include "model/param.h"
#include "platform/clap/clap.h"
#include "platform/clap/instance.h"
#include "plugin/link.h"
#include "plugin/live_state.h"
#include "plugin/processor.h"
#include "ui/editor.h"

struct ProductInfo;

// Read by both threads; one heap block per instance, never moved.
struct PluginShared {
    // [main-thread] The id map of `params`; on a bad table the map's text goes to
    // stderr after the plug-in id and the error is "invalid parameter table
    // (details on stderr)".
    static Result<std::unique_ptr<PluginShared>> make(ParamTable params);

    PluginShared(ParamTable table, ParamIdMap map) : params(table), ids(std::move(map)), live(table) {}

    const ParamTable params;  // static, the product's
    const ParamIdMap ids;
    // 1 between start_processing and stop_processing. Written by the audio
    // thread only.
    std::atomic<uint8_t> processing{0};

    // The state as of now, for saves on any thread; it has its own synchronisation.
    mutable LiveState live;

    bool is_processing() const { return processing.load(std::memory_order_relaxed) != 0; }
};

// Main thread only.
class PluginMain {
public:
    // Bridge, EditorState (with its preset store when "APPDATA" names a folder)
    // and the AudioLink, in that order. `shared` outlives the PluginMain.
    PluginMain(const clap_host* host, const PluginShared& shared, const ProductInfo& product);
    // An editor window the host left open is closed, and its timer given back.
    ~PluginMain();
    PluginMain(const PluginMain&) = delete;
    PluginMain& operator=(const PluginMain&) = delete;

    // --- parameters (plugin/params.cpp)
    // The Model's value after taking what the audio side published; none for an
    // unknown id or while the EditorState is being changed.
    std::optional<double> param_value(clap_id id);
    // Writes the value's text into the host's buffer; false when nothing fit.
    // "Error" for an unknown id.
    Result<bool> value_to_text(clap_id id, double value, char* buffer, uint32_t capacity);
    // The inactive flush: the editor's queued edits out as host events, the
    // host's values published and taken into the Model.
    void flush_params(const clap_input_events* in, const clap_output_events* out);

    // --- state (plugin/state.cpp)
    Status save_state(const clap_ostream* stream);
    Status load_state(const clap_istream* stream);
    // The EditorState's strings and the editor scale into the LiveState; skipped while
    // the EditorState is borrowed (a later call takes them).
    void refresh_live_state();

    // Asks the host for a parameter flush when the editor sent edits since the
    // last ask (read and cleared), whether or not the host is processing. Skipped
    // while the EditorState is borrowed.
    void request_flush_if_edits();

    // --- the editor window and the host timer (plugin/gui.cpp)
    struct Fitted {
        float scale;
        uint32_t width, height;
    };
    // The faceplate's logical size (a shared borrow of the EditorState).
    std::pair<float, float> base_size() const;
    // The scale the host works in: the one it gave, else the display's DPI / 96 (the
    // window's, or the system's while none is open).
    double work_scale() const;
    // The editor's size in the host's pixels at an editor scale: the window's physical size.
    std::pair<uint32_t, uint32_t> size_for_host(float scale) const;
    // The step the window shows: the editor scale, unless the host kept or clamped its
    // frame at a new host scale (get_size answers this one).
    float shown_scale() const { return frame_scale.value_or(editor_scale); }
    // set_scale: a finite scale from 0.5 to 4 is the host's from now on; with a window
    // open the host is asked for the editor scale's size at it first. Only a host that
    // takes it commits the scale; a size the host sets meanwhile is shown, never saved.
    // A refusal keeps the old scale, size and window.
    bool set_host_scale(double scale);
    // A size the host sets (set_size): the step that fits it is the editor scale, or
    // only the shown one while a host scale is being tried.
    void take_host_size(uint32_t width, uint32_t height);
    // The open window to the shown step and the host's scale (or its display's).
    void sync_window();
    // The editor scale nearest to a size the host wants, and its size.
    Fitted fit_editor_size(uint32_t width, uint32_t height) const;
    // set_parent: the window, and the host timer when none is registered (nor being
    // registered: a host may open the window again from inside register_timer).
    Status open_editor(const clap_window* parent);
    // destroy: the timer given back, the window closed, the edits' flush asked for.
    void close_editor();
    // Every host timer tick, whatever its id.
    void on_timer();

    struct TimerRegistration {
        const clap_host_timer_support* ext;
        const clap_host* host;
        clap_id id;
    };

    // Fields.
    std::optional<AudioLink> link;  // present while the instance is inactive
    const clap_host* host;
    const PluginShared* shared;
    const ProductInfo* product;
    Shared<EditorState> editor;
    std::optional<double> host_scale;  // none until the host calls set_scale
    float editor_scale = 1.0f;           // the user's step, saved with the state
    // The step that fits a frame the host kept or clamped at a new host scale; none
    // when the window shows the editor scale.
    std::optional<float> frame_scale;
    int trying_host_scale = 0;  // request_resize calls of set_host_scale on the stack
    std::optional<EditorWindow> window;  // while the host's GUI is open
    std::optional<TimerRegistration> timer;
    bool registering_timer = false;

private:
    // The window followed its display to another DPI: the host is asked for its size.
    void display_changed();
    // A loaded state's editor scale. The editor window (when one is open) is
    // asked to follow; with none the next window opens at it.
    void restore_editor_scale(float scale);
};

// Present from a successful init on.
class Plugin {
public:
    // [main-thread] Init's work: PluginShared, then PluginMain.
    static Result<std::unique_ptr<Plugin>> construct(const clap_host* host, const ProductInfo& product);

    Plugin(const clap_host* host, std::unique_ptr<PluginShared> shared, const ProductInfo& product);

    // [main-thread] Activate's and deactivate's work (the glue checks the active
    // mark): the AudioProcessor is built around the AudioLink, and dropped with
    // the link moved back into PluginMain.
    Status build_processor(double sample_rate);
    void drop_processor();

    std::unique_ptr<PluginShared> shared;
    const clap_host* host;
    // Set by activate before the active mark, taken by deactivate after it.
    std::unique_ptr<AudioProcessor> processor;
    std::atomic<uint8_t> active{0};
    PluginMain main;

    bool is_active() const { return active.load(std::memory_order_acquire) != 0; }

    // --- the CLAP callbacks (glue). Each checks, reports and answers CLAP's
    // failure value after a report; none throws.
    static bool CLAP_ABI init(const clap_plugin* plugin);
    static void CLAP_ABI destroy(const clap_plugin* plugin);
    static bool CLAP_ABI activate(const clap_plugin* plugin, double rate, uint32_t min_frames, uint32_t max_frames);
    static void CLAP_ABI deactivate(const clap_plugin* plugin);
    static bool CLAP_ABI start_processing(const clap_plugin* plugin);
    static void CLAP_ABI stop_processing(const clap_plugin* plugin);
    static void CLAP_ABI reset(const clap_plugin* plugin);
    static clap_process_status CLAP_ABI process(const clap_plugin* plugin, const clap_process* process);
    static const void* CLAP_ABI get_extension(const clap_plugin* plugin, const char* id);
    static void CLAP_ABI on_main_thread(const clap_plugin* plugin);

    static uint32_t CLAP_ABI audio_ports_count(const clap_plugin* plugin, bool is_input);
    static bool CLAP_ABI audio_port_info(const clap_plugin* plugin, uint32_t index, bool is_input,
                                         clap_audio_port_info* info);
    static uint32_t CLAP_ABI note_ports_count(const clap_plugin* plugin, bool is_input);
    static bool CLAP_ABI note_port_info(const clap_plugin* plugin, uint32_t index, bool is_input,
                                        clap_note_port_info* info);
    static uint32_t CLAP_ABI latency(const clap_plugin* plugin);

    // plugin/params.cpp
    static uint32_t CLAP_ABI params_count(const clap_plugin* plugin);
    static bool CLAP_ABI param_info(const clap_plugin* plugin, uint32_t index, clap_param_info* info);
    static bool CLAP_ABI param_value(const clap_plugin* plugin, clap_id id, double* value);
    static bool CLAP_ABI value_to_text(const clap_plugin* plugin, clap_id id, double value, char* buffer,
                                       uint32_t capacity);
    static bool CLAP_ABI text_to_value(const clap_plugin* plugin, clap_id id, const char* text, double* value);
    static void CLAP_ABI flush_params(const clap_plugin* plugin, const clap_input_events* in,
                                      const clap_output_events* out);

    // plugin/state.cpp
    static bool CLAP_ABI save_state(const clap_plugin* plugin, const clap_ostream* stream);
    static bool CLAP_ABI load_state(const clap_plugin* plugin, const clap_istream* stream);
    static bool CLAP_ABI save_state_now(const clap_plugin* plugin, const clap_ostream* stream,
                                        const clap_state_now_value* ahead, uint32_t count);

    // plugin/gui.cpp
    static bool CLAP_ABI gui_is_api_supported(const clap_plugin* plugin, const char* api, bool is_floating);
    static bool CLAP_ABI gui_preferred_api(const clap_plugin* plugin, const char** api, bool* is_floating);
    static bool CLAP_ABI gui_create(const clap_plugin* plugin, const char* api, bool is_floating);
    static void CLAP_ABI gui_destroy(const clap_plugin* plugin);
    static bool CLAP_ABI gui_set_scale(const clap_plugin* plugin, double scale);
    static bool CLAP_ABI gui_get_size(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    static bool CLAP_ABI gui_can_resize(const clap_plugin* plugin);
    static bool CLAP_ABI gui_resize_hints(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    static bool CLAP_ABI gui_adjust_size(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    static bool CLAP_ABI gui_set_size(const clap_plugin* plugin, uint32_t width, uint32_t height);
    static bool CLAP_ABI gui_set_parent(const clap_plugin* plugin, const clap_window* window);
    static bool CLAP_ABI gui_set_transient(const clap_plugin* plugin, const clap_window* window);
    static void CLAP_ABI gui_suggest_title(const clap_plugin* plugin, const char* title);
    static bool CLAP_ABI gui_show(const clap_plugin* plugin);
    static bool CLAP_ABI gui_hide(const clap_plugin* plugin);
    static void CLAP_ABI on_timer(const clap_plugin* plugin, clap_id timer_id);
};

// The record behind one CLAP plug-in object (object.plugin_data points here).
struct Instance {
    clap_plugin object{};
    const clap_host* host = nullptr;
    const ProductInfo* product = nullptr;
    clapbind::InstanceStateCell state;
    std::unique_ptr<Plugin> plugin;  // from a successful init on
};

// [main-thread] A new instance in state Created, bound to the host and the
// descriptor; init builds the rest. Freed by the object's destroy.
const clap_plugin* create_instance(const clap_host* host, const clap_plugin_descriptor* descriptor,
                                   const ProductInfo& product);

// The record of a plug-in object this module made, or null. For tests and
// diagnostics.
Instance* instance_of(const clap_plugin* plugin);
