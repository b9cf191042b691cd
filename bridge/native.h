// The per-instance channel between the editor (main thread) and the audio side:
// LinkMessages through a 1024-message ring, the editor-written values with a
// state-pushed flag, the audio-written values with dirty bits, and the telemetry.
//
//   auto [editor, audio] = Bridge::make(defaults, 1024, 0);
//   editor.send(...) / poll(...) / push_values(...)        main thread (HostLink)
//   audio.reload_silently(...), audio.drain(...), publish_value(...)   the consumer
//
// Exactly one thread consumes at a time: whoever holds the BridgeAudioEnd.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "bridge/telemetry.h"
#include "platform/ring/spsc_ring.h"

enum class LinkKind : uint16_t {
    Value = 0,
    GestureBegin = 1,
    GestureEnd = 2,
    PageSelection = 3,
    PresetLoad = 4,
    Marker = 5,  // a drain stops after it; a reload discards up to and including it
};

// Fields a kind does not use carry no meaning.
struct LinkMessage {
    LinkKind kind;
    uint16_t group;  // PageSelection: the page group
    uint32_t index;  // Value and gestures: the parameter index; PageSelection: the page
    float value;     // Value: the plain value

    static constexpr LinkMessage value_of(uint32_t index, float v) {
        return {LinkKind::Value, 0, index, v};
    }
    static constexpr LinkMessage gesture_begin(uint32_t index) {
        return {LinkKind::GestureBegin, 0, index, 0.0f};
    }
    static constexpr LinkMessage gesture_end(uint32_t index) {
        return {LinkKind::GestureEnd, 0, index, 0.0f};
    }
    static constexpr LinkMessage page_selection(uint16_t group, uint16_t page) {
        return {LinkKind::PageSelection, group, page, 0.0f};
    }
    static constexpr LinkMessage preset_load() { return {LinkKind::PresetLoad, 0, 0, 0.0f}; }
    // `index`: which state push the marker follows (0: none).
    static constexpr LinkMessage marker(uint32_t push = 0) { return {LinkKind::Marker, 0, push, 0.0f}; }

    // Kinds that carry a parameter index.
    constexpr bool names_parameter() const {
        return kind == LinkKind::Value || kind == LinkKind::GestureBegin ||
               kind == LinkKind::GestureEnd;
    }
};

static_assert(sizeof(LinkMessage) == 12);
static_assert(offsetof(LinkMessage, kind) == 0);
static_assert(offsetof(LinkMessage, group) == 2);
static_assert(offsetof(LinkMessage, index) == 4);
static_assert(offsetof(LinkMessage, value) == 8);
static_assert(std::is_trivially_copyable_v<LinkMessage>);

// The editor's way to the plug-in side. Slot order: send, poll, push_values, telemetry.
class HostLink {
public:
    virtual ~HostLink() = default;
    // [main-thread] Never blocks; a full ring drops the message (the audio side then
    // resends the values it lost and brings the host's gestures in line).
    virtual void send(const LinkMessage& message) = 0;
    // [main-thread] Calls back (index, value) for every host value published since
    // the last poll, lowest index first, each once with its latest value.
    virtual void poll(const std::function<void(uint32_t, float)>& changed) = 0;
    // [main-thread] After a state load: the audio side takes these values silently
    // at its next step, and drops every message sent before them. Copies the first
    // min(count, n).
    virtual void push_values(std::span<const float> values) = 0;
    // [main-thread] The display data, or null when the link has none.
    virtual TelemetryReader* telemetry() = 0;
};

// The plug-in side of an editor that has none (offscreen renders, timing tools): sends
// go nowhere, the host never moves a value, there is no display data.
class NullHostLink final : public HostLink {
public:
    void send(const LinkMessage&) override {}
    void poll(const std::function<void(uint32_t, float)>&) override {}
    void push_values(std::span<const float>) override {}
    TelemetryReader* telemetry() override { return nullptr; }
};

namespace bridge_detail {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// The part both ends hold (atomically counted).
struct SharedBlock {
    SharedBlock(std::span<const float> values);

    const size_t count;
    std::unique_ptr<std::atomic<float>[]> editor_written;
    std::unique_ptr<std::atomic<uint8_t>[]> editor_gestures;  // 1 between the editor's begin and end
    std::unique_ptr<std::atomic<uint8_t>[]> lost;             // 1 once a value message was dropped
    std::unique_ptr<std::atomic<float>[]> audio_written;
    std::unique_ptr<std::atomic<uint64_t>[]> dirty;  // bit i % 64 of word i / 64
    const size_t dirty_words;
    std::atomic<uint8_t> overflow{0};
    std::atomic<uint32_t> state_pushed{0};  // the number of the push not yet taken; 0: none
    std::atomic<uint32_t> pushed_count{0};  // values the latest push replaced
    std::atomic<uint32_t> last_push{0};     // the latest push's number, which its marker carries
    std::atomic<uint64_t> dropped{0};  // messages lost to a full ring
};

[[noreturn]] void index_fault(uint32_t index, size_t count);

}  // namespace bridge_detail

class EditorLink final : public HostLink {
public:
    EditorLink(TelemetryReader reader, std::shared_ptr<bridge_detail::SharedBlock> shared,
               ring::Producer<LinkMessage> producer);

    void send(const LinkMessage& message) override;
    void poll(const std::function<void(uint32_t, float)>& changed) override;
    void push_values(std::span<const float> values) override;
    TelemetryReader* telemetry() override { return &reader_; }

    // [main-thread] Diagnostics: messages dropped by a full ring since the start.
    uint64_t dropped() const { return shared_->dropped.load(std::memory_order_relaxed); }
    size_t count() const { return shared_->count; }

private:
    TelemetryReader reader_;  // first: the link serves as the reader
    std::shared_ptr<bridge_detail::SharedBlock> shared_;
    ring::Producer<LinkMessage> producer_;
    uint32_t pushes_ = 0;
};

class BridgeAudioEnd {
public:
    BridgeAudioEnd(std::shared_ptr<bridge_detail::SharedBlock> shared,
                   ring::Consumer<LinkMessage> consumer, TelemetryWriter writer);

    size_t count() const { return copy_.size(); }

    // [main-thread, inactive] The value an Engine should start from: the pushed
    // state while a push is pending (the flag is only read), else the copy.
    float value(uint32_t index) const;

    // [audio-thread] no allocation, no lock (all below; also the main thread while
    // the instance is inactive)
    // A host value the audio side applied, for the editor to poll.
    void publish_value(uint32_t index, float v);

    TelemetryWriter& telemetry() { return writer_; }

    // Diagnostics, read without taking anything.
    size_t queued() const { return consumer_.size(); }
    bool overflow_pending() const { return shared_->overflow.load(std::memory_order_acquire) != 0; }
    bool state_pending() const { return shared_->state_pushed.load(std::memory_order_acquire) != 0; }
    // [audio end holder] The number of the last state push taken (pushes count from 1;
    // 0: none). A host value applied before a newer push is taken is dropped then.
    uint32_t taken_push() const { return taken_push_; }

    // When a state was pushed: drop what was sent before it (up to its marker) and
    // take every editor-written value into the copy, calling set_param(index, value)
    // for each. No host event. Host values published since the load's own poll came
    // from blocks the reload overrides: they are dropped, not polled.
    template <class SetParam>
    bool reload_silently(SetParam&& set_param) {
        if (shared_->state_pushed.load(std::memory_order_acquire) == 0) return false;
        // Before the flag goes: the editor does not poll while it is set.
        drop_published(shared_->pushed_count.load(std::memory_order_relaxed));
        // The newest push's number: the values read below are at least its own.
        taken_push_ = shared_->state_pushed.exchange(0, std::memory_order_acq_rel);
        skip_past_push(shared_->last_push.load(std::memory_order_acquire));
        for (uint32_t i = 0; i < count(); ++i) {
            const float v = shared_->editor_written[i].load(std::memory_order_relaxed);
            copy_[i] = v;
            set_param(i, v);
        }
        return true;
    }

    // After an overflow: skip to the marker and call resend(index, none, true) for
    // every parameter, in index order, whose gesture the editor has open. Then the
    // queued messages up to the next marker go to apply, values stored in the copy
    // first. Last, after an overflow, resend(index, value, gesture_open) for every
    // parameter in index order: gesture_open tells whether the editor's gesture on it is
    // open; value is the editor-written value when one of the parameter's values was
    // lost (dropped, or skipped here) and it differs from the copy (what the host was
    // told last; the copy takes it), else none. Returns whether the overflow reload
    // happened.
    template <class Resend, class Apply>
    bool drain(Resend&& resend, Apply&& apply) {
        const bool overflowed = shared_->overflow.exchange(0, std::memory_order_acq_rel) != 0;
        if (overflowed) {
            skip_to_marker();
            for (uint32_t i = 0; i < count(); ++i)
                if (editor_gesture(i)) resend(i, std::optional<float>(), true);
        }
        // At most one ring's worth: what arrives meanwhile waits for the next step,
        // so a busy editor cannot hold the audio thread here.
        for (size_t n = consumer_.capacity(); n > 0; --n) {
            const auto m = consumer_.try_pop();
            if (!m) break;
            if (m->kind == LinkKind::Value) {
                if (m->index >= count()) bridge_detail::index_fault(m->index, count());
                copy_[m->index] = m->value;
            }
            apply(*m);
            if (m->kind == LinkKind::Marker) {
                last_marker_ = m->index;
                break;
            }
        }
        // The editor-written values are its newest: they go after anything still queued.
        if (overflowed) {
            for (uint32_t i = 0; i < count(); ++i) {
                // Acquire: a lost flag seen brings the editor's value written before it.
                const bool dropped = shared_->lost[i].exchange(0, std::memory_order_acquire) != 0;
                const bool lost = dropped || discarded_[i] != 0;
                discarded_[i] = 0;
                const float v = shared_->editor_written[i].load(std::memory_order_relaxed);
                std::optional<float> told;
                if (lost && std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(copy_[i])) {
                    copy_[i] = v;
                    told = v;
                }
                resend(i, told, editor_gesture(i));
            }
        }
        return overflowed;
    }

    // Whether the editor has told of an open gesture on parameter i.
    bool editor_gesture(uint32_t i) const { return shared_->editor_gestures[i].load(std::memory_order_relaxed) != 0; }

private:
    // Everything queued before the flag was taken fits in one ring's worth. The values
    // skipped count as lost.
    void skip_to_marker() {
        for (size_t n = consumer_.capacity(); n > 0; --n) {
            const auto m = consumer_.try_pop();
            if (!m) break;
            if (m->kind == LinkKind::Value && m->index < count()) discarded_[m->index] = 1;
            if (m->kind == LinkKind::Marker) {
                last_marker_ = m->index;
                break;
            }
        }
    }
    // Up to and including the marker of push `push`, unless a drain took it already;
    // without it (not queued yet, or lost to a full ring) the whole queue goes.
    void skip_past_push(uint32_t push) {
        if (last_marker_ == push) return;
        for (size_t n = consumer_.capacity(); n > 0; --n) {
            const auto m = consumer_.try_pop();
            if (!m) break;
            if (m->kind != LinkKind::Marker) continue;
            last_marker_ = m->index;
            if (m->index == push) break;
        }
    }
    void drop_published(uint32_t pushed);

    std::shared_ptr<bridge_detail::SharedBlock> shared_;
    ring::Consumer<LinkMessage> consumer_;
    std::vector<float> copy_;
    std::vector<uint8_t> discarded_;  // per parameter: a value skipped by the overflow reload
    TelemetryWriter writer_;
    uint32_t last_marker_ = 0;  // the index of the last marker taken from the ring
    uint32_t taken_push_ = 0;
};

struct Bridge {
    static constexpr size_t kRingCapacity = 1024;

    // [main-thread] Both value arrays and the audio copy start as `values`; the ring
    // is empty; the telemetry block has room for frames of `frame_words`.
    static std::pair<EditorLink, BridgeAudioEnd> make(std::span<const float> values,
                                                      size_t ring_capacity,
                                                      uint32_t frame_words);
};
