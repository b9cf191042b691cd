// The host's echo of the plug-in's own edits. A VST 3 host sends every performEdit
// back to the processor as a parameter change of a later process call (and some call
// setParamNormalized with it too). By then the plug-in's editor has often moved on, so
// applying the echo would pull the engine, and the knob the editor draws, back to an
// older value of the drag. CLAP hosts send no such echo; the adapter removes it.
//
// Per parameter, the normalized values this adapter has told the host, oldest first,
// each with the gesture it was told in. A host value is an echo when it matches
//   - any value of the gesture still open (the drag in progress), however often the
//     host repeats it (hosts writing automation send the newest value in every block);
//   - a value told outside any gesture;
//   - the last value of the gesture that ended last, or the one last echoed of it;
//   - an older value of that gesture when it is the oldest not yet echoed (echoes come
//     in order), or when the same delivery goes on to that gesture's last value.
// The values told before an echo are dropped (a host may pass on only the latest edit
// of a block); an echo of a gesture stays, so its repeats are echoes too, and a value
// told outside one goes. Any other value is the host's own (automation, an undo or redo
// back to a value the ended drag passed): it goes through, and every told value of that
// parameter is forgotten, so the parameter follows the host from then on. When a gesture
// ends, the values of the gesture that ended before it are forgotten, and so are its own
// before the one last echoed; told values go also after max_age (a host that echoes
// nothing), those of the gesture still open only when the depth is used up.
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
        held_ = 0;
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
        Entry* e = &entries_[index * depth_];
        const size_t waited = waiting(index), held = r.count;
        // Echoes come in order: what the drag told before its last echo will not come.
        size_t from = 0;
        for (size_t k = 0; k < r.count; ++k) {
            const Entry& x = e[(r.first + k) % depth_];
            if (x.gesture == r.ended && x.echoed) from = k;
        }
        // What an older gesture told is no longer echoed: keep the rest in order.
        size_t kept = 0;
        for (size_t k = from; k < r.count; ++k) {
            const Entry& x = e[(r.first + k) % depth_];
            if (x.gesture == 0 || x.gesture == r.ended) e[(r.first + kept++) % depth_] = x;
        }
        r.count = kept;
        waiting_ = waiting_ - waited + waiting(index);
        held_ = held_ - held + kept;
    }

    void note(size_t index, double normalized, uint64_t now) {
        if (index >= rings_.size()) return;
        Ring& r = rings_[index];
        Entry* e = &entries_[index * depth_];
        if (r.count == depth_) drop(r, 1);
        e[(r.first + r.count) % depth_] = {normalized, now, r.open, false};
        ++r.count;
        ++waiting_;
        ++held_;
    }

    // True when the value is an echo of a told one (which is then forgotten with
    // every value told before it); false for the host's own, which forgets them all.
    // `last_of_delivery`: the last value the same delivery (one process call) holds
    // for this parameter; a lone value is its own.
    bool take(size_t index, double normalized, uint64_t now, double last_of_delivery) {
        if (index >= rings_.size()) return false;
        Ring& r = rings_[index];
        Entry* e = &entries_[index * depth_];
        while (r.count > 0 && (r.open == 0 || e[r.first].gesture != r.open) && now > e[r.first].time &&
               now - e[r.first].time > max_age_)
            drop(r, 1);
        for (size_t k = 0; k < r.count; ++k) {
            Entry& x = e[(r.first + k) % depth_];
            if (!same(x.value, normalized)) continue;
            if (r.open != 0 && x.gesture == r.open) {
                mark(x);
                return true;
            }
            if (x.gesture == 0) {
                drop(r, k + 1);
                return true;
            }
            if (x.gesture == r.ended && ended_echo(r, k, last_of_delivery)) {
                drop(r, k);
                mark(e[r.first]);
                return true;
            }
        }
        forget(r);
        return false;
    }
    bool take(size_t index, double normalized, uint64_t now) { return take(index, normalized, now, normalized); }

    // Told values still waiting for their echo: of one parameter, of all.
    size_t waiting(size_t index) const {
        if (index >= rings_.size()) return 0;
        const Ring& r = rings_[index];
        const Entry* e = &entries_[index * depth_];
        size_t n = 0;
        for (size_t k = 0; k < r.count; ++k) n += e[(r.first + k) % depth_].echoed ? 0 : 1;
        return n;
    }
    size_t waiting() const { return waiting_; }
    // No told value is held, echoed or not: no host value can be an echo.
    bool empty() const { return held_ == 0; }
    void clear() {
        for (Ring& r : rings_) forget(r);
    }

private:
    struct Entry {
        double value = 0;
        uint64_t time = 0;
        uint64_t gesture = 0;  // 0: told outside any gesture
        bool echoed = false;   // a gesture's value the host has sent back (its repeats still are echoes)
    };
    struct Ring {
        size_t first = 0;
        size_t count = 0;
        uint64_t open = 0;   // the gesture still open, 0 for none
        uint64_t ended = 0;  // the gesture that ended last
    };

    static bool same(double a, double b) { return std::fabs(a - b) <= kTolerance; }

    // Entry k of the gesture that ended last: its last value, its oldest not yet echoed,
    // or any of its values when the delivery goes on to its last one.
    bool ended_echo(const Ring& r, size_t k, double last_of_delivery) const {
        const Entry* e = &entries_[size_t(&r - rings_.data()) * depth_];
        size_t last = k;
        bool older = false;
        for (size_t j = 0; j < r.count; ++j) {
            const Entry& x = e[(r.first + j) % depth_];
            if (x.gesture != r.ended) continue;
            if (j < k && !x.echoed) older = true;
            if (j > last) last = j;
        }
        if (last == k || !older) return true;
        return same(e[(r.first + last) % depth_].value, last_of_delivery);
    }

    void mark(Entry& x) {
        if (x.echoed) return;
        x.echoed = true;
        --waiting_;
    }
    void drop(Ring& r, size_t n) {
        const Entry* e = &entries_[size_t(&r - rings_.data()) * depth_];
        for (size_t k = 0; k < n; ++k) waiting_ -= e[(r.first + k) % depth_].echoed ? 0 : 1;
        r.first = (r.first + n) % depth_;
        r.count -= n;
        held_ -= n;
    }
    void forget(Ring& r) {
        drop(r, r.count);
        r.first = 0;
        r.ended = 0;
    }
    std::vector<Entry> entries_;
    std::vector<Ring> rings_;
    size_t depth_ = 1;
    uint64_t max_age_ = 0;
    uint64_t serial_ = 0;
    size_t waiting_ = 0;  // told values not yet echoed
    size_t held_ = 0;     // told values, echoed or not
};

}  // namespace vst3
