#include <windows.h>

#include "platform/vst3/road_wait.h"

namespace vst3 {

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;

// WaitOnAddress lives in KernelBase.dll (Windows 8 on); taken from there when the module
// loads, so the module imports no API-set DLL and the audio thread resolves nothing.
using WaitFn = BOOL(WINAPI*)(volatile VOID*, PVOID, SIZE_T, DWORD);
using WakeFn = void(WINAPI*)(PVOID);
struct AddressWait {
    WaitFn wait = nullptr;
    WakeFn wake = nullptr;
    AddressWait() {
        if (HMODULE k = GetModuleHandleW(L"kernelbase.dll")) {
            wait = reinterpret_cast<WaitFn>(reinterpret_cast<void*>(GetProcAddress(k, "WaitOnAddress")));
            wake = reinterpret_cast<WakeFn>(reinterpret_cast<void*>(GetProcAddress(k, "WakeByAddressAll")));
        }
        if (!wait || !wake) wait = nullptr, wake = nullptr;
    }
};
const AddressWait g_address_wait;

void wait_on(std::atomic<uint32_t>& word, uint32_t value, DWORD ms) {
    if (g_address_wait.wait) g_address_wait.wait(&word, &value, sizeof value, ms);
    else Sleep(1);  // a system without WaitOnAddress (before Windows 8): a real sleep, never Sleep(0)
}
}  // namespace

bool RoadLock::try_lock() noexcept {
    uint32_t free = kFree;
    return word_.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
}

void RoadLock::lock() noexcept {
    if (try_lock()) return;
    uint32_t waited = kWaited;
    while (word_.exchange(kWaited, std::memory_order_acquire) != kFree)
        wait_on(word_, waited, INFINITE);
}

bool RoadLock::lock_for(std::chrono::milliseconds patience) noexcept {
    if (try_lock()) return true;
    const ULONGLONG until = GetTickCount64() + ULONGLONG(patience.count());
    uint32_t waited = kWaited;
    for (;;) {
        if (word_.exchange(kWaited, std::memory_order_acquire) == kFree) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        wait_on(word_, waited, DWORD(until - now));
    }
}

void RoadLock::unlock() noexcept {
    if (word_.exchange(kFree, std::memory_order_release) == kWaited && g_address_wait.wake) g_address_wait.wake(&word_);
}

}  // namespace vst3
