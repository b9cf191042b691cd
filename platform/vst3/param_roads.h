// What each road does with a parameter's value: the host's sets (setParamNormalized),
// the values a block carries, the plug-in's own changes and what a state or rescan
// loads all go into the parameter records (param_record.h), and the host's echoes of
// the plug-in's own values are told apart on the way in (echo_filter.h). The component
// routes each host call here; nothing here calls the plug-in.
//
//   roads.reset(params, values);                 // [main-thread] the parameters read
//   roads.host_set(i, v, on_main, now_ms);       // [any thread] setParamNormalized
//   roads.block(events, block);                  // [road holder] a process call's events
//   roads.take_host_values(out, room, block);    // [road holder] what the plug-in has not had
//   roads.delivered()                            // [road holder] ... once the call that gave them returns
//   roads.host_values_ahead(out)                 // [any thread] host values a state holds for the plug-in
//   roads.plugin_value(i, v) / plugin_gesture    // [road holder] the plug-in's output events
//   roads.performed(i, v, now_ms) / performing   // [main-thread] what performEdit told the host
//   roads.loaded(i, v)                           // [main-thread] a state load, a rescan
//   roads.answered(i, v)                         // [main-thread] what get_value answers now
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clap/events.h"
#include "platform/clap/ext/state_now.h"
#include "platform/vst3/echo_filter.h"
#include "platform/vst3/param_record.h"
#include "platform/vst3/params.h"

namespace vst3 {

class ParamRoads {
public:
    // Told values wait this long for their echo, and at most this many per parameter.
    static constexpr uint64_t kEchoMaxAgeMs = 2000;
    static constexpr size_t kEchoDepth = 64;

    // [main-thread] The parameters as read (borrowed; outlives this), at these values
    // (normalized), while no other thread reaches them.
    void reset(const ParamList& params, const std::vector<double>& values);
    // [main-thread, inactive] Room for blocks of up to `events` events; echoes wait
    // `echo_samples` of the audio clock.
    void activate(size_t events, uint64_t echo_samples);

    // [any thread] The latest value.
    const ParamRecord& record(size_t index) const { return records_[index]; }
    size_t size() const { return records_.size(); }
    // [any thread] Whether any host value waits for the plug-in.
    bool host_waiting() const;

    // [any thread] no allocation, no lock. A host value (clamped, finite), recorded
    // unless it is an echo of a performEdit (told apart on the main thread only; other
    // threads' are told apart when given to the plug-in). False for an echo.
    bool host_set(size_t index, double normalized, bool on_main, uint64_t now_ms);

    // [road holder] no allocation, no lock. The host's events of one block (plain
    // values, in time order): its echoes of the plug-in's values removed, the rest
    // recorded as the block's. The kept events.
    std::span<clap_event_param_value_t> block(std::span<clap_event_param_value_t> events, uint64_t block);
    // [road holder] no allocation, no lock. The host values the plug-in has not had, as
    // events at time 0 into `out`: dropped when the block (`block`, 0 for a flush)
    // carries the parameter or the value is an echo; while blocks come, a value waits for
    // the second block after it. The count.
    size_t take_host_values(clap_event_param_value_t* out, size_t room, uint64_t block);
    // [road holder] The plug-in call given them (a process, a flush) has returned.
    void delivered();
    // [any thread, not the audio thread] The host values (plain) that are the latest of
    // their parameters and that the plug-in does not hold yet, into `out`: a state read
    // now holds them. Every other value is as the plug-in holds it, or about to.
    void host_values_ahead(std::vector<clap_state_now_value_t>& out) const;
    // [road holder] The plug-in's own value and gestures, as it sends them to the host.
    void plugin_value(size_t index, double normalized);
    void plugin_gesture(size_t index, bool begin);
    // [road holder] Samples processed (the audio echoes' clock).
    void advance(uint64_t samples) { clock_ += samples; }

    // [main-thread] What performEdit told the host, and its gestures.
    void performed(size_t index, double normalized, uint64_t now_ms) { controller_echoes_.note(index, normalized, now_ms); }
    void performing(size_t index, bool begin) {
        if (begin) controller_echoes_.begin(index);
        else controller_echoes_.end(index);
    }
    // [main-thread] The plug-in's value as read from it (a state load, a rescan).
    void loaded(size_t index, double normalized) {
        seen_[index] = normalized;
        records_[index].set(ValueSource::Loaded, normalized);
    }
    // [main-thread] What the plug-in answers as its value now (get_value), asked before
    // each host value set and each read on this thread. One it was neither given nor
    // answered before is its own change (its editor's, still on its way to a block),
    // made since the last answer: the latest, newer than any host value recorded
    // before it.
    void answered(size_t index, double normalized);

private:
    struct EchoSlot {
        int32_t index;
        double normalized;
    };

    const ParamList* params_ = nullptr;
    ParamRecords records_;
    EchoFilter audio_echoes_;       // road holder
    EchoFilter controller_echoes_;  // main thread
    uint64_t clock_ = 0;            // samples processed, never reset
    // Road holder, per parameter: a block's last host value, the last block that carried
    // it, the host value a block saw waiting.
    std::vector<double> last_of_block_;
    std::vector<uint64_t> carried_;
    std::vector<uint64_t> waited_;
    std::vector<EchoSlot> scratch_;  // road holder, per event of a block
    std::vector<double> seen_;       // main thread: the plug-in's last answer, per parameter
};

}  // namespace vst3
