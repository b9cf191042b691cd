// The one fault barrier around a C entry point: run the body, and turn a fault
// (or any other exception) into "Plugin panicked" on the host log at
// CLAP_LOG_PLUGIN_MISBEHAVING and an empty answer. Nothing crosses the C ABI.
//
//   auto r = clapbind::fault_barrier(host, [&] { return handler(); });
//   return r ? *r : failure_value;
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "platform/clap/host_log.h"
#include "platform/clap/instance.h"

namespace clapbind {

// std::optional<R> of the body's result; for a void body, true when it ran
// to its end.
template <class F>
auto fault_barrier(const clap_host* host, F&& body) noexcept {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        try {
            body();
            return true;
        } catch (...) {
            log(host, CLAP_LOG_PLUGIN_MISBEHAVING, text::kPanicked);
            return false;
        }
    } else {
        try {
            return std::optional<R>(body());
        } catch (...) {
            log(host, CLAP_LOG_PLUGIN_MISBEHAVING, text::kPanicked);
            return std::optional<R>();
        }
    }
}

}  // namespace clapbind
