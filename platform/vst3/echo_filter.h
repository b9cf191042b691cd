// The host's echo of the plug-in's own edits. A VST 3 host sends every performEdit
// back to the processor as a parameter change of a later process call (and some call
// setParamNormalized with it too). By then the plug-in's editor has often moved on, so
// applying the echo would pull the engine, and the knob the editor draws, back to an
// older value of the drag. CLAP hosts send no such echo; the adapter removes it.
//
// Per parameter, the normalized values this adapter has told the host, oldest first,
// each with the gesture it was told in. A host value is an echo when it matches
//   - a value of the gesture still open, or a value told outside any gesture;
//   - the last value of the gesture that ended last;
//   - an older value of that gesture when it is the oldest still waiting (echoes come
//     in order), or when the same delivery goes on to that gesture's last value.
// An echo is dropped, and so are the values told before it (a host may pass on only
// the latest edit of a block). Any other value is the host's own (automation, an undo
// or redo back to a value the drag passed): it goes through, and every told value of
// that parameter is forgotten, so the parameter follows the host from then on. When a
// gesture ends, the values of the gesture that ended before it are forgotten; told
// values go also once echoed, and after max_age (a host that echoes nothing).
//
//   filter.reset(params, 64, 2 * rate);           // when the parameters are read
//   filter.set_max_age(2 * rate);                 // at activation, for its rate
//   filter.begin(index); filter.end(index);       // each gesture told to the host
//   filter.note(index, normalized, now);          // each value told to the host
//   if (filter.take(index, normalized, now, last_of_delivery)) drop;  // each host value
//
// One thread at a time; nothing here allocates or locks after reset.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vst3 {

class EchoFilter {
public:
    // Closer than this in normalized units counts as the same value (hosts keep
    // values as float).
    static constexpr double kTolerance = 1e-6;

    // [main-thread] `params` parameters, `depth` told values each (the oldest is
    // forgotten beyond that), forgotten also after `max_age` in the unit of `now`.
    void reset(size_t params, size_t depth, uint64_t max_age) {
        depth_ = depth ? depth : 1;
        max_age_ = max_age;
        entries_.assign(params * depth_, Entry{});
        rings_.assign(params, Ring{});
        waiting_ = 0;
    }

    void set_max_age(uint64_t max_age) { max_age_ = max_age; }

    void begin(size_t index) {
        if (index >= rings_.size()) return;
        Ring& r = rings_[index];
        if (r.open == 0) r.open = ++serial_;
    }

    void end(size_t index) {
        if (index >= rings_.size()) return;
        Ring& r = rings_[index];
        if (r.open == 0) return;
        r.ended = r.open;
        r.open = 0;
        // What an older gesture told is no longer echoed: keep the rest in order.
        Entry* e = &entries_[index * depth_];
        size_t kept = 0;
        for (size_t k = 0; k < r.count; ++k) {
            const Entry& x = e[(r.first + k) % depth_];
            if (x.gesture == 0 || x.gesture == r.ended) e[(r.first + kept++) % depth_] = x;
        }
        waiting_ -= r.count - kept;
        r.count = kept;
    }

    void note(size_t index, double normalized, uint64_t now) {
        if (index >= rings_.size()) return;
        Ring& r = rings_[index];
        Entry* e = &entries_[index * depth_];
        if (r.count == depth_) drop(r, 1);
        e[(r.first + r.count) % depth_] = {normalized, now, r.open};
        ++r.count;
        ++waiting_;
    }

    // True when the value is an echo of a told one (which is then forgotten with
    // every value told before it); false for the host's own, which forgets them all.
    // `last_of_delivery`: the last value the same delivery (one process call) holds
    // for this parameter; a lone value is its own.
    bool take(size_t index, double normalized, uint64_t now, double last_of_delivery) {
        if (index >= rings_.size()) return false;
        Ring& r = rings_[index];
        const Entry* e = &entries_[index * depth_];
        while (r.count > 0 && now > e[r.first].time && now - e[r.first].time > max_age_) drop(r, 1);
        for (size_t k = 0; k < r.count; ++k) {
            const Entry& x = e[(r.first + k) % depth_];
            if (!same(x.value, normalized)) continue;
            if (x.gesture == 0 || x.gesture == r.open || (x.gesture == r.ended && ended_echo(r, k, last_of_delivery))) {
                drop(r, k + 1);
                return true;
            }
        }
        forget(r);
        return false;
    }
    bool take(size_t index, double normalized, uint64_t now) { return take(index, normalized, now, normalized); }

    // Told values still waiting for their echo: of one parameter, of all.
    size_t waiting(size_t index) const { return index < rings_.size() ? rings_[index].count : 0; }
    size_t waiting() const { return waiting_; }
    void clear() {
        for (Ring& r : rings_) forget(r);
    }

private:
    struct Entry {
        double value = 0;
        uint64_t time = 0;
        uint64_t gesture = 0;  // 0: told outside any gesture
    };
    struct Ring {
        size_t first = 0;
        size_t count = 0;
        uint64_t open = 0;   // the gesture still open, 0 for none
        uint64_t ended = 0;  // the gesture that ended last
    };

    static bool same(double a, double b) { return std::fabs(a - b) <= kTolerance; }

    // Entry k of the gesture that ended last: its last value, its oldest still waiting,
    // or any of its values when the delivery goes on to its last one.
    bool ended_echo(const Ring& r, size_t k, double last_of_delivery) const {
        const Entry* e = &entries_[size_t(&r - rings_.data()) * depth_];
        size_t last = k;
        bool older = false;
        for (size_t j = 0; j < r.count; ++j) {
            const Entry& x = e[(r.first + j) % depth_];
            if (x.gesture != r.ended) continue;
            if (j < k) older = true;
            if (j > last) last = j;
        }
        if (last == k || !older) return true;
        return same(e[(r.first + last) % depth_].value, last_of_delivery);
    }

    void drop(Ring& r, size_t n) {
        r.first = (r.first + n) % depth_;
        r.count -= n;
        waiting_ -= n;
    }
    void forget(Ring& r) {
        waiting_ -= r.count;
        r.first = 0;
        r.count = 0;
        r.ended = 0;
    }

    std::vector<Entry> entries_;
    std::vector<Ring> rings_;
    size_t depth_ = 1;
    uint64_t max_age_ = 0;
    uint64_t serial_ = 0;
    size_t waiting_ = 0;
};

}  // namespace vst3
