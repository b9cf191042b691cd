// getState from any thread, for a plug-in that keeps its state current at each change
// ("labs.kestro.state-now"): the state is read where the host asks, with no flush, no
// stand-in for the audio thread and no wait for the main thread; the host values the
// plug-in has not had yet are noted with it as they are set, so the state holds them.
// A plug-in without the extension is saved on the main thread only.
//
//   reads.bind(plugin, ext)          // [main-thread] after init; unbind() before destroy
//   reads.note_host_value(id, plain) // [thread-safe] setParamNormalized
//   reads.retract_host_value(...)    // [thread-safe] that value never given to the plug-in
//   reads.read()                     // [thread-safe, not the audio thread] getState
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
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

    // [thread-safe] no allocation, no lock.
    void note_host_value(clap_id id, double plain) const noexcept;
    // [thread-safe] no allocation, no lock. A noted host value the plug-in never gets
    // (an echo, or overtaken): a state holds what the plug-in has instead, unless a
    // change came since.
    void retract_host_value(clap_id id, double noted_plain, double instead_plain) const noexcept;

    // [thread-safe, not the audio thread] The state as of now; none when the plug-in
    // cannot tell it (then getState refuses) or keeps no state readable here.
    // `too_large` says why, when it does.
    std::optional<std::vector<uint8_t>> read(bool* too_large = nullptr) const;

private:
    const clap_plugin_t* plugin_ = nullptr;
    std::atomic<const clap_plugin_state_now_t*> ext_{nullptr};
};

}  // namespace vst3
