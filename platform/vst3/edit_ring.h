// Parameter events the plug-in emits, read from its output events in one place,
// and carried from the audio thread to the main thread, where they become
// IComponentHandler edits. The ring is wait-free with one producer at a time,
// whoever holds the processing road (the audio thread, or the main thread standing in
// for it; the road's hand-over orders them), and one consumer (main thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/clap/event_list.h"

namespace vst3 {

struct EditEvent {
    uint16_t type = 0;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    clap_id id = CLAP_INVALID_ID;
    double value = 0;  // plain, for values
};

// An event the plug-in pushes to its output list, as the host side sees it: the
// edit it carries (a parameter value or gesture), if any, and what try_push
// answers. A value or gesture too short to hold its fields is refused; every
// other event is taken and carries nothing. [any thread] no allocation
struct OutputEdit {
    bool accept = true;
    std::optional<EditEvent> edit;
};

inline OutputEdit output_edit(const clap_event_header_t* e) noexcept {
    if (!e) return {};
    if (auto* v = clapbind::as_param_value(*e)) return {true, EditEvent{CLAP_EVENT_PARAM_VALUE, v->param_id, v->value}};
    if (auto* g = clapbind::as_param_gesture(*e)) return {true, EditEvent{e->type, g->param_id, 0}};
    const bool an_edit = clapbind::is_core(*e, CLAP_EVENT_PARAM_VALUE) ||
                         clapbind::is_core(*e, CLAP_EVENT_PARAM_GESTURE_BEGIN) ||
                         clapbind::is_core(*e, CLAP_EVENT_PARAM_GESTURE_END);
    return {!an_edit, std::nullopt};
}

class EditRing {
public:
    static constexpr size_t kCapacity = 4096;

    // [audio-thread] no allocation, no lock. False when full (the event is dropped).
    bool push(const EditEvent& e) {
        size_t w = write_.load(std::memory_order_relaxed);
        size_t r = read_.load(std::memory_order_acquire);
        if (w - r >= kCapacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[w % kCapacity] = e;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    // [main-thread]
    bool pop(EditEvent& out) {
        size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        out = slots_[r % kCapacity];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }
    // [main-thread] Events lost to a full ring since the last call.
    uint32_t take_dropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    std::array<EditEvent, kCapacity> slots_{};
    std::atomic<size_t> write_{0};
    std::atomic<size_t> read_{0};
    std::atomic<uint32_t> dropped_{0};
};

}  // namespace vst3
