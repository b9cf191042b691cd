/*
 * Runs the audio side of one active instance. make checks the sample rate, takes the AudioLink out
 * of the caller's optional, loads the bridge's values into a new Engine and resets it. process
 * turns on flush-to-zero, runs the link step and copies or zeroes up to two output channels. It
 * then walks EventSegments so that each group of same-time events is applied before the Engine
 * processes the samples from that time up to the next one. Each applied parameter event also goes
 * to the link and to the shared live state; flush_params does the link step and the events without
 * any audio.
 */
#include "plugin/processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/clap/buffers.h"
#include "plugin/params.h"
#include "plugin/plugin.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
// The MXCSR exists only on x86; elsewhere DenormalScope reads 0 and writes nothing.
#define MORVEX_HAS_MXCSR 1
#endif

// --- EventSegments ----------------------------------------------------------

EventSegments::EventSegments(const clapbind::InputEventList& events) noexcept : events_(events) {}

std::optional<uint32_t> EventSegments::time_of(uint32_t k) const noexcept {
    const clap_event_header* h = events_.get(k);
    if (!h) return std::nullopt;
    return h->time;
}

std::optional<EventSegments::Change> EventSegments::first_change(uint32_t from, uint32_t t) const noexcept {
    // A failing read ends the list, and so the scan.
    for (uint32_t k = from; k < events_.size(); ++k) {
        const auto tk = time_of(k);
        // Only a known time that differs from t ends the current group; for times 0, 0, 5 with
        // from 1 and t 0 this gives Change{2, 5}.
        if (tk && *tk != t) return Change{k, *tk};
    }
    return std::nullopt;
}

// Trace for times 3, 3, 7. The first call gives {0, 3, 0, 0}, audio with no events. The second
// gives {3, 7, 0, 2}. The third finds no change and gives {7, kEndOfBlock, 2, 3}. The fourth gives
// none.
std::optional<EventSegment> EventSegments::next() noexcept {
    uint32_t start = 0;
    uint32_t first = 0;
    switch (stage_) {
        case Stage::Finished: return std::nullopt;
        case Stage::NotStarted: {
            stage_ = Stage::InProgress;
            const auto t0 = time_of(0);
            // With no events, t0 is none and first_change finds nothing, so the one segment {0,
            // kEndOfBlock, 0, 0} covers the whole block.
            if (t0 && *t0 > 0) {
                // Audio before the first event runs with the values as they were.
                next_index_ = 0;
                next_time_ = *t0;
                return EventSegment{0, *t0, 0, 0};
            }
            start = 0;
            first = 0;
            // Events at time 0 belong here.
            if (const auto c = first_change(1, 0)) {
                next_index_ = c->index;
                next_time_ = c->time;
                return EventSegment{0, next_time_, 0, c->index};
            }
            break;
        }
        case Stage::InProgress: {
            start = next_time_;
            first = next_index_;
            if (const auto c = first_change(first + 1, start)) {
                next_index_ = c->index;
                next_time_ = c->time;
                return EventSegment{start, next_time_, first, c->index};
            }
            break;
        }
    }
    // Finished is set before the last segment is returned, so the next call ends the walk.
    stage_ = Stage::Finished;
    return EventSegment{start, EventSegment::kEndOfBlock, first, events_.size()};
}

// --- DenormalScope ------------------------------------------------------------

uint32_t DenormalScope::read() noexcept {
#if defined(MORVEX_HAS_MXCSR)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void DenormalScope::write([[maybe_unused]] uint32_t value) noexcept {
#if defined(MORVEX_HAS_MXCSR)
    _mm_setcsr(value);
#endif
}

// saved_ is read before the write, so the destructor restores every bit of the caller's word, not
// just these two.
DenormalScope::DenormalScope() noexcept : saved_(read()) { write(saved_ | kFlushToZero | kDenormalsAreZero); }

DenormalScope::~DenormalScope() { write(saved_); }

// --- AudioProcessor -------------------------------------------------------------

AudioProcessor::AudioProcessor(float rate, AudioLink link, const PluginShared& shared)
    : engine_(rate), link_(std::move(link)), shared_(&shared) {}

Result<std::unique_ptr<AudioProcessor>> AudioProcessor::make(double sample_rate, std::optional<AudioLink>& link,
                                                             const PluginShared& shared) {
    // An earlier successful make moved the link out and reset the optional.
    if (!link) return Error{"activated twice"};
    // The Engine's filters are designed from the rate; zero, a negative rate or
    // NaN would give every output sample NaN, and so would a sub-normal rate,
    // which reads as zero under flush-to-zero.
    const float rate = narrow_to_f32(sample_rate);
    // The check runs on the narrowed float, because the Engine is built from that value.
    if (!std::isfinite(rate) || rate <= 0.0f) {
        char text[96];
        std::snprintf(text, sizeof text, "sample rate %g is not a positive finite number", sample_rate);
        return Error{text};
    }
    if (rate < kLowestRate) {
        char text[96];
        std::snprintf(text, sizeof text, "sample rate %g is below the lowest supported rate (1 Hz)", sample_rate);
        return Error{text};
    }
    std::unique_ptr<AudioProcessor> p(new AudioProcessor(rate, std::move(*link), shared));
    // The optional is emptied only after the rate passes, so a refused rate leaves the link with
    // the caller; once emptied, a second make reports "activated twice".
    link.reset();
    const BridgeAudioEnd& end = p->link_.end();
    // Values go in before reset, so the Engine resets from the bridge's current settings.
    for (uint32_t i = 0; i < end.count(); ++i) p->engine_.set_param(i, end.value(i));
    p->engine_.reset();
    return p;
}

void AudioProcessor::apply_event(const clap_event_header& event) {
    if (auto v = param_event_value(event, shared_->ids, shared_->params)) {
        engine_.set_param(v->first, v->second);
        link_.end().publish_value(v->first, v->second);
        shared_->live.set_applied(v->first, v->second, link_.end().taken_push());
    }
}

Result<clap_process_status> AudioProcessor::process(const clap_process& p) {
    // Restores the caller's MXCSR on every return, including the error path.
    DenormalScope denormals;
    const uint32_t count = static_cast<uint32_t>(shared_->params.size());
    const clapbind::OutputEventList out(p.out_events);
    link_.process_step(shared_->params, count, out, engine_);

    const clapbind::InputEventList events(p.in_events);
    const clap_audio_buffer* in_port = p.audio_inputs && p.audio_inputs_count > 0 ? &p.audio_inputs[0] : nullptr;
    const clap_audio_buffer* out_port = p.audio_outputs && p.audio_outputs_count > 0 ? &p.audio_outputs[0] : nullptr;
    // Even with no audio ports, events are still applied so parameter changes are not lost.
    if (!in_port && !out_port) {
        for (const clap_event_header& h : events) apply_event(h);
        return CLAP_PROCESS_CONTINUE;
    }

    auto pair = clapbind::pair_f32(in_port, out_port);
    if (!pair) return Error{pair.error()};

    // At most two output channels, in channel order; the rest stay as the host left them.
    const uint32_t frames = p.frames_count;
    std::array<float*, 2> taken{};
    uint32_t channels = 0;
    // Mono in, stereo out: k 0 copies the input, k 1 has no source and is zeroed. When src equals
    // dst the buffer is processed in place.
    for (uint32_t k = 0; channels < 2 && (k < pair->input_channels() || k < pair->output_channels()); ++k) {
        const float* src = pair->input_f32(k);
        float* dst = pair->output_f32(k);
        if (!dst) continue;
        if (!src) std::fill_n(dst, frames, 0.0f);
        else if (src != dst && frames > 0) std::memmove(dst, src, size_t(frames) * sizeof(float));
        taken[channels++] = dst;
    }

    EventSegments segments(events);
    uint32_t done = 0;  // samples already processed
    while (const auto seg = segments.next()) {
        InputEvents pieces(events, *seg);
        while (const clap_event_header* h = pieces.next()) apply_event(*h);
        // A host that sends times out of order must not have audio processed twice.
        const uint32_t start = std::max(std::min(seg->start, frames), done);
        const uint32_t end = std::min(seg->end, frames);
        // The segment's events were already applied above, even when it has no samples or there
        // are no channels.
        if (end <= start || channels == 0) continue;
        std::array<std::span<float>, 2> cut{};
        for (uint32_t c = 0; c < channels; ++c) cut[c] = std::span<float>(taken[c] + start, end - start);
        engine_.process(std::span<const std::span<float>>(cut.data(), channels));
        done = end;
    }

    std::array<std::span<const float>, 2> whole{};
    for (uint32_t c = 0; c < channels; ++c) whole[c] = std::span<const float>(taken[c], frames);
    // Telemetry sees the whole block after every segment has been processed.
    link_.end().telemetry().write_block(std::span<const std::span<const float>>(whole.data(), channels), channels);
    return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
}

void AudioProcessor::flush_params(const clap_input_events* in, const clap_output_events* out) {
    const clapbind::OutputEventList events(out);
    // No DenormalScope here, because no samples are processed.
    link_.process_step(shared_->params, static_cast<uint32_t>(shared_->params.size()), events, engine_);
    for (const clap_event_header& h : clapbind::InputEventList(in)) apply_event(h);
}
