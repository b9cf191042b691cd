// The controller road: parameters as the host sees them, the component
// handler, host values the plug-in has not had through process (served by a CLAP
// flush on the tick, or before a state is read) and the plug-in's edits delivered
// as beginEdit / performEdit / endEdit.
// [main-thread]
#include "platform/vst3/component.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/clap/event_list.h"
#include "platform/vst3/component_internal.h"
#include "platform/vst3/state_io.h"
#include "platform/vst3/strings.h"

namespace vst3 {

using namespace detail;

// --- IEditController ---------------------------------------------------------------------

tresult VST3_API Component::setComponentState(IBStream* state) {
    return guarded(module_, "setComponentState", kInternalError, [&]() -> tresult {
        if (!initialised()) return not_initialised("setComponentState");
        if (!state) return kInvalidArgument;
        if (!on_main_thread()) {
            misuse_.fetch_or(kStateLoadElsewhere);
            return kResultFalse;
        }
        auto bytes = state_io::read_all(state);
        if (!bytes) {
            log_line(bytes.error());
            return kResultFalse;
        }
        // The controller is this object: the state setState just loaded is
        // already in place, and still supersedes what the host queued since.
        // Any other state is loaded, so both sides agree.
        if (*bytes == last_state_) {
            supersede_queued();
            return kResultOk;
        }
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
        // What the host set, it reads back, until the plug-in itself changes it.
        if (host_set_[size_t(index)]) return normalized_[size_t(index)];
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
        if (controller_echoes_.take(size_t(index), value, module_.hub().now_ms())) return kResultOk;
        const ParamEntry& p = params_.at(size_t(index));
        const double plain = param::to_plain(p, value);
        reads_.note_host_value(id, plain);  // a state read from now on holds it
        const bool set_before = host_set_[size_t(index)] != 0;
        normalized_[size_t(index)] = value;
        host_set_[size_t(index)] = 1;
        auto at = std::find_if(pending_values_.begin(), pending_values_.end(),
                               [&](const PendingValue& v) { return v.id == id; });
        // A value the plug-in has already needs no flush.
        double now = 0;
        if (!set_before && at == pending_values_.end() && params_ext_->get_value &&
            params_ext_->get_value(plugin_, id, &now) && std::fabs(param::to_normalized(p, now) - value) < 1e-9)
            return kResultOk;
        // While blocks come, the host may send the same change through process, which
        // supersedes this one; until then (or without blocks) a flush brings it.
        const PendingValue v{id, plain, road_.blocks()};
        if (at != pending_values_.end())
            *at = v;
        else
            pending_values_.push_back(v);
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

void Component::serve_flush(uint64_t) {
    drop_superseded_values();
    const bool requested = flush_requested_.load();
    if (!requested && pending_values_.empty()) return;
    if (!params_ext_ || !params_ext_->flush) {
        flush_requested_.store(false);
        pending_values_.clear();
        return;
    }
    run_flush(std::chrono::milliseconds(0));  // a block starting now serves it instead
}

void Component::drop_superseded_values() {
    // A value the host never sends through process stays until the plug-in changes the
    // parameter itself (deliver_edit, setState, a rescan drop it there): what the host
    // reads back and what a state read saves stay the same value.
    std::erase_if(pending_values_, [&](const PendingValue& v) {
        const int32 index = params_.index_of(v.id);
        return index < 0 || host_seen_[size_t(index)].load(std::memory_order_acquire) > v.blocks;
    });
}

bool Component::apply_host_values() {
    drop_superseded_values();
    if (pending_values_.empty() || !params_ext_ || !params_ext_->flush) return true;
    // While blocks come the audio thread is never held for this: a stand-in only between them.
    if (active_.load() && processing_.load() && !blocks_stalled(module_.hub().now_ms())) return false;
    if (!run_flush(kBlockWait)) return false;
    deliver_edits();
    return true;
}

bool Component::run_flush(std::chrono::milliseconds patience) {
    // An active plug-in expects its flush on the audio thread; holding the road, this
    // thread stands in for it: no process call runs meanwhile.
    AudioRoad::StandIn road(road_, patience);
    if (!road) return false;
    flush_requested_.store(false);
    main_events_.clear();
    for (const PendingValue& v : pending_values_) {
        const ParamEntry* p = params_.find(v.id);
        if (!p) continue;
        clap_event_param_value_t e = clapbind::make_param_value(v.id, v.plain);
        e.cookie = p->cookie;
        main_events_.push_back(e);
    }
    pending_values_.clear();
    main_view_ = {main_events_.data(), uint32(main_events_.size())};
    sink_ = {};
    params_ext_->flush(plugin_, &main_in_, &main_out_);
    return true;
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
            controller_echoes_.begin(size_t(index));
            if (handler_) handler_->beginEdit(e.id);
            return;
        case CLAP_EVENT_PARAM_GESTURE_END:
            if (!is_open) return;
            open_gestures_.erase(open);
            controller_echoes_.end(size_t(index));
            if (handler_) handler_->endEdit(e.id);
            return;
        case CLAP_EVENT_PARAM_VALUE: {
            double norm = param::to_normalized(params_.at(size_t(index)), e.value);
            // The plug-in changed it: the host reads the plug-in's value from now on, and
            // a host value still queued is older than this edit.
            normalized_[size_t(index)] = norm;
            host_set_[size_t(index)] = 0;
            std::erase_if(pending_values_, [&](const PendingValue& v) { return v.id == e.id; });
            if (!handler_) return;
            // Before the call: a host may echo it to setParamNormalized from inside.
            controller_echoes_.note(size_t(index), norm, module_.hub().now_ms());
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

}  // namespace vst3
