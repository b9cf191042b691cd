// One host output event as the host copied it, for the tests that stand in for
// a host's output queue.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/clap/clap.h"

namespace testhost {

struct Seen {
    uint32_t size, time;
    uint16_t space, type;
    uint32_t flags;
    clap_id id;
    double value;        // PARAM_VALUE only
    const void* cookie;  // PARAM_VALUE only
    int32_t note_id;
    int16_t port, channel, key;

    bool operator==(const Seen&) const = default;

    // Copies the fields out of a PARAM_VALUE or gesture event.
    static Seen of(const clap_event_header* h) {
        Seen s{h->size, h->time, h->space_id, h->type, h->flags, 0, 0.0, nullptr, 0, 0, 0, 0};
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value e;
            std::memcpy(&e, h, sizeof e);
            s.id = e.param_id;
            s.value = e.value;
            s.cookie = e.cookie;
            s.note_id = e.note_id;
            s.port = e.port_index;
            s.channel = e.channel;
            s.key = e.key;
        } else {
            clap_event_param_gesture e;
            std::memcpy(&e, h, sizeof e);
            s.id = e.param_id;
        }
        return s;
    }
};

// Expected events, for comparing with what a host saw.
inline Seen value_event(clap_id id, double value) {
    return Seen{56, 0, 0, CLAP_EVENT_PARAM_VALUE, 0, id, value, nullptr, -1, -1, -1, -1};
}

inline Seen gesture_event(uint16_t type, clap_id id) { return Seen{20, 0, 0, type, 0, id, 0.0, nullptr, 0, 0, 0, 0}; }

// The events' types, in order.
inline std::vector<uint16_t> types_of(const std::vector<Seen>& seen) {
    std::vector<uint16_t> t;
    for (const Seen& s : seen) t.push_back(s.type);
    return t;
}

}  // namespace testhost
