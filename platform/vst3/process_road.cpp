#include "platform/vst3/process_road.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vst3/component_internal.h"

namespace vst3 {

using namespace detail;

namespace {

// The silence flags of every channel of a bus; the count is the host's, so
// negative and very large ones are taken without a shift past the word.
uint64 all_channels(int32 count) {
    if (count <= 0) return 0;
    return count >= 64 ? ~uint64(0) : (uint64(1) << count) - 1;
}

int64 fixed_point(double value, int64 factor) {
    double v = value * double(factor);
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
    return std::llround(v);
}

}  // namespace

uint64_t samples_in(uint64_t ms, double sample_rate) noexcept {
    const double n = double(ms) / 1000.0 * sample_rate;
    if (!(n > 0)) return 0;
    // The largest double below 2^64; anything from it on would convert out of range.
    return n >= 18446744073709549568.0 ? UINT64_MAX : uint64_t(n);
}

ProcessRoad::ProcessRoad(const ParamList& params, ParamRoads& roads, EditRing& edits, const BusMap& buses,
                         std::atomic<uint32>& misuse)
    : params_(params), roads_(roads), edits_(edits), buses_(buses), misuse_(misuse) {
    audio_in_ = {&audio_view_, &ProcessRoad::in_events_size, &ProcessRoad::in_events_get};
    flush_in_ = {&flush_view_, &ProcessRoad::in_events_size, &ProcessRoad::in_events_get};
    out_ = {this, &ProcessRoad::out_try_push};
}

void ProcessRoad::activate(int32 max_block) {
    // The plug-in and the scratch buffers get a bounded block; process cuts
    // longer host blocks, so memory does not follow what the host announces.
    block_ = std::min(uint32(max_block), kMaxPluginBlock);
    input_.reserve(std::max<size_t>(1024, params_.size() * 16));
    block_events_.assign(input_.capacity() + params_.size(), clap_event_param_value_t{});
    auto size_buses = [&](const std::vector<Bus>& buses, std::vector<std::vector<float*>>& ptrs,
                          std::vector<std::vector<float>>& scratch, std::vector<clap_audio_buffer_t>& bufs) {
        ptrs.assign(buses.size(), {});
        scratch.assign(buses.size(), {});
        bufs.assign(buses.size(), clap_audio_buffer_t{});
        for (size_t i = 0; i < buses.size(); ++i) {
            uint32 channels = std::max<uint32>(
                {buses[i].port_channels, uint32(speaker::channel_count(buses[i].arrangement)), 1});
            channels = std::min(channels, kMaxChannels);
            ptrs[i].assign(channels, nullptr);
            scratch[i].assign(size_t(channels) * block_, 0.0f);
        }
    };
    size_buses(buses_.inputs(), in_channels_, in_scratch_, in_buffers_);
    size_buses(buses_.outputs(), out_channels_, out_scratch_, out_buffers_);

    steady_time_ = 0;
}

tresult ProcessRoad::process(const clap_plugin_t* plugin, const clap_plugin_params_t* params_ext, ProcessData& data,
                             uint64_t block) {
    uint32 frames = data.num_samples > 0 ? uint32(data.num_samples) : 0;
    ParamInput::Report read = input_.collect(data.input_parameter_changes, params_);
    if (read.thinned) misuse_.fetch_or(kEventsThinned);
    if (read.short_read) misuse_.fetch_or(kShortRead);
    std::span<clap_event_param_value_t> events = with_host_values(input_.events(), block);
    sink_ = {&data, 0};

    bool wrong_size = data.symbolic_sample_size != kSample32;
    if (wrong_size) misuse_.fetch_or(kProcess64);
    if (frames == 0 || wrong_size) {
        // Parameters only: the host flushes them with an empty block.
        audio_view_ = {events.data(), uint32(events.size())};
        if (params_ext && params_ext->flush) params_ext->flush(plugin, &audio_in_, &out_);
        roads_.delivered();
        if (wrong_size) {
            for (int32 b = 0; data.outputs && b < data.num_outputs; ++b) {
                AudioBusBuffers& bus = data.outputs[b];
                for (int32 k = 0; bus.channel_buffers64 && k < bus.num_channels; ++k)
                    if (bus.channel_buffers64[k]) std::fill_n(bus.channel_buffers64[k], frames, 0.0);
                bus.silence_flags = all_channels(bus.num_channels);
            }
            return kResultFalse;
        }
        return kResultOk;
    }

    const clap_event_transport_t* transport = nullptr;
    if (data.process_context) {
        fill_transport(*data.process_context);
        transport = &transport_;
    }

    auto nin = uint32(std::clamp<int32>(data.inputs ? data.num_inputs : 0, 0, int32(buses_.inputs().size())));
    auto nout = uint32(std::clamp<int32>(data.outputs ? data.num_outputs : 0, 0, int32(buses_.outputs().size())));
    bool failed = false;
    size_t cursor = 0;
    // Blocks longer than the plug-in was activated for go in pieces.
    for (uint32 start = 0; start < frames; start += block_) {
        uint32 n = std::min(block_, frames - start);
        bool last = start + n >= frames;
        size_t first = cursor;
        while (cursor < events.size() && (last || events[cursor].header.time < start + n)) {
            events[cursor].header.time -= std::min(start, events[cursor].header.time);
            ++cursor;
        }
        audio_view_ = {events.data() + first, uint32(cursor - first)};

        for (uint32 b = 0; b < nout; ++b) {
            AudioBusBuffers& host = data.outputs[b];
            auto& ptrs = out_channels_[b];
            uint32 channels = std::min(uint32(std::max(host.num_channels, 0)), uint32(ptrs.size()));
            if (!host.channel_buffers32) channels = 0;
            for (uint32 k = 0; k < channels; ++k)
                ptrs[k] = host.channel_buffers32[k] ? host.channel_buffers32[k] + start
                                                    : out_scratch_[b].data() + size_t(k) * block_;
            out_buffers_[b] = {ptrs.data(), nullptr, channels, 0, 0};
        }
        for (uint32 b = 0; b < nin; ++b) {
            AudioBusBuffers& host = data.inputs[b];
            auto& ptrs = in_channels_[b];
            uint32 channels = std::min(uint32(std::max(host.num_channels, 0)), uint32(ptrs.size()));
            if (!host.channel_buffers32) channels = 0;
            bool may_alias = buses_.inputs()[b].in_place_pair != CLAP_INVALID_ID;
            for (uint32 k = 0; k < channels; ++k) {
                float* src = host.channel_buffers32[k] ? host.channel_buffers32[k] + start : nullptr;
                bool aliased = false;
                if (src && !may_alias)
                    for (uint32 o = 0; o < nout && !aliased; ++o)
                        for (uint32 j = 0; j < out_buffers_[o].channel_count; ++j)
                            if (out_buffers_[o].data32[j] == src) aliased = true;
                if (src && !aliased) {
                    ptrs[k] = src;
                    continue;
                }
                // A missing channel reads as silence; one that shares an
                // output buffer the plug-in did not offer to share is copied.
                float* copy = in_scratch_[b].data() + size_t(k) * block_;
                if (src)
                    std::memcpy(copy, src, n * sizeof(float));
                else
                    std::fill_n(copy, n, 0.0f);
                ptrs[k] = copy;
            }
            in_buffers_[b] = {ptrs.data(), nullptr, channels, 0, 0};
        }

        clap_process_t p{};
        p.steady_time = steady_time_;
        p.frames_count = n;
        p.transport = transport;
        p.audio_inputs = in_buffers_.data();
        p.audio_outputs = out_buffers_.data();
        p.audio_inputs_count = nin;
        p.audio_outputs_count = nout;
        p.in_events = &audio_in_;
        p.out_events = &out_;
        sink_.offset = start;
        if (plugin->process(plugin, &p) == CLAP_PROCESS_ERROR) failed = true;
        roads_.delivered();
        steady_time_ += n;
        roads_.advance(n);
    }
    sink_ = {};
    if (failed) {
        // The plug-in's output is unusable: the host gets silence, not noise.
        clear_outputs(data, frames);
        return kResultFalse;
    }
    set_silence_flags(data, frames);
    return kResultOk;
}

void ProcessRoad::flush(const clap_plugin_t* plugin, const clap_plugin_params_t* params_ext, bool host_values) {
    flush_events_.resize(params_.size());
    const size_t n = host_values ? roads_.take_host_values(flush_events_.data(), flush_events_.size(), 0) : 0;
    flush_view_ = {flush_events_.data(), uint32(n)};
    sink_ = {};
    params_ext->flush(plugin, &flush_in_, &out_);
    roads_.delivered();
}

void ProcessRoad::fill_transport(const ProcessContext& ctx) {
    transport_ = {};
    transport_.header = {sizeof(clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    uint32_t flags = 0;
    if (ctx.state & ProcessContext::kTempoValid) {
        flags |= CLAP_TRANSPORT_HAS_TEMPO;
        transport_.tempo = ctx.tempo;
    }
    if (ctx.state & ProcessContext::kProjectTimeMusicValid) {
        flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        transport_.song_pos_beats = fixed_point(ctx.project_time_music, CLAP_BEATTIME_FACTOR);
    }
    if (ctx.sample_rate > 0) {
        flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        transport_.song_pos_seconds =
            fixed_point(double(ctx.project_time_samples) / ctx.sample_rate, CLAP_SECTIME_FACTOR);
    }
    bool tsig = (ctx.state & ProcessContext::kTimeSigValid) && ctx.time_sig_numerator > 0 &&
                ctx.time_sig_denominator > 0;
    if (tsig) {
        flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        transport_.tsig_num = uint16_t(std::min(ctx.time_sig_numerator, 65535));
        transport_.tsig_denom = uint16_t(std::min(ctx.time_sig_denominator, 65535));
    }
    if (ctx.state & ProcessContext::kPlaying) flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (ctx.state & ProcessContext::kRecording) flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (ctx.state & ProcessContext::kCycleActive) flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    if (ctx.state & ProcessContext::kCycleValid) {
        transport_.loop_start_beats = fixed_point(ctx.cycle_start_music, CLAP_BEATTIME_FACTOR);
        transport_.loop_end_beats = fixed_point(ctx.cycle_end_music, CLAP_BEATTIME_FACTOR);
    }
    if (ctx.state & ProcessContext::kBarPositionValid) {
        transport_.bar_start = fixed_point(ctx.bar_position_music, CLAP_BEATTIME_FACTOR);
        if (tsig) {
            double bar = double(ctx.time_sig_numerator) * 4.0 / double(ctx.time_sig_denominator);
            double number = ctx.bar_position_music / bar;
            if (std::isfinite(number) && std::fabs(number) < 2.0e9) transport_.bar_number = int32_t(std::lround(number));
        }
    }
    transport_.flags = flags;
}

void ProcessRoad::set_silence_flags(ProcessData& data, uint32 frames) {
    // Only what was measured: a channel is flagged silent when every sample is zero.
    for (int32 b = 0; data.outputs && b < data.num_outputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        uint64 flags = 0;
        for (int32 k = 0; bus.channel_buffers32 && k < bus.num_channels && k < 64; ++k) {
            const float* s = bus.channel_buffers32[k];
            if (s && std::all_of(s, s + frames, [](float x) { return x == 0.0f; })) flags |= uint64(1) << k;
        }
        bus.silence_flags = flags;
    }
}

void ProcessRoad::clear_outputs(ProcessData& data, uint32 frames) {
    for (int32 b = 0; data.outputs && b < data.num_outputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        for (int32 k = 0; bus.channel_buffers32 && k < bus.num_channels; ++k)
            if (bus.channel_buffers32[k]) std::fill_n(bus.channel_buffers32[k], frames, 0.0f);
        bus.silence_flags = all_channels(bus.num_channels);
    }
}

std::span<clap_event_param_value_t> ProcessRoad::with_host_values(std::span<clap_event_param_value_t> events,
                                                                 uint64_t block) {
    events = roads_.block(events, block);
    // Host values set since the last block (from any thread) come first, at its start.
    const size_t added = roads_.take_host_values(block_events_.data(), params_.size(), block);
    if (added == 0) return events;
    std::copy_n(events.data(), events.size(), block_events_.data() + added);
    return {block_events_.data(), added + events.size()};
}

bool ProcessRoad::push_output(const clap_event_header_t* e) {
    OutputEdit out = output_edit(e);
    if (!out.edit) return out.accept;
    const EditEvent& edit = *out.edit;
    if (edit.type != CLAP_EVENT_PARAM_VALUE) {
        if (const int32 index = params_.index_of(edit.id); index >= 0) {
            roads_.plugin_gesture(size_t(index), edit.type == CLAP_EVENT_PARAM_GESTURE_BEGIN);
        }
    } else {
        const int32 index = params_.index_of(edit.id);
        if (index < 0) return true;
        const ParamEntry* p = &params_.at(size_t(index));
        const double normalized = param::to_normalized(*p, edit.value);
        roads_.plugin_value(size_t(index), normalized);
        if (sink_.data && sink_.data->output_parameter_changes) {
            int32 queue_index = 0;
            ParamID id = edit.id;
            if (IParamValueQueue* q = sink_.data->output_parameter_changes->addParameterData(id, queue_index)) {
                int32 point_index = 0;
                q->addPoint(int32(std::min<uint32>(e->time + sink_.offset, INT32_MAX)), normalized, point_index);
            }
        }
    }
    edits_.push(edit);
    return true;
}

// --- event lists ---------------------------------------------------------------------------------

uint32_t CLAP_ABI ProcessRoad::in_events_size(const clap_input_events_t* list) {
    return static_cast<const EventView*>(list->ctx)->count;
}

const clap_event_header_t* CLAP_ABI ProcessRoad::in_events_get(const clap_input_events_t* list, uint32_t index) {
    auto* view = static_cast<const EventView*>(list->ctx);
    return index < view->count ? &view->events[index].header : nullptr;
}

bool CLAP_ABI ProcessRoad::out_try_push(const clap_output_events_t* list, const clap_event_header_t* e) {
    return static_cast<ProcessRoad*>(list->ctx)->push_output(e);
}

}  // namespace vst3
