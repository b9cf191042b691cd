#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/vst3/road_wait.h"

namespace vst3 {

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// The kernel's id of this thread, asked once per thread (natively the adapter lives in
// executables, whose thread-local storage is static: no allocation on first use).
uint32_t own_tid() {
    static thread_local const uint32_t tid = uint32_t(syscall(SYS_gettid));
    return tid;
}

long futex(std::atomic<uint32_t>& word, int op, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, 0, timeout, nullptr, 0);
}
}  // namespace

bool RoadLock::try_lock() noexcept {
    uint32_t free = 0;
    return word_.compare_exchange_strong(free, own_tid(), std::memory_order_acquire, std::memory_order_relaxed);
}

void RoadLock::lock() noexcept {
    if (try_lock()) return;
    // The kernel makes this thread the owner when the holder lets go, boosting the
    // holder meanwhile.
    while (futex(word_, FUTEX_LOCK_PI_PRIVATE, nullptr) != 0 && errno == EINTR) {
    }
    word_.load(std::memory_order_acquire);  // pairs with unlock's release
}

bool RoadLock::lock_for(std::chrono::milliseconds patience) noexcept {
    if (try_lock()) return true;
    // FUTEX_LOCK_PI takes an absolute CLOCK_REALTIME deadline.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    const long long ns = until.tv_nsec + (patience.count() % 1000) * 1'000'000LL;
    until.tv_sec += time_t(patience.count() / 1000 + ns / 1'000'000'000LL);
    until.tv_nsec = long(ns % 1'000'000'000LL);
    for (;;) {
        if (futex(word_, FUTEX_LOCK_PI_PRIVATE, &until) == 0) {
            word_.load(std::memory_order_acquire);
            return true;
        }
        if (errno != EINTR) return false;
    }
}

void RoadLock::unlock() noexcept {
    // Only the holder unlocks, so the word holds its id; the kernel may add the waiters bit.
    uint32_t mine = word_.load(std::memory_order_relaxed);
    if (!(mine & FUTEX_WAITERS) &&
        word_.compare_exchange_strong(mine, 0, std::memory_order_release, std::memory_order_relaxed))
        return;
    // A waiter: the kernel hands the word over.
    word_.fetch_or(0, std::memory_order_release);
    futex(word_, FUTEX_UNLOCK_PI_PRIVATE, nullptr);
}

}  // namespace vst3
