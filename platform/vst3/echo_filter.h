// The host's echo of the plug-in's own edits. A VST 3 host sends every performEdit
// back to the processor as a parameter change of a later process call (and some call
// setParamNormalized with it too). By then the plug-in's editor has often moved on, so
// applying the echo would pull the engine, and the knob the editor draws, back to an
// older value of the drag. CLAP hosts send no such echo; the adapter removes it.
//
// Per parameter, the normalized values this adapter has told the host, oldest first.
// A host value that matches one of them is an echo: it is dropped, and so are the
// values told before it (a host may pass on only the latest edit of a block). Any
// other value is the host's own (automation) and goes through, and every told value
// of that parameter is forgotten: the parameter follows the host from then on, so a
// later host value equal to an old edit is the host's own too, not an echo to drop.
// Told values are forgotten once echoed, and after max_age (a host that echoes nothing).
//
//   filter.reset(params, 64, 2 * rate);           // when the parameters are read
//   filter.set_max_age(2 * rate);                 // at activation, for its rate
//   filter.note(index, normalized, now);          // each value told to the host
//   if (filter.take(index, normalized, now)) drop; // each value from the host
//
// One thread at a time; note and take neither allocate nor lock.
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
    }

    void set_max_age(uint64_t max_age) { max_age_ = max_age; }

    void note(size_t index, double normalized, uint64_t now) {
        if (index >= rings_.size()) return;
        Ring& r = rings_[index];
        Entry* e = &entries_[index * depth_];
        if (r.count == depth_) {
            r.first = (r.first + 1) % depth_;
            --r.count;
        }
        e[(r.first + r.count) % depth_] = {normalized, now};
        ++r.count;
    }

    // True when the value is an echo of a told one (which is then forgotten with
    // every value told before it); false for the host's own, which forgets them all.
    bool take(size_t index, double normalized, uint64_t now) {
        if (index >= rings_.size()) return false;
        Ring& r = rings_[index];
        const Entry* e = &entries_[index * depth_];
        while (r.count > 0 && now > e[r.first].time && now - e[r.first].time > max_age_) drop(r, 1);
        for (size_t k = 0; k < r.count; ++k) {
            if (std::fabs(e[(r.first + k) % depth_].value - normalized) <= kTolerance) {
                drop(r, k + 1);
                return true;
            }
        }
        r = {};
        return false;
    }

    // Told values still waiting for their echo.
    size_t waiting(size_t index) const { return index < rings_.size() ? rings_[index].count : 0; }
    void clear() {
        for (Ring& r : rings_) r = {};
    }

private:
    struct Entry {
        double value = 0;
        uint64_t time = 0;
    };
    struct Ring {
        size_t first = 0;
        size_t count = 0;
    };
    void drop(Ring& r, size_t n) {
        r.first = (r.first + n) % depth_;
        r.count -= n;
    }

    std::vector<Entry> entries_;
    std::vector<Ring> rings_;
    size_t depth_ = 1;
    uint64_t max_age_ = 0;
};

}  // namespace vst3
