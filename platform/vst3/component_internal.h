// What the component's source files share: the audio-thread mark for the
// plug-in's thread checks, the misuse flags the audio thread leaves for the
// tick, and the guard that keeps exceptions out of the host. Not for outside use.
#pragma once

#include <fmt/format.h>

#include <exception>

#include "platform/vst3/module.h"
#include "platform/vst3/types.h"

namespace vst3::detail {

// Calls inside process and setProcessing count as the audio thread for the
// plug-in's thread checks, whichever thread the host uses.
inline thread_local int t_audio_depth = 0;

struct AudioScope {
    AudioScope() { ++t_audio_depth; }
    ~AudioScope() { --t_audio_depth; }
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;
};

// Misuse seen on the audio thread, reported from the main thread.
enum Misuse : uint32 {
    kProcessInactive = 1 << 0,
    kProcess64 = 1 << 1,
    kEventsThinned = 1 << 2,
    kStartFailed = 1 << 3,
    kShortRead = 1 << 4,
};

inline constexpr uint32 kMaxChannels = 64;

inline SpeakerArrangement default_arrangement(uint32 channels) {
    if (channels == 0) return speaker::kEmpty;
    if (channels == 1) return speaker::kMono;
    if (channels == 2) return speaker::kStereo;
    if (channels >= 64) return ~SpeakerArrangement(0);
    return (SpeakerArrangement(1) << channels) - 1;
}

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
