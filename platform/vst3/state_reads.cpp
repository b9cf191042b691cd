#include "platform/vst3/state_reads.h"

#include "platform/vst3/state_io.h"

namespace vst3 {

void StateReads::bind(const clap_plugin_t* plugin, const clap_plugin_state_now_t* ext) noexcept {
    plugin_ = plugin;
    ext_.store(ext && ext->save && ext->note_value && ext->retract_value ? ext : nullptr, std::memory_order_release);
}

void StateReads::note_host_value(clap_id id, double plain) const noexcept {
    if (const auto* ext = ext_.load(std::memory_order_acquire)) ext->note_value(plugin_, id, plain);
}

void StateReads::retract_host_value(clap_id id, double noted_plain, double instead_plain) const noexcept {
    if (const auto* ext = ext_.load(std::memory_order_acquire)) ext->retract_value(plugin_, id, noted_plain, instead_plain);
}

std::optional<std::vector<uint8_t>> StateReads::read(bool* too_large) const {
    const auto* ext = ext_.load(std::memory_order_acquire);
    if (!ext) return std::nullopt;
    MemoryOStream out;
    if (!ext->save(plugin_, out.clap())) {
        if (too_large) *too_large = out.overflowed();
        return std::nullopt;
    }
    return std::move(out.bytes());
}

}  // namespace vst3
