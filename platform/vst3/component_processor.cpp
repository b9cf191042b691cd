// The processor side: buses and their arrangements, the processing setup, and each
// process call routed to the processing road (process_road.h) while this thread holds
// the road (audio_road.h): no allocation, no lock; the one wait is for the road, held
// only by a stand-in, setProcessing or setActive beside it.
#include "platform/vst3/component.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/vst3/component_internal.h"

namespace vst3 {

using namespace detail;

// --- buses (buses.h) -----------------------------------------------------------------------

int32 VST3_API Component::getBusCount(MediaType type, BusDirection dir) { return buses_.count(type, dir); }

tresult VST3_API Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    return guarded(module_, "getBusInfo", kInternalError, [&] { return buses_.info(type, dir, index, bus); });
}

tresult VST3_API Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult VST3_API Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    return buses_.activate(type, dir, index, state);
}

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
        return buses_.arrange(inputs, num_ins, outputs, num_outs);
    });
}

tresult VST3_API Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    return buses_.arrangement(dir, index, arr);
}

// --- IAudioProcessor --------------------------------------------------------------------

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
        silent_track_.set_blocks(setup.max_samples_per_block, setup.sample_rate);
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
        AudioRoad::Audio road(road_);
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
        AudioRoad::Audio road(road_);
        if (!initialised() || !active_.load()) {
            misuse_.fetch_or(kProcessInactive);
            return kNotInitialized;
        }
        const uint64_t block = road_.count_block();
        if (!processing_.load() && !start_processing()) {
            misuse_.fetch_or(kStartFailed);
            return kResultFalse;
        }
        // This call reaches the plug-in, which answers any flush it asked for.
        flush_requested_.store(false);

        return process_road_.process(plugin_, params_ext_, data, block);
    });
}

uint32 VST3_API Component::getProcessContextRequirements() {
    using R = IProcessContextRequirements;
    return R::kNeedTempo | R::kNeedTimeSignature | R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic |
           R::kNeedCycleMusic | R::kNeedTransportState;
}

}  // namespace vst3
