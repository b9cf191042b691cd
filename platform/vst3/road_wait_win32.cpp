#include <windows.h>

#include "platform/vst3/road_wait.h"

namespace vst3 {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void wait_while(std::atomic<uint32_t>& word, uint32_t value) noexcept {
    if (word.load(std::memory_order_acquire) == value) WaitOnAddress(&word, &value, sizeof value, INFINITE);
}

void wait_while_for(std::atomic<uint32_t>& word, uint32_t value, uint32_t timeout_ms) noexcept {
    if (word.load(std::memory_order_acquire) == value) WaitOnAddress(&word, &value, sizeof value, timeout_ms);
}

void wake_all(std::atomic<uint32_t>& word) noexcept { WakeByAddressAll(&word); }

}  // namespace vst3
