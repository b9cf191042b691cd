#include "platform/vst3/param_input.h"

#include <algorithm>

namespace vst3 {

void ParamInput::reserve(size_t capacity) {
    capacity_ = std::max<size_t>(capacity, 1);
    queues_.assign(capacity_, Queue{});
    order_.assign(capacity_, 0);
    heap_.clear();
    heap_.reserve(capacity_);
    runs_.assign(capacity_, clap_event_param_value{});
    merged_.assign(capacity_, clap_event_param_value{});
    queue_count_ = 0;
    out_ = runs_.data();
    count_ = 0;
}

ParamInput::Report ParamInput::collect(IParameterChanges* changes, const ParamList& params) {
    Report report;
    queue_count_ = 0;
    out_ = runs_.data();
    count_ = 0;
    if (!changes || capacity_ == 0) return report;

    const int32 listed = changes->getParameterCount();
    const auto look_at = uint32_t(std::clamp<int64_t>(listed, 0, int64_t(capacity_)));
    uint64_t total = 0;
    for (uint32_t i = 0; i < look_at; ++i) {
        IParamValueQueue* queue = changes->getParameterData(int32(i));
        if (!queue) {
            report.short_read = true;
            break;
        }
        const ParamID id = queue->getParameterId();
        const ParamEntry* param = params.find(id);
        const int32 points = queue->getPointCount();
        if (!param || points <= 0) continue;
        queues_[queue_count_++] = Queue{queue, param, id, uint32_t(points), uint32_t(points), 0, 0};
        total += uint32_t(points);
    }
    if (total > capacity_) {
        report.thinned = true;
        share_room();
    }

    uint32_t at = 0;
    size_t runs = 0;
    for (size_t i = 0; i < queue_count_; ++i) {
        Queue& q = queues_[i];
        if (!read_points(q, at)) report.short_read = true;
        at += q.read;
        if (q.read > 0) ++runs;
    }
    count_ = at;
    if (runs > 1) merge();
    return report;
}

// Water-filling: in order of size, each queue takes its points or an even share
// of the room still left, whichever is less. The room never runs out before the
// last queue, so every queue keeps at least one point.
void ParamInput::share_room() {
    const auto n = uint32_t(queue_count_);
    for (uint32_t i = 0; i < n; ++i) order_[i] = i;
    std::sort(order_.begin(), order_.begin() + n, [&](uint32_t a, uint32_t b) {
        return queues_[a].claimed != queues_[b].claimed ? queues_[a].claimed < queues_[b].claimed : a < b;
    });
    size_t room = capacity_;
    for (uint32_t k = 0; k < n; ++k) {
        Queue& q = queues_[order_[k]];
        const size_t share = room / (n - k);
        q.budget = uint32_t(std::min<size_t>(q.claimed, share));
        room -= q.budget;
    }
}

// Points at even steps from the first to the last (all of them when the budget
// allows); false when a read failed before the budget was met.
bool ParamInput::read_points(Queue& q, uint32_t at) {
    q.first = at;
    q.read = 0;
    uint32_t last_time = 0;
    for (uint32_t j = 0; j < q.budget; ++j) {
        uint32_t index = j;
        if (q.budget < q.claimed)
            index = q.budget == 1 ? q.claimed - 1
                                  : uint32_t(uint64_t(j) * (q.claimed - 1) / (q.budget - 1));
        int32 offset = 0;
        ParamValue value = 0;
        if (q.queue->getPoint(int32(index), offset, value) != kResultOk) return false;
        const uint32_t time = std::max(offset > 0 ? uint32_t(offset) : 0u, last_time);
        last_time = time;
        clap_event_param_value& e = runs_[at + q.read++];
        e = clap_event_param_value{};
        e.header = {sizeof(clap_event_param_value), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = q.id;
        e.cookie = q.param->cookie;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = param::to_plain(*q.param, value);
    }
    return true;
}

void ParamInput::merge() {
    // Each heap entry is a queue with points left; its head is runs_[first].
    auto later = [&](uint32_t a, uint32_t b) {
        const uint32_t ta = runs_[queues_[a].first].header.time;
        const uint32_t tb = runs_[queues_[b].first].header.time;
        return ta != tb ? ta > tb : a > b;
    };
    heap_.clear();
    for (uint32_t i = 0; i < queue_count_; ++i)
        if (queues_[i].read > 0) heap_.push_back(i);
    std::make_heap(heap_.begin(), heap_.end(), later);
    size_t n = 0;
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        Queue& q = queues_[heap_.back()];
        merged_[n++] = runs_[q.first++];
        if (--q.read == 0)
            heap_.pop_back();
        else
            std::push_heap(heap_.begin(), heap_.end(), later);
    }
    out_ = merged_.data();
}

}  // namespace vst3
