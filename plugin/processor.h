// The audio-thread part of an active instance: the Engine, the AudioLink (moved
// in at activate, out at deactivate) and the road that one process call takes:
// link step, buffers, host events cut into segments at their sample times, the
// Engine in place on the outputs, telemetry.
//
//   auto p = AudioProcessor::make(rate, main.link, shared);   // activate, main thread
//   p->process(*clap_process) ... p->flush_params(in, out)     // audio thread
//   main.link = p->take_link();                                // deactivate
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/result.h"
#include "engine/engine.h"
#include "platform/clap/event_list.h"
#include "platform/clap/process.h"
#include "plugin/link.h"

struct PluginShared;

// One piece of a process call: the samples [start, end) and the input events
// [first, last) that take effect at its start. `end` may lie beyond the block
// (kEndOfBlock for the last piece); the road clamps it.
struct EventSegment {
    static constexpr uint32_t kEndOfBlock = UINT32_MAX;

    uint32_t start = 0;
    uint32_t end = kEndOfBlock;
    uint32_t first = 0;
    uint32_t last = 0;

    friend bool operator==(const EventSegment&, const EventSegment&) = default;
};

// Cuts a call at every change of event time, whatever the events' types: all
// events of one time fall into one segment, and a segment ends where the next
// time begins. Without events there is one segment, the whole block.
// [audio-thread] no allocation, no lock
class EventSegments {
public:
    explicit EventSegments(const clapbind::InputEventList& events) noexcept;

    std::optional<EventSegment> next() noexcept;

private:
    enum class Stage : uint8_t { NotStarted, InProgress, Finished };

    // The time of event k; none when the host gives no event there (the list then ends at k).
    std::optional<uint32_t> time_of(uint32_t k) const noexcept;
    // The first k >= from whose time is known and differs from t, with that time.
    struct Change {
        uint32_t index;
        uint32_t time;
    };
    std::optional<Change> first_change(uint32_t from, uint32_t t) const noexcept;

    const clapbind::InputEventList& events_;
    Stage stage_ = Stage::NotStarted;
    uint32_t next_index_ = 0;
    uint32_t next_time_ = 0;
};

// The events of one segment in index order, up to where the host stops giving
// them (the list ends there). [audio-thread] no allocation, no lock
class InputEvents {
public:
    InputEvents(const clapbind::InputEventList& events, const EventSegment& segment) noexcept
        : events_(events), at_(segment.first), last_(segment.last) {}

    const clap_event_header* next() noexcept {
        while (at_ < last_)
            if (const clap_event_header* h = events_.get(at_++)) return h;
        return nullptr;
    }

private:
    const clapbind::InputEventList& events_;
    uint32_t at_;
    uint32_t last_;
};

// Sets flush-to-zero and denormals-are-zero for its lifetime and gives the
// caller its own control word back on every exit, an unwinding fault included.
class DenormalScope {
public:
    static constexpr uint32_t kFlushToZero = 0x8000;
    static constexpr uint32_t kDenormalsAreZero = 0x0040;

    DenormalScope() noexcept;
    ~DenormalScope();
    DenormalScope(const DenormalScope&) = delete;
    DenormalScope& operator=(const DenormalScope&) = delete;

    // The SSE control and status register (0 where there is none).
    static uint32_t read() noexcept;
    static void write(uint32_t value) noexcept;

private:
    uint32_t saved_;
};

class AudioProcessor {
public:
    // No host runs this slowly; from here up the Engine's output stays finite.
    static constexpr float kLowestRate = 1.0f;

    // [main-thread] Activate: takes the AudioLink out of `link` ("activated twice"
    // when it is already gone), builds the Engine at the rate and pushes every
    // value the bridge holds into it, then resets it. A rate that is not a
    // positive finite number, or is below kLowestRate, is refused before anything moves.
    static Result<std::unique_ptr<AudioProcessor>> make(double sample_rate, std::optional<AudioLink>& link,
                                                        const PluginShared& shared);

    // [audio-thread] no allocation, no lock (the error path builds its text)
    // CONTINUE_IF_NOT_QUIET after audio; CONTINUE with no audio port at all;
    // the binding's error or "expected f32 audio" for buffers it cannot use,
    // after the link step has run.
    Result<clap_process_status> process(const clap_process& process);

    // [audio-thread] no allocation, no lock. The parameter flush while active:
    // the link step, then the host's values; no audio, the MXCSR untouched.
    void flush_params(const clap_input_events* in, const clap_output_events* out);

    // [audio-thread] no allocation, no lock
    void reset() { engine_.reset(); }

    // [main-thread] Deactivate: the link goes back to PluginMain.
    AudioLink take_link() && { return std::move(link_); }

    Engine& engine() { return engine_; }
    AudioLink& link() { return link_; }

private:
    AudioProcessor(float rate, AudioLink link, const PluginShared& shared);

    // Every host parameter value among `events` into the Engine and out to the editor.
    void apply_event(const clap_event_header& event);

    Engine engine_;
    AudioLink link_;
    const PluginShared* shared_;
};
