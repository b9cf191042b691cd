// The controller road: parameters as the host sees them, the component
// handler, host values while not processing (served by a CLAP flush on the
// tick) and the plug-in's edits delivered as beginEdit / performEdit / endEdit.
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
        clap_event_param_value_t e = clapbind::make_param_value(id, plain);
        e.cookie = p->cookie;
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

bool CLAP_ABI Component::main_out_try_push(const clap_output_events_t* list, const clap_event_header_t* e) {
    auto* c = static_cast<Component*>(list->ctx);
    OutputEdit out = output_edit(e);
    if (!out.edit) return out.accept;
    // The audio side is idle during this flush; its filter hears of the value here.
    if (out.edit->type == CLAP_EVENT_PARAM_VALUE)
        if (int32 index = c->params_.index_of(out.edit->id); index >= 0)
            c->audio_echoes_.note(size_t(index), param::to_normalized(c->params_.at(size_t(index)), out.edit->value),
                                  c->echo_clock_);
    try {
        c->main_collected_.push_back(*out.edit);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace vst3
