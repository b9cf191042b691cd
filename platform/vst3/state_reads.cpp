#include "platform/vst3/state_reads.h"

#include "platform/vst3/state_io.h"

namespace vst3 {

void StateReads::bind(const clap_plugin_t* plugin, const clap_plugin_state_now_t* ext) noexcept {
    plugin_ = plugin;
    ext_.store(ext && ext->save ? ext : nullptr, std::memory_order_release);
}

std::optional<std::vector<uint8_t>> StateReads::read(std::span<const clap_state_now_value_t> ahead,
                                                     bool* too_large) const {
    const auto* ext = ext_.load(std::memory_order_acquire);
    if (!ext) return std::nullopt;
    MemoryOStream out;
    if (!ext->save(plugin_, out.clap(), ahead.data(), uint32_t(ahead.size()))) {
        if (too_large) *too_large = out.overflowed();
        return std::nullopt;
    }
    return std::move(out.bytes());
}

}  // namespace vst3
