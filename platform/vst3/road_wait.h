// A blocking wait on one 32-bit word, for the processing road: the thread sleeps in the
// kernel (Linux futex, Windows WaitOnAddress) until another thread changes the word and
// wakes it, so a lower-priority holder runs meanwhile. Never a spin, a yield or Sleep(0).
#pragma once

#include <atomic>
#include <cstdint>

namespace vst3 {

// [thread-safe] no allocation. Sleeps while `word` holds `value`; may return early
// (the caller checks the word again). With a timeout, at most about that long.
void wait_while(std::atomic<uint32_t>& word, uint32_t value) noexcept;
void wait_while_for(std::atomic<uint32_t>& word, uint32_t value, uint32_t timeout_ms) noexcept;
// [thread-safe] no allocation. Wakes every thread waiting on `word`.
void wake_all(std::atomic<uint32_t>& word) noexcept;

}  // namespace vst3
