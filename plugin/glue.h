// The one wrapper every CLAP callback goes through:
//   1. a null plug-in object or data pointer is reported;
//   2. the instance state must suit the callback;
//   3. so must the activity (audio-thread calls need an active instance);
//   4. the handler runs inside the fault barrier, where it may refuse a null
//      pointer or an invalid id (misuse) or fail with a text (error);
//   5. the answer, or the callback's failure value after a report.
// Misuse goes to the host log at HOST_MISBEHAVING, handler failures at ERROR,
// a caught fault as "Plugin panicked" at PLUGIN_MISBEHAVING; stderr without a log.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/clap/barrier.h"
#include "platform/clap/host_log.h"
#include "plugin/plugin.h"

namespace glue {

enum class Activity : uint8_t {
    Any,
    Active,    // audio-thread callbacks (and deactivate)
    Inactive,  // activate
};

// What a void callback's handler answers.
struct Done {};

// A handler's answer: a value, a failure reported at a severity, or a failure
// already settled (answered with the failure value, no report).
template <class R>
class Reply {
public:
    Reply(R value) : v_(std::move(value)) {}
    Reply(Error error) : v_(Failure{CLAP_LOG_ERROR, std::move(error.text)}) {}

    static Reply misuse(std::string text) { return Reply(Failure{CLAP_LOG_HOST_MISBEHAVING, std::move(text)}); }
    static Reply misuse(std::string_view text) { return misuse(std::string(text)); }
    static Reply error(std::string text) { return Reply(Failure{CLAP_LOG_ERROR, std::move(text)}); }

    bool ok() const { return v_.index() == 0; }
    R& value() { return std::get<0>(v_); }
    clap_log_severity severity() const { return std::get<1>(v_).severity; }
    const std::string& text() const { return std::get<1>(v_).text; }

private:
    struct Failure {
        clap_log_severity severity;
        std::string text;
    };
    explicit Reply(Failure f) : v_(std::move(f)) {}
    std::variant<R, Failure> v_;
};

// [thread-safe] The host log at `severity`, or stderr.
inline void report(const clap_host* host, clap_log_severity severity, std::string_view text) noexcept {
    clapbind::log(host, severity, text);
}

// Steps 1-3; the instance when the call may go ahead.
Instance* admit(const clap_plugin* object, clapbind::Needs needs, Activity activity) noexcept;

template <class R, class F>
R call(const clap_plugin* object, clapbind::Needs needs, Activity activity, R failure, F&& handler) noexcept {
    Instance* inst = admit(object, needs, activity);
    if (!inst) return failure;
    auto reply = clapbind::fault_barrier(inst->host, [&]() -> Reply<R> { return handler(*inst); });
    if (!reply) return failure;  // "Plugin panicked", already reported
    if (!reply->ok()) {
        report(inst->host, reply->severity(), reply->text());
        return failure;
    }
    return std::move(reply->value());
}

// A void callback.
template <class F>
void call_void(const clap_plugin* object, clapbind::Needs needs, Activity activity, F&& handler) noexcept {
    call<Done>(object, needs, activity, Done{}, std::forward<F>(handler));
}

}  // namespace glue
