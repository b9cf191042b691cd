// The host's parameter queues of one block as the CLAP plug-in's input events:
// each point a PARAM_VALUE with its plain value, all of them in time order.
//
// Each host queue is already ordered by offset, so the queues are merged (k-way);
// at equal times the host's queue order holds. A point that goes back in time is
// taken at the time of the point before it. When the block holds more points than
// the capacity, each queue keeps its last point (its value at the end of the
// block), queues with few points keep all of theirs, the rest of the room is
// shared evenly by the larger queues, and those take their points at even steps.
// A host is believed only as far as its reads go: a queue is read up to its first
// failing read, the queue list up to its first missing queue, and no more queues
// are looked at than the capacity.
//
//   ParamInput input;  input.reserve(1024);           // activate, main thread
//   auto r = input.collect(data.input_parameter_changes, params);   // process
//   for (clap_event_param_value& e : input.events()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clap/events.h"
#include "platform/vst3/params.h"
#include "platform/vst3/processor.h"

namespace vst3 {

class ParamInput {
public:
    // What collect met, for the main thread to report.
    struct Report {
        bool thinned = false;     // more points than the capacity
        bool short_read = false;  // a host read failed before its count was reached
    };

    // [main-thread] Room for `capacity` events (at least 1).
    void reserve(size_t capacity);
    size_t capacity() const { return capacity_; }

    // [audio-thread] no allocation, no lock. Replaces the events of the last call.
    Report collect(IParameterChanges* changes, const ParamList& params);

    // The events of the last collect, in time order; the caller may change them.
    std::span<clap_event_param_value> events() { return {out_, count_}; }

private:
    struct Queue {
        IParamValueQueue* queue;
        const ParamEntry* param;
        ParamID id;
        uint32_t claimed;  // points the host says it has
        uint32_t budget;   // points to read
        uint32_t first;    // where its points start in runs_
        uint32_t read;     // points read
    };

    void share_room();
    bool read_points(Queue& q, uint32_t at);
    void merge();

    size_t capacity_ = 0;
    std::vector<Queue> queues_;
    std::vector<uint32_t> order_;  // queue indices, by claimed count
    std::vector<uint32_t> heap_;   // queue indices, earliest head on top
    std::vector<clap_event_param_value> runs_;    // each queue's points, queue after queue
    std::vector<clap_event_param_value> merged_;  // all of them in time order
    size_t queue_count_ = 0;
    clap_event_param_value* out_ = nullptr;
    size_t count_ = 0;
};

}  // namespace vst3
