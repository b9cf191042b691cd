// Safe access to the host's event lists on the audio road.
// Input: InputEventList walks the host's list by index and ends it at the first
// entry the host does not return or that is too short to hold a header; the typed
// accessors give a record only for the core space, the right type and a size
// that covers the record. Output: OutputEventList and the event builders push
// parameter values and gestures. Nothing here allocates, locks or throws.
//
//   for (const clap_event_header& h : clapbind::InputEventList(process->in_events))
//       if (auto* e = clapbind::as_param_value(h)) apply(e->param_id, e->value);
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clap/events.h"

namespace clapbind {

// --- typed access ---------------------------------------------------------

// The record of type E behind h, when h is in the core space, has `type` and
// is at least sizeof(E) bytes long; else null.
template <class E>
const E* core_event(const clap_event_header& h, uint16_t type) noexcept {
    if (h.space_id != CLAP_CORE_EVENT_SPACE_ID || h.type != type || h.size < sizeof(E)) return nullptr;
    return reinterpret_cast<const E*>(&h);
}

inline bool is_core(const clap_event_header& h, uint16_t type) noexcept {
    return h.space_id == CLAP_CORE_EVENT_SPACE_ID && h.type == type;
}

inline const clap_event_param_value* as_param_value(const clap_event_header& h) noexcept {
    return core_event<clap_event_param_value>(h, CLAP_EVENT_PARAM_VALUE);
}
// PARAM_GESTURE_BEGIN or PARAM_GESTURE_END; tell them apart by h.type.
inline const clap_event_param_gesture* as_param_gesture(const clap_event_header& h) noexcept {
    if (auto* e = core_event<clap_event_param_gesture>(h, CLAP_EVENT_PARAM_GESTURE_BEGIN)) return e;
    return core_event<clap_event_param_gesture>(h, CLAP_EVENT_PARAM_GESTURE_END);
}

// --- input list -----------------------------------------------------------

// A view of a host input list for one call; the host's count is read once,
// when the view is made. A host is believed only as far as it gives: the first
// index it answers with no event, or with a header shorter than a header, ends
// the list there (size() shrinks to it), so a count that lies costs one read.
// A null list, or one without functions, is empty.
// [audio-thread, or main-thread in an inactive flush] no allocation, no lock
class InputEventList {
public:
    explicit InputEventList(const clap_input_events* list) noexcept
        : list_(list), size_(list && list->size && list->get ? list->size(list) : 0) {}

    // The count still believed: the host's, or the index of its first failing read.
    uint32_t size() const noexcept { return size_; }

    // Event `index`, or null at or past the end, where the list then ends.
    const clap_event_header* get(uint32_t index) const noexcept {
        if (index >= size_) return nullptr;
        const clap_event_header* h = list_->get(list_, index);
        if (!h || h->size < sizeof(clap_event_header)) {
            size_ = index;
            return nullptr;
        }
        return h;
    }

    // Walks indices 0, 1, ... while the host gives events.
    class iterator {
    public:
        using value_type = clap_event_header;
        using reference = const clap_event_header&;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        reference operator*() const noexcept { return *current_; }
        const clap_event_header* operator->() const noexcept { return current_; }
        uint32_t index() const noexcept { return index_; }
        iterator& operator++() noexcept {
            ++index_;
            settle();
            return *this;
        }
        // Every iterator past the end is the end, wherever the list stopped.
        bool operator==(const iterator& o) const noexcept {
            return !current_ || !o.current_ ? current_ == o.current_ : index_ == o.index_;
        }

    private:
        friend class InputEventList;
        iterator(const InputEventList* list, uint32_t index) noexcept : list_(list), index_(index) { settle(); }
        void settle() noexcept { current_ = list_->get(index_); }
        const InputEventList* list_ = nullptr;
        uint32_t index_ = 0;
        const clap_event_header* current_ = nullptr;
    };

    iterator begin() const noexcept { return iterator(this, 0); }
    iterator end() const noexcept { return iterator(this, size_); }

private:
    const clap_input_events* list_;
    mutable uint32_t size_;
};

// --- output list ----------------------------------------------------------

// A view of a host output list. push answers false when the list, its
// try_push, or the host's acceptance is missing; the caller decides whether a
// refused event matters. [audio-thread, or main-thread in an inactive flush]
class OutputEventList {
public:
    explicit OutputEventList(const clap_output_events* list) noexcept : list_(list) {}

    bool push(const clap_event_header& event) const noexcept {
        if (!list_ || !list_->try_push) return false;
        return list_->try_push(list_, &event);
    }

    bool push_param_value(clap_id param_id, double value, uint32_t time = 0) const noexcept;
    bool push_gesture_begin(clap_id param_id, uint32_t time = 0) const noexcept;
    bool push_gesture_end(clap_id param_id, uint32_t time = 0) const noexcept;

private:
    const clap_output_events* list_;
};

// A PARAM_VALUE for every voice (note id, port, channel and key -1), no cookie,
// flags 0.
constexpr clap_event_param_value make_param_value(clap_id param_id, double value, uint32_t time = 0) noexcept {
    clap_event_param_value e{};
    e.header.size = sizeof(clap_event_param_value);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = param_id;
    e.cookie = nullptr;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

// PARAM_GESTURE_BEGIN when `begin`, else PARAM_GESTURE_END; flags 0.
constexpr clap_event_param_gesture make_param_gesture(bool begin, clap_id param_id, uint32_t time = 0) noexcept {
    clap_event_param_gesture e{};
    e.header.size = sizeof(clap_event_param_gesture);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    e.header.flags = 0;
    e.param_id = param_id;
    return e;
}

inline bool OutputEventList::push_param_value(clap_id param_id, double value, uint32_t time) const noexcept {
    auto e = make_param_value(param_id, value, time);
    return push(e.header);
}
inline bool OutputEventList::push_gesture_begin(clap_id param_id, uint32_t time) const noexcept {
    auto e = make_param_gesture(true, param_id, time);
    return push(e.header);
}
inline bool OutputEventList::push_gesture_end(clap_id param_id, uint32_t time) const noexcept {
    auto e = make_param_gesture(false, param_id, time);
    return push(e.header);
}

}  // namespace clapbind
