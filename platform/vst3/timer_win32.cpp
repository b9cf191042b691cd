#include "platform/vst3/timer_win32.h"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace vst3::win32 {

namespace {

// Thread timers carry no user data: the callback finds its driver by id.
std::mutex g_mutex;

struct Registration {
    UINT_PTR id;
    TimerHub* hub;
};
std::vector<Registration> g_registrations;

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    TimerHub* hub = nullptr;
    {
        std::lock_guard lock(g_mutex);
        for (auto& r : g_registrations)
            if (r.id == id) hub = r.hub;
    }
    if (hub) hub->tick();
}

}  // namespace

ThreadTimerDriver::~ThreadTimerDriver() { stop(); }

void ThreadTimerDriver::start(uint32_t period_ms, TimerHub& hub) {
    if (id_) return;
    hub_ = &hub;
    UINT_PTR id = SetTimer(nullptr, 0, period_ms, &on_timer);
    if (!id) return;
    id_ = id;
    std::lock_guard lock(g_mutex);
    g_registrations.push_back({id, &hub});
}

void ThreadTimerDriver::stop() {
    if (!id_) return;
    KillTimer(nullptr, id_);
    std::lock_guard lock(g_mutex);
    std::erase_if(g_registrations, [&](const Registration& r) { return r.id == id_; });
    id_ = 0;
}

uint64_t ThreadTimerDriver::now_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace vst3::win32
