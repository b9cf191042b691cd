// The processing road: one host block into the plug-in. The host's parameter queues
// become one ordered CLAP event list (param_input.h) that goes through the parameter
// roads (param_roads.h), the block is cut into pieces of at most the activated size,
// and the plug-in's output events go back into the host's output changes, the records
// and the edit ring. The main thread's flush, standing in for the audio thread, shares
// the output events. Component holds the road (audio_road.h) and routes here.
//
//   road.activate(block);                          // [main-thread, inactive]
//   road.process(plugin, params_ext, data, n);     // [road holder] each process call
//   road.flush(plugin, params_ext, host_values);   // [road holder] a stand-in's flush
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clap/clap.h"
#include "platform/vst3/buses.h"
#include "platform/vst3/edit_ring.h"
#include "platform/vst3/param_input.h"
#include "platform/vst3/param_roads.h"
#include "platform/vst3/params.h"
#include "platform/vst3/processor.h"

namespace vst3 {

// [any thread] Samples of the audio clock in `ms` milliseconds at `sample_rate`,
// saturating: UINT64_MAX for a span past the largest count (an infinite rate too), 0 for
// a rate that is not above 0 (NaN too).
uint64_t samples_in(uint64_t ms, double sample_rate) noexcept;

class ProcessRoad {
public:
    // The longest block the plug-in is activated for, whatever the host announces.
    static constexpr uint32 kMaxPluginBlock = 8192;

    // Borrowed, all outliving this. Misuse met on the road is or-ed into `misuse` for
    // the main thread to report.
    ProcessRoad(const ParamList& params, ParamRoads& roads, EditRing& edits, const BusMap& buses,
                std::atomic<uint32>& misuse);
    ProcessRoad(const ProcessRoad&) = delete;
    ProcessRoad& operator=(const ProcessRoad&) = delete;

    // [main-thread, inactive] Buffers for the buses as arranged and pieces of the host's
    // `max_block` (at most kMaxPluginBlock); the steady time starts again.
    void activate(int32 max_block);
    // [any thread] The plug-in's block, as activate chose it.
    uint32 block() const { return block_; }
    // [any thread] The most events one block gives the plug-in (before its host values).
    size_t event_capacity() const { return input_.capacity(); }

    // [road holder] no allocation, no lock. One host block through the active plug-in;
    // `block` is the road's count of it.
    tresult process(const clap_plugin_t* plugin, const clap_plugin_params_t* params_ext, ProcessData& data,
                    uint64_t block);
    // [road holder] The plug-in's flush, with the host values it has not had unless
    // `host_values` is false.
    void flush(const clap_plugin_t* plugin, const clap_plugin_params_t* params_ext, bool host_values);

private:
    struct EventView {
        const clap_event_param_value_t* events = nullptr;
        uint32 count = 0;
    };
    // Where output events of the current plug-in call go.
    struct AudioSink {
        ProcessData* data = nullptr;
        uint32 offset = 0;  // the piece's first sample inside the host's block
    };

    // [road holder]
    void fill_transport(const ProcessContext& ctx);
    // [road holder]
    static void set_silence_flags(ProcessData& data, uint32 frames);
    // [road holder]
    static void clear_outputs(ProcessData& data, uint32 frames);
    // [road holder] The block's events through the parameter roads: the host's echoes
    // removed, the rest recorded, the host values the plug-in has not had in front.
    std::span<clap_event_param_value_t> with_host_values(std::span<clap_event_param_value_t> events, uint64_t block);
    // [road holder] One output event of the plug-in.
    bool push_output(const clap_event_header_t* e);

    // [road holder] The event lists handed to the plug-in.
    static uint32_t CLAP_ABI in_events_size(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI in_events_get(const clap_input_events_t* list, uint32_t index);
    static bool CLAP_ABI out_try_push(const clap_output_events_t* list, const clap_event_header_t* e);

    const ParamList& params_;
    ParamRoads& roads_;
    EditRing& edits_;
    const BusMap& buses_;
    std::atomic<uint32>& misuse_;

    uint32 block_ = 0;
    ParamInput input_;
    std::vector<clap_event_param_value_t> block_events_;  // host values, then the block's
    EventView audio_view_;
    clap_input_events_t audio_in_{};
    std::vector<clap_event_param_value_t> flush_events_;
    EventView flush_view_;
    clap_input_events_t flush_in_{};
    clap_output_events_t out_{};
    AudioSink sink_;
    clap_event_transport_t transport_{};
    int64 steady_time_ = 0;
    std::vector<std::vector<float*>> in_channels_;
    std::vector<std::vector<float*>> out_channels_;
    std::vector<std::vector<float>> in_scratch_;   // inputs that alias outputs, or are missing
    std::vector<std::vector<float>> out_scratch_;  // outputs the host left without a buffer
    std::vector<clap_audio_buffer_t> in_buffers_;
    std::vector<clap_audio_buffer_t> out_buffers_;
};

}  // namespace vst3
