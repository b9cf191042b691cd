// Whether the host, though processing, has stopped sending blocks (a silent track):
// only then may the main thread stand in for the audio thread. Fed the count of process
// calls begun (AudioRoad::blocks) at each look.
//
//   watch.set_blocks(max_samples, rate);   // [main-thread] at setupProcessing
//   if (watch.silent(now_ms, road.blocks())) ...   // [main-thread] the tick, a state read
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/vst3/timer.h"

namespace vst3 {

class SilentTrack {
public:
    // [main-thread] The host's longest block. A host with long blocks (2,048 samples at
    // 44.1 kHz come every 46 ms) is not silent between them: silent is a tick and two of
    // them without a block, at most a second (a sample rate a host got wrong makes no
    // endless wait).
    void set_blocks(int32_t max_samples, double sample_rate) noexcept {
        const double two_blocks_ms = 2000.0 * double(std::max(max_samples, 0)) / sample_rate;
        wait_ms_ = kTickPeriodMs;
        if (two_blocks_ms > 0)
            wait_ms_ = std::max(wait_ms_, uint64_t(std::ceil(std::min(two_blocks_ms, 1000.0))));
    }

    // [main-thread] True when no block began for the wait; a count that moved since the
    // last look restarts it.
    bool silent(uint64_t now_ms, uint64_t blocks) noexcept {
        if (blocks != seen_) {
            seen_ = blocks;
            moved_ms_ = now_ms;
            return false;
        }
        return now_ms - moved_ms_ >= wait_ms_;
    }

    // [main-thread]
    uint64_t wait_ms() const noexcept { return wait_ms_; }

private:
    uint64_t wait_ms_ = kTickPeriodMs;
    uint64_t seen_ = 0;
    uint64_t moved_ms_ = 0;
};

}  // namespace vst3
