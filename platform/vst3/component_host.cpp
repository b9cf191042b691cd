// The CLAP host the plug-in sees: its extensions and callbacks, answered from
// this component (restart, flush and callback requests are served on the tick).
#include "platform/vst3/component.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "platform/vst3/component_internal.h"

namespace vst3 {

using namespace detail;

namespace {

// Maps a CLAP log severity to the label that host_log puts in brackets before each message; any
// value not listed here, such as a severity added later, is labelled "log".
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

}  // namespace

// --- the CLAP host -------------------------------------------------------------------------------

Component* Component::from(const clap_host_t* host) {
    // host_data carries the Component pointer. A null host yields null, and every callback below
    // then returns early, returns false or does nothing.
    return host ? static_cast<Component*>(host->host_data) : nullptr;
}

// Each table is a function-local static shared by every component. Its entries are static
// functions that find their own component through from(host), so one table serves all instances. A
// compat id gets the same table as its current id. A null host or id, or an unknown id, gets
// nullptr, which tells the plug-in the extension is absent.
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
    // fetch_or keeps any flags already pending, so a restart asked alongside a latency change
    // loses neither.
    if (auto* c = from(host)) c->restart_flags_.fetch_or(kReloadComponent);
}

// VST 3 hosts call process without being asked.
void CLAP_ABI Component::host_request_process(const clap_host_t*) {}

void CLAP_ABI Component::host_request_callback(const clap_host_t* host) {
    // Only a flag is set, so the call is cheap from any thread. Several requests made before it is
    // served collapse into one.
    if (auto* c = from(host)) c->callback_requested_.store(true);
}

void CLAP_ABI Component::host_log(const clap_host_t* host, clap_log_severity severity, const char* msg) {
    auto* c = from(host);
    if (!c) return;
    // An exception from formatting must not cross the CLAP ABI back into the plug-in, so it is
    // swallowed and the line is dropped. A null msg is logged as "(no message)".
    try {
        c->log_line(fmt::format("[{}] {}", severity_name(severity), msg ? msg : "(no message)"));
    } catch (...) {
    }
}

bool CLAP_ABI Component::host_is_main_thread(const clap_host_t* host) {
    auto* c = from(host);
    // An unknown host is never treated as the main thread.
    return c && c->on_main_thread();
}

// Calls inside process and setProcessing count as the audio thread, whichever thread
// the host uses; so does the main thread while it stands in for an active plug-in.
bool CLAP_ABI Component::host_is_audio_thread(const clap_host_t* host) {
    auto* c = from(host);
    // Both conditions must hold: an inactive plug-in is never told it is on the audio thread, even
    // while its caller holds the road.
    return c && c->active_.load() && c->road_.held_by_caller();
}

void CLAP_ABI Component::host_params_rescan(const clap_host_t* host, clap_param_rescan_flags flags) {
    auto* c = from(host);
    if (!c) return;
    // The lambda returns 0 only to give guarded a result type; a throw inside is absorbed by
    // guarded.
    guarded(c->module_, "params rescan", 0, [&] {
        int32 restart = 0;
        // A text change also maps to kParamValuesChanged: the host re-reads the shown strings
        // through the value path.
        if (flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT)) restart |= kParamValuesChanged;
        bool main = c->on_main_thread();
        // The plug-in's values changed: the host reads them from the plug-in again, and
        // host values still queued would undo the change.
        // Recorded now, so a host value set after the rescan is newer than them, however
        // late the host re-reads.
        if (main && c->initialised() && (flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL))) c->read_values();
        // RESCAN_ALL asks the host for both titles and values. The list itself is rebuilt at once
        // only on the main thread, with the plug-in inactive and initialised. Otherwise
        // params_stale_ marks it for a later rebuild.
        if (flags & CLAP_PARAM_RESCAN_ALL) {
            restart |= kParamTitlesChanged | kParamValuesChanged;
            // Ranges are read on the audio thread; they change only while inactive.
            if (main && !c->active_.load() && c->initialised())
                c->read_params();
            else
                c->params_stale_.store(true);
        } else if (flags & CLAP_PARAM_RESCAN_INFO) {
            restart |= kParamTitlesChanged;
            // Only the names are refreshed from a fresh read; the ids and ranges already known are
            // kept.
            if (main && c->initialised()) c->params_.update_names(ParamList::read(c->plugin_, c->params_ext_));
        }
        // Restart flags are accumulated even when the call comes off the main thread, where none
        // of the reads above ran.
        c->restart_flags_.fetch_or(restart);
        return 0;
    });
}

// A clear request is accepted and ignored.
void CLAP_ABI Component::host_params_clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}

void CLAP_ABI Component::host_params_request_flush(const clap_host_t* host) {
    // Only a flag is set; serve_flush clears it once a flush has run, or at once when the plug-in
    // has no flush.
    if (auto* c = from(host)) c->flush_requested_.store(true);
}

bool CLAP_ABI Component::host_register_timer(const clap_host_t* host, uint32_t period_ms, clap_id* id) {
    auto* c = from(host);
    // Timers are registered only from the main thread; a call from elsewhere fails and leaves *id
    // unwritten.
    if (!c || !id || !c->on_main_thread()) return false;
    return guarded(c->module_, "register_timer", false, [&] {
        *id = c->timers_.add(period_ms, c->module_.hub().now_ms());
        return true;
    });
}

bool CLAP_ABI Component::host_unregister_timer(const clap_host_t* host, clap_id id) {
    auto* c = from(host);
    if (!c || !c->on_main_thread()) return false;
    // Returns whether a timer with this id was registered and has now been removed.
    return c->timers_.remove(id);
}

void CLAP_ABI Component::host_latency_changed(const clap_host_t* host) {
    // A latency change reaches the host only as a pending restart flag, merged with any flags
    // already set.
    if (auto* c = from(host)) c->restart_flags_.fetch_or(kLatencyChanged);
}

// VST 3 asks for the tail when it needs it; there is nothing to tell.
void CLAP_ABI Component::host_tail_changed(const clap_host_t*) {}

void CLAP_ABI Component::host_state_mark_dirty(const clap_host_t* host) {
    auto* c = from(host);
    if (!c) return;
    // The handler is called only on the main thread. From elsewhere the request waits in
    // dirty_requested_. Without IComponentHandler2 the mark is dropped.
    if (!c->on_main_thread()) c->dirty_requested_.store(true);
    else if (c->handler2_) c->handler2_->setDirty(1);
}

// Returning false tells the plug-in that no track info is available.
bool CLAP_ABI Component::host_track_info_get(const clap_host_t*, clap_track_info_t*) { return false; }

bool CLAP_ABI Component::host_menu_populate(const clap_host_t*, const clap_context_menu_target_t*,
                                            const clap_context_menu_builder_t*) {
    // Every context-menu call returns false: the host adds no items, performs no action and cannot
    // pop up a menu.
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
    // A null location is shown as "(none)" and a null msg as empty; as in host_log, a formatting
    // exception is swallowed.
    try {
        c->log_line(fmt::format("preset {} could not be loaded: {} (os error {})", location ? location : "(none)",
                                msg ? msg : "", os_error));
    } catch (...) {
    }
}

// A successful preset load needs no answer here.
void CLAP_ABI Component::host_preset_loaded(const clap_host_t*, uint32_t, const char*, const char*) {}

}  // namespace vst3
