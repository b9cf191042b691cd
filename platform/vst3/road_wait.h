// The lock word of the processing road. Whoever finds it held sleeps in the kernel
// until the holder lets go, and the holder runs meanwhile: on Linux a priority-
// inheriting futex lends the waiter's priority to the holder (a real-time audio thread
// waiting for the main thread makes it run at once); on Windows WaitOnAddress. Never a
// spin, a yield or Sleep(0).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vst3 {

class RoadLock {
public:
    // [thread-safe] no allocation. Not recursive: the caller checks it does not hold it.
    bool try_lock() noexcept;
    void lock() noexcept;
    // False when it stayed held for `patience`.
    bool lock_for(std::chrono::milliseconds patience) noexcept;
    void unlock() noexcept;
    // [thread-safe] Held by some thread at this moment.
    bool held() const noexcept { return word_.load(std::memory_order_acquire) != 0; }

private:
    // Linux: 0 or the holder's thread id (with the kernel's waiters bit); Windows: 0
    // free, 1 held, 2 held with a thread asleep on it.
    std::atomic<uint32_t> word_{0};
};

}  // namespace vst3
