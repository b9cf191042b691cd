/*
 * Implements the out-of-line half of the editor/audio channel. The editor end stores values and
 * gesture flags into the shared block before pushing each message onto the ring. Host values go
 * the other way: the audio end stores them and sets a dirty bit, and poll collects them. A pushed
 * state sets a flag that stops poll and redirects the audio end's value reads until
 * reload_silently takes it.
 */
#include "bridge/native.h"

#include <algorithm>
#include <bit>
#include <string>

namespace bridge_detail {

// Dirty words round up, one bit per value: 38 values need (38+63)/64 = 1 word, 65 need 2.
SharedBlock::SharedBlock(std::span<const float> values)
    : count(values.size()),
      editor_written(new std::atomic<float>[values.size()]),
      editor_gestures(new std::atomic<uint8_t>[values.size()]),
      lost(new std::atomic<uint8_t>[values.size()]),
      audio_written(new std::atomic<float>[values.size()]),
      dirty(new std::atomic<uint64_t>[(values.size() + 63) / 64]),
      dirty_words((values.size() + 63) / 64) {
    for (size_t i = 0; i < count; ++i) {
        editor_written[i].store(values[i], std::memory_order_relaxed);
        editor_gestures[i].store(0, std::memory_order_relaxed);
        lost[i].store(0, std::memory_order_relaxed);
        audio_written[i].store(values[i], std::memory_order_relaxed);
    }
    // All bits start clear, so the first poll reports nothing.
    for (size_t w = 0; w < dirty_words; ++w) dirty[w].store(0, std::memory_order_relaxed);
}

void index_fault(uint32_t index, size_t count) {
    fault("parameter index " + std::to_string(index) + " is outside a bridge of " +
          std::to_string(count) + " values");
}

}  // namespace bridge_detail

// --- editor end -------------------------------------------------------------

EditorLink::EditorLink(TelemetryReader reader, std::shared_ptr<bridge_detail::SharedBlock> shared,
                       ring::Producer<LinkMessage> producer)
    : reader_(std::move(reader)), shared_(std::move(shared)), producer_(std::move(producer)) {}

void EditorLink::send(const LinkMessage& message) {
    // Checked before any array is indexed; index_fault does not return.
    if (message.names_parameter() && message.index >= shared_->count)
        bridge_detail::index_fault(message.index, shared_->count);
    // Written first, so the value and the gesture survive a full ring: the overflow
    // reload resends the one and keeps the host's gesture in line with the other.
    if (message.kind == LinkKind::Value)
        shared_->editor_written[message.index].store(message.value, std::memory_order_relaxed);
    if (message.kind == LinkKind::GestureBegin || message.kind == LinkKind::GestureEnd)
        shared_->editor_gestures[message.index].store(message.kind == LinkKind::GestureBegin ? 1 : 0,
                                                      std::memory_order_relaxed);
    // A full ring counts the drop, marks a lost value and raises overflow, which makes the next
    // drain run its reload. The release on lost pairs with the drain's acquire, so the
    // editor_written value stored above is seen with it.
    if (!producer_.try_push(message)) {
        shared_->dropped.fetch_add(1, std::memory_order_relaxed);
        if (message.kind == LinkKind::Value) shared_->lost[message.index].store(1, std::memory_order_release);
        shared_->overflow.store(1, std::memory_order_release);
    }
}

void EditorLink::poll(const std::function<void(uint32_t, float)>& changed) {
    // Until the audio side takes a pushed state, what it published predates that state.
    if (shared_->state_pushed.load(std::memory_order_acquire) != 0) return;
    for (size_t w = 0; w < shared_->dirty_words; ++w) {
        // The exchange clears the whole word, so a bit set after it waits for the next poll and
        // each index is reported once with its latest value.
        uint64_t bits = shared_->dirty[w].exchange(0, std::memory_order_acq_rel);
        while (bits != 0) {
            // countr_zero finds the lowest set bit and bits &= bits - 1 clears it: 0b1010 gives b
            // = 1, then 0b1000 gives b = 3, so indices come lowest first.
            const unsigned b = static_cast<unsigned>(std::countr_zero(bits));
            bits &= bits - 1;
            const uint32_t i = static_cast<uint32_t>(64 * w + b);
            changed(i, shared_->audio_written[i].load(std::memory_order_relaxed));
        }
    }
}

void EditorLink::push_values(std::span<const float> values) {
    // Values past count are ignored; with fewer values, the rest keep their earlier editor-written
    // values.
    const size_t n = std::min(values.size(), shared_->count);
    for (size_t i = 0; i < n; ++i)
        shared_->editor_written[i].store(values[i], std::memory_order_relaxed);
    shared_->pushed_count.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
    // pushes_ counts from 1, so state_pushed's 0 still means none. The flag is stored last with
    // release, so an acquire that sees it also sees these values and counts.
    shared_->last_push.store(++pushes_, std::memory_order_relaxed);
    shared_->state_pushed.store(pushes_, std::memory_order_release);
    // After the flag: a reload that finds the flag but not yet the marker empties the
    // ring, and a drain that meets the marker first stops there. Lost to a full ring,
    // it is an overflow like any message.
    send(LinkMessage::marker(pushes_));
}

// --- audio end --------------------------------------------------------------

BridgeAudioEnd::BridgeAudioEnd(std::shared_ptr<bridge_detail::SharedBlock> shared,
                               ring::Consumer<LinkMessage> consumer, TelemetryWriter writer)
    : shared_(std::move(shared)), consumer_(std::move(consumer)), writer_(std::move(writer)) {
    copy_.resize(shared_->count);
    // No parameter starts as skipped.
    discarded_.assign(shared_->count, 0);
    for (size_t i = 0; i < shared_->count; ++i)
        copy_[i] = shared_->editor_written[i].load(std::memory_order_relaxed);
}

float BridgeAudioEnd::value(uint32_t index) const {
    if (index >= count()) bridge_detail::index_fault(index, count());
    // While a push is pending, the pushed value is newer than the copy.
    if (shared_->state_pushed.load(std::memory_order_acquire) != 0)
        return shared_->editor_written[index].load(std::memory_order_relaxed);
    return copy_[index];
}

void BridgeAudioEnd::drop_published(uint32_t pushed) {
    const size_t n = std::min<size_t>(pushed, count());
    // Clears only the bits of the pushed indices: pushed = 70 clears all of word 0 and mask (1 <<
    // 6) - 1 of word 1.
    for (size_t w = 0; w * 64 < n; ++w) {
        const size_t bits = std::min<size_t>(64, n - w * 64);
        // A shift by 64 is undefined, hence the separate full-word case.
        const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        shared_->dirty[w].fetch_and(~mask, std::memory_order_acq_rel);
    }
}

void BridgeAudioEnd::publish_value(uint32_t index, float v) {
    if (index >= count()) bridge_detail::index_fault(index, count());
    // The copy tracks what the host was last told, which the overflow reload compares against.
    copy_[index] = v;
    shared_->audio_written[index].store(v, std::memory_order_relaxed);
    // The value is stored before its bit is set, so a poll that takes the bit reads this value.
    shared_->dirty[index / 64].fetch_or(uint64_t{1} << (index % 64), std::memory_order_acq_rel);
}

// --- construction -----------------------------------------------------------

std::pair<EditorLink, BridgeAudioEnd> Bridge::make(std::span<const float> values,
                                                   size_t ring_capacity, uint32_t frame_words) {
    // The editor end gets the producer and the telemetry reader, the audio end the consumer and
    // the writer; both share the block.
    auto shared = std::make_shared<bridge_detail::SharedBlock>(values);
    auto [producer, consumer] = ring::make<LinkMessage>(ring_capacity);
    auto [writer, reader] = TelemetryBlock::make(frame_words);
    return {EditorLink(std::move(reader), shared, std::move(producer)),
            BridgeAudioEnd(shared, std::move(consumer), std::move(writer))};
}
