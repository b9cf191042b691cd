// What the component's source files share: the misuse flags the audio thread (and
// other threads) leave for the tick, and the guard that keeps exceptions out of the
// host. Not for outside use.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <exception>

#include "platform/vst3/module.h"
#include "platform/vst3/types.h"

namespace vst3::detail {

// Misuse seen on the audio thread or another thread, reported from the main thread.
enum Misuse : uint32 {
    kProcessInactive = 1 << 0,
    kProcess64 = 1 << 1,
    kEventsThinned = 1 << 2,
    kStartFailed = 1 << 3,
    kShortRead = 1 << 4,
    kStateLoadElsewhere = 1 << 5,  // setState or setComponentState off the main thread
    kStateElsewhere = 1 << 6,      // getState off the main thread from a plug-in that saves there only
    kStateNotCurrent = 1 << 7,     // getState refused: the state as of now was not known
};

inline constexpr uint32 kMaxChannels = 64;

// How long the main thread waits for the block running now before it stands in for
// the audio thread (a state read, terminate).
inline constexpr auto kBlockWait = std::chrono::milliseconds(250);

// No exception crosses into the host: a failure inside the adapter is
// reported and answered with the method's failure value.
template <class R, class F>
R guarded(const Module& module, const char* what, R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            module.log(fmt::format("{} failed: {}", what, e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            module.log(fmt::format("{} failed", what));
        } catch (...) {
        }
    }
    return failure;
}

}  // namespace vst3::detail
