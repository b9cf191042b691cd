// The controller road: parameters as the host sees them, the component
// handler, host values the plug-in has not had through process (served by a CLAP
// flush on the tick, or before a state is read) and the plug-in's edits delivered
// as beginEdit / performEdit / endEdit.
// [main-thread]
#include "platform/vst3/component.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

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
        // The controller is this object: a state the plug-in holds exactly now (setState
        // has just loaded it, and nothing has changed since) is not loaded again. Any
        // other is loaded, so both sides agree; one the plug-in refuses changes nothing.
        if (holds_state(*bytes)) return kResultOk;
        return load_state(*bytes) ? kResultOk : kResultFalse;
    });
}

bool Component::holds_state(const std::vector<uint8_t>& bytes) {
    if (!state_ext_ || !state_ext_->save || bytes.empty()) return false;
    if (param_roads_.host_waiting()) return false;
    const auto now = save_state();
    return now && *now == bytes;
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

// [any thread] The record's latest. On the main thread the plug-in is asked: its answer,
// unless a host value it has not had is newer. Its own change not yet out of a block
// (its editor's) goes into the record as it is seen, newer than such a host value, so a
// read on another thread after this one answers it too. No other thread reaches the
// plug-in here.
ParamValue VST3_API Component::getParamNormalized(ParamID id) {
    if (!initialised()) return 0.0;
    const int32 index = params_.index_of(id);
    if (index < 0) return 0.0;
    const ParamRecord& record = param_roads_.record(size_t(index));
    const std::optional<double> asked = on_main_thread() ? ask_value(size_t(index)) : std::nullopt;
    const RecordedValue v = record.latest();
    if (!asked || (v.source == ValueSource::Host && record.host_waiting())) return v.normalized;
    return *asked;
}

// [any thread] no allocation, no lock. Recorded at once; the next block (or, without
// blocks, the tick's flush) gives it to the plug-in.
tresult VST3_API Component::setParamNormalized(ParamID id, ParamValue value) {
    if (!initialised()) return kNotInitialized;
    const int32 index = params_.index_of(id);
    if (index < 0 || !std::isfinite(value)) return kInvalidArgument;
    value = std::clamp(value, 0.0, 1.0);
    const bool main = on_main_thread();
    // The plug-in's own change made before this value is older than it.
    if (main) ask_value(size_t(index));
    param_roads_.host_set(size_t(index), value, main, main ? module_.hub().now_ms() : 0);
    return kResultOk;
}

// [main-thread]
std::optional<double> Component::ask_value(size_t index) {
    if (!params_ext_ || !params_ext_->get_value) return std::nullopt;
    return guarded(module_, "get_value", std::optional<double>{}, [&]() -> std::optional<double> {
        const ParamEntry& p = params_.at(index);
        double plain = 0;
        if (!params_ext_->get_value(plugin_, p.id, &plain) || !std::isfinite(plain)) return std::nullopt;
        const double normalized = param::to_normalized(p, plain);
        param_roads_.answered(index, normalized);
        return normalized;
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
    const bool requested = flush_requested_.load();
    if (!requested && !param_roads_.host_waiting()) return;
    if (!params_ext_ || !params_ext_->flush) {
        flush_requested_.store(false);
        return;
    }
    run_flush(std::chrono::milliseconds(0));  // a block starting now serves it instead
}

bool Component::apply_host_values() {
    if (!params_ext_ || !params_ext_->flush || !param_roads_.host_waiting()) return true;
    // While blocks come the audio thread is never held for this: a stand-in only between them.
    if (active_.load() && processing_.load() && !blocks_stalled(module_.hub().now_ms())) return false;
    if (!run_flush(kBlockWait)) return false;
    deliver_edits();
    return true;
}

bool Component::run_flush(std::chrono::milliseconds patience, bool host_values) {
    // An active plug-in expects its flush on the audio thread; holding the road, this
    // thread stands in for it: no process call runs meanwhile.
    AudioRoad::StandIn road(road_, patience);
    if (!road) return false;
    flush_requested_.store(false);
    process_road_.flush(plugin_, params_ext_, host_values);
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
            param_roads_.performing(size_t(index), true);
            if (handler_) handler_->beginEdit(e.id);
            return;
        case CLAP_EVENT_PARAM_GESTURE_END:
            if (!is_open) return;
            open_gestures_.erase(open);
            param_roads_.performing(size_t(index), false);
            if (handler_) handler_->endEdit(e.id);
            return;
        case CLAP_EVENT_PARAM_VALUE: {
            // The record has it since the plug-in sent it.
            const double norm = param::to_normalized(params_.at(size_t(index)), e.value);
            if (!handler_) return;
            // Before the call: a host may echo it to setParamNormalized from inside.
            param_roads_.performed(size_t(index), norm, module_.hub().now_ms());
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
