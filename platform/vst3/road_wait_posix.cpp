#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/vst3/road_wait.h"

namespace vst3 {

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* address(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

void futex_wait(std::atomic<uint32_t>& word, uint32_t value, const timespec* timeout) {
    // Process-private: the word never leaves this process.
    syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, value, timeout, nullptr, 0);
}
}  // namespace

void wait_while(std::atomic<uint32_t>& word, uint32_t value) noexcept {
    if (word.load(std::memory_order_acquire) == value) futex_wait(word, value, nullptr);
}

void wait_while_for(std::atomic<uint32_t>& word, uint32_t value, uint32_t timeout_ms) noexcept {
    if (word.load(std::memory_order_acquire) != value) return;
    const timespec timeout{time_t(timeout_ms / 1000), long(timeout_ms % 1000) * 1000000L};
    futex_wait(word, value, &timeout);
}

void wake_all(std::atomic<uint32_t>& word) noexcept {
    syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace vst3
