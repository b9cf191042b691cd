// Who the calling thread is, as a number: a read of the thread's own record, with no
// allocation, no lock and no system call, so the processing road may ask it on a
// thread it has never seen. (MinGW's thread_local and std::this_thread::get_id both
// make per-thread records on first use: allocations and kernel objects.)
#pragma once

#include <cstdint>

namespace vst3 {

// [thread-safe] Never 0.
uint64_t current_thread() noexcept;

}  // namespace vst3
