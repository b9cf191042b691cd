#include <pthread.h>

#include <cstdint>

#include "platform/vst3/thread_id.h"

namespace vst3 {

uint64_t current_thread() noexcept {
    static_assert(sizeof(pthread_t) <= sizeof(uint64_t));
    const auto id = uint64_t(pthread_self());
    return id ? id : 1;
}

}  // namespace vst3
