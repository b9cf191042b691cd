// getState from any thread, for a plug-in that keeps its state current at each change
// ("labs.kestro.state-now"): the state is read where the host asks, with no flush, no
// stand-in for the audio thread and no wait for the main thread; the host values the
// plug-in has not had yet go with the read, so the state holds them.
// A plug-in without the extension is saved on the main thread only.
//
//   reads.bind(plugin, ext)          // [main-thread] after init; unbind() before destroy
//   reads.read(ahead)                // [thread-safe, not the audio thread] getState
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/clap/clap.h"

namespace vst3 {

class StateReads {
public:
    // [main-thread]
    void bind(const clap_plugin_t* plugin, const clap_plugin_state_now_t* ext) noexcept;
    void unbind() noexcept { ext_.store(nullptr, std::memory_order_release); }

    // [thread-safe] Whether a state may be read on any thread.
    bool anywhere() const noexcept { return ext_.load(std::memory_order_acquire) != nullptr; }

    // [thread-safe, not the audio thread] The state as of now, `ahead` (the host's
    // values the plug-in has not had yet) in place of the plug-in's own; none when the
    // plug-in cannot tell it (then getState refuses) or keeps no state readable here.
    // `too_large` says why, when it does.
    std::optional<std::vector<uint8_t>> read(std::span<const clap_state_now_value_t> ahead = {},
                                             bool* too_large = nullptr) const;

private:
    const clap_plugin_t* plugin_ = nullptr;
    std::atomic<const clap_plugin_state_now_t*> ext_{nullptr};
};

}  // namespace vst3
