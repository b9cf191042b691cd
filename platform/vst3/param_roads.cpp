#include "platform/vst3/param_roads.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/clap/event_list.h"

namespace vst3 {

void ParamRoads::reset(const ParamList& params, const std::vector<double>& values) {
    params_ = &params;
    const size_t n = params.size();
    last_of_block_.assign(n, 0.0);
    carried_.assign(n, 0);
    waited_.assign(n, 0);
    seen_.assign(values.begin(), values.end());
    audio_echoes_.reset(n, kEchoDepth, 2 * 48000);
    controller_echoes_.reset(n, kEchoDepth, kEchoMaxAgeMs);
    records_.reset(n, values);
}

void ParamRoads::activate(size_t events, uint64_t echo_samples) {
    scratch_.assign(events, EchoSlot{-1, 0.0});
    audio_echoes_.set_max_age(echo_samples);
}

bool ParamRoads::host_waiting() const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].host_waiting()) return true;
    return false;
}

void ParamRoads::answered(size_t index, double normalized) {
    // The plug-in keeps values as floats: what it answers for one it was given differs
    // from it by rounding only.
    constexpr double kRounding = 1e-6;
    const double was = std::exchange(seen_[index], normalized);
    ParamRecord& record = records_[index];
    if (normalized == was || std::abs(normalized - record.played()) <= kRounding) return;
    record.set(ValueSource::Plugin, normalized);
}

bool ParamRoads::host_set(size_t index, double normalized, bool on_main, uint64_t now_ms) {
    // Some hosts echo our own performEdit back here; sending that value to the plug-in
    // again could undo a newer edit of a drag in progress.
    if (on_main && controller_echoes_.take(index, normalized, now_ms)) return false;
    const ParamEntry& p = params_->at(index);
    // A stepped parameter holds, and reads back, its step.
    if (p.stepped()) normalized = param::to_normalized(p, param::to_plain(p, normalized));
    records_[index].set(ValueSource::Host, normalized);
    return true;
}

std::span<clap_event_param_value_t> ParamRoads::block(std::span<clap_event_param_value_t> events, uint64_t block) {
    const ParamList& params = *params_;
    size_t kept = events.size();
    // With no told value held, every event is the host's own.
    if (audio_echoes_.empty() || scratch_.size() < events.size()) {
        for (const clap_event_param_value_t& e : events)
            if (const int32 index = params.index_of(e.param_id); index >= 0) carried_[size_t(index)] = block;
    } else {
        // Each event's parameter and normalized value, and each parameter's last value in
        // this block: late echoes of an ended gesture come in order, up to its last value.
        for (size_t k = 0; k < events.size(); ++k) {
            const int32 index = params.index_of(events[k].param_id);
            scratch_[k] = {index, index >= 0 ? param::to_normalized(params.at(size_t(index)), events[k].value) : 0.0};
            if (index >= 0) {
                carried_[size_t(index)] = block;
                last_of_block_[size_t(index)] = scratch_[k].normalized;
            }
        }
        kept = 0;
        for (size_t k = 0; k < events.size(); ++k) {
            const auto [index, norm] = scratch_[k];
            if (index >= 0 && audio_echoes_.take(size_t(index), norm, clock_, last_of_block_[size_t(index)])) continue;
            events[kept++] = events[k];
        }
    }
    // What the block carries is the latest of its parameters, until a newer change.
    for (size_t k = 0; k < kept; ++k)
        if (const int32 index = params.index_of(events[k].param_id); index >= 0)
            records_[size_t(index)].set(ValueSource::Block, param::to_normalized(params.at(size_t(index)), events[k].value));
    return events.first(kept);
}

size_t ParamRoads::take_host_values(clap_event_param_value_t* out, size_t room, uint64_t block) {
    size_t n = 0;
    for (size_t i = 0; i < records_.size() && n < room; ++i) {
        ParamRecord& record = records_[i];
        const std::optional<RecordedValue> v = record.pending_host();
        if (!v) continue;
        // The block carries the host's newer word on it, or the host sent back a value
        // the plug-in told it: either way this one is not played.
        if ((block != 0 && carried_[i] == block) || audio_echoes_.take(i, v->normalized, clock_)) {
            record.host_dropped(*v);
            continue;
        }
        // While blocks come, a value waits one block: the plug-in's own change made just
        // after it (its editor's, which reaches the engine before any event of a block)
        // comes out of that block and supersedes it.
        if (block != 0 && std::exchange(waited_[i], v->stamp) != v->stamp) continue;
        const ParamEntry& p = params_->at(i);
        clap_event_param_value_t e = clapbind::make_param_value(p.id, param::to_plain(p, v->normalized));
        e.cookie = p.cookie;
        out[n++] = e;
        record.host_taken(*v);
    }
    return n;
}

void ParamRoads::delivered() {
    for (size_t i = 0; i < records_.size(); ++i) records_[i].delivered();
}

void ParamRoads::host_values_ahead(std::vector<clap_state_now_value_t>& out) const {
    out.clear();
    for (size_t i = 0; i < records_.size(); ++i)
        if (const auto v = records_[i].host_ahead()) {
            const ParamEntry& p = params_->at(i);
            out.push_back({p.id, param::to_plain(p, v->normalized)});
        }
}

void ParamRoads::plugin_value(size_t index, double normalized) {
    // The latest value; the host sends it back once it has it from performEdit.
    records_[index].set(ValueSource::Plugin, normalized);
    audio_echoes_.note(index, normalized, clock_);
}

void ParamRoads::plugin_gesture(size_t index, bool begin) {
    if (begin) audio_echoes_.begin(index);
    else audio_echoes_.end(index);
}

}  // namespace vst3
