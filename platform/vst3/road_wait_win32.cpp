#include <windows.h>

#include "platform/vst3/road_wait.h"

namespace vst3 {

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;
}  // namespace

bool RoadLock::try_lock() noexcept {
    uint32_t free = kFree;
    return word_.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
}

void RoadLock::lock() noexcept {
    if (try_lock()) return;
    uint32_t waited = kWaited;
    while (word_.exchange(kWaited, std::memory_order_acquire) != kFree)
        WaitOnAddress(&word_, &waited, sizeof waited, INFINITE);
}

bool RoadLock::lock_for(std::chrono::milliseconds patience) noexcept {
    if (try_lock()) return true;
    const ULONGLONG until = GetTickCount64() + ULONGLONG(patience.count());
    uint32_t waited = kWaited;
    for (;;) {
        if (word_.exchange(kWaited, std::memory_order_acquire) == kFree) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        WaitOnAddress(&word_, &waited, sizeof waited, DWORD(until - now));
    }
}

void RoadLock::unlock() noexcept {
    if (word_.exchange(kFree, std::memory_order_release) == kWaited) WakeByAddressAll(&word_);
}

}  // namespace vst3
