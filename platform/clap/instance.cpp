#include "platform/clap/instance.h"

namespace clapbind {

std::optional<std::string_view> not_ready_text(InstanceState state) noexcept {
    switch (state) {
        case InstanceState::Ready: return std::nullopt;
        case InstanceState::Created: return text::kNotInitialized;
        case InstanceState::Initialising: return text::kDuringInit;
        case InstanceState::InitFailed: return text::kInitFailed;
        case InstanceState::Destroying: return text::kDestroying;
    }
    // A byte outside the enumeration means the record was overwritten.
    return text::kDestroying;
}

std::optional<std::string_view> init_refusal_text(InstanceState state) noexcept {
    switch (state) {
        case InstanceState::Created: return std::nullopt;
        case InstanceState::Ready: return text::kAlreadyInitialized;
        case InstanceState::Initialising:
        case InstanceState::InitFailed: return text::kInitFailed;
        case InstanceState::Destroying: return text::kDestroying;
    }
    return text::kDestroying;
}

std::optional<std::string_view> state_misuse(InstanceState state, Needs needs) noexcept {
    switch (needs) {
        case Needs::Any: return std::nullopt;
        case Needs::Created: return init_refusal_text(state);
        case Needs::ReadyOrInitialising:
            if (state == InstanceState::Initialising) return std::nullopt;
            return not_ready_text(state);
        case Needs::Ready: return not_ready_text(state);
    }
    return not_ready_text(state);
}

std::string null_pointer_text(std::string_view record) {
    std::string s = "Plugin method was called with null ";
    s.append(record).append(" pointer");
    return s;
}

std::string frame_counts_text(uint32_t min_frames, uint32_t max_frames) {
    return "Host tried to activate the plugin with min_frames_count " + std::to_string(min_frames) +
           " greater than max_frames_count " + std::to_string(max_frames);
}

}  // namespace clapbind
