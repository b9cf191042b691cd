// What the CLAP glue needs to check an instance before running a callback:
// the instance states, which states a callback accepts, and the fixed misuse
// texts the glue reports. The state machine itself belongs to the plug-in.
//
//   if (auto why = clapbind::state_misuse(cell.load(), clapbind::Needs::Ready)) report(*why);
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clap/abi.h"

namespace clapbind {

enum class InstanceState : uint8_t {
    Created = 0,       // made by the factory; init not called yet
    Ready = 1,         // init succeeded
    Initialising = 2,  // init is running
    InitFailed = 3,
    Destroying = 4,
};

// Which states a callback accepts.
enum class Needs : uint8_t {
    Created,              // init
    Ready,                // almost every callback
    ReadyOrInitialising,  // get_extension: hosts ask for extensions from inside init
    Any,                  // destroy
};

// The text the glue reports when a callback that needs `needs` arrives in
// `state`; nullopt when the call may go ahead. For Needs::Created (init) the
// texts are init's own refusals. [thread-safe]
std::optional<std::string_view> state_misuse(InstanceState state, Needs needs) noexcept;

// The text reported for a call that arrives in `state` when only Ready is
// allowed; nullopt for Ready.
std::optional<std::string_view> not_ready_text(InstanceState state) noexcept;

// Why init refuses to run in `state`; nullopt for Created.
std::optional<std::string_view> init_refusal_text(InstanceState state) noexcept;

// The instance's state byte, changed by compare-and-exchange (init) and
// exchange (destroy). [thread-safe]
class InstanceStateCell {
public:
    explicit InstanceStateCell(InstanceState initial = InstanceState::Created) noexcept : v_(uint8_t(initial)) {}

    InstanceState load() const noexcept { return InstanceState(v_.load(std::memory_order_acquire)); }
    void store(InstanceState s) noexcept { v_.store(uint8_t(s), std::memory_order_release); }
    // True when the state was `expected` and is now `desired`; else `expected`
    // receives the state found.
    bool compare_exchange(InstanceState& expected, InstanceState desired) noexcept {
        uint8_t e = uint8_t(expected);
        bool ok = v_.compare_exchange_strong(e, uint8_t(desired), std::memory_order_acq_rel);
        expected = InstanceState(e);
        return ok;
    }
    InstanceState exchange(InstanceState desired) noexcept {
        return InstanceState(v_.exchange(uint8_t(desired), std::memory_order_acq_rel));
    }

private:
    std::atomic<uint8_t> v_;
};

// The glue's fixed misuse and failure texts.
namespace text {
inline constexpr std::string_view kNullPlugin = "Plugin method was called with null clap_plugin pointer";
inline constexpr std::string_view kDestroyed =
    "Plugin instance was already destroyed (clap_plugin.plugin_data pointer is null)";
inline constexpr std::string_view kNotInitialized = "Plugin was not properly initialized before use";
inline constexpr std::string_view kDuringInit = "Host tried to call plugin function during initialization";
inline constexpr std::string_view kInitFailed = "Plugin initialization has already failed";
inline constexpr std::string_view kDestroying = "Plugin is being destroyed";
inline constexpr std::string_view kAlreadyInitialized = "Plugin is already initialized";
inline constexpr std::string_view kNotActivated = "Plugin was not activated before calling a audio-thread method";
inline constexpr std::string_view kAlreadyActivated = "Plugin was already activated";
inline constexpr std::string_view kInvalidParamId = "Received invalid parameter 'Invalid param_id'";
inline constexpr std::string_view kPanicked = "Plugin panicked";
}  // namespace text

// "Plugin method was called with null {} pointer" for a record name such as
// "clap_audio_port_info".
std::string null_pointer_text(std::string_view record);

// "Host tried to activate the plugin with min_frames_count {} greater than
// max_frames_count {}".
std::string frame_counts_text(uint32_t min_frames, uint32_t max_frames);

}  // namespace clapbind
