#include <windows.h>

#include "platform/vst3/thread_id.h"

namespace vst3 {

// Thread ids are never 0 on Windows.
uint64_t current_thread() noexcept { return GetCurrentThreadId(); }

}  // namespace vst3
