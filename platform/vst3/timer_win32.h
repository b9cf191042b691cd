// The adapter's 20 ms tick on Windows: a thread timer (SetTimer without a
// window) on the host's main thread, dispatched by the host's message loop.
#pragma once

#include <cstdint>

#include "platform/vst3/timer.h"

namespace vst3::win32 {

class ThreadTimerDriver final : public TimerDriver {
public:
    ThreadTimerDriver() = default;
    ~ThreadTimerDriver();
    ThreadTimerDriver(const ThreadTimerDriver&) = delete;
    ThreadTimerDriver& operator=(const ThreadTimerDriver&) = delete;

    // [main-thread]
    void start(uint32_t period_ms, TimerHub& hub) override;
    void stop() override;
    uint64_t now_ms() override;

    bool running() const { return id_ != 0; }

private:
    uintptr_t id_ = 0;
    TimerHub* hub_ = nullptr;
};

}  // namespace vst3::win32
