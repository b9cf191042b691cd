// The plug-in's state as of now, for a host that saves on any thread (the adapter's
// "labs.kestro.state-now"): each parameter's value as the last change left it, and the
// rest of the StateBlob (editor scale, string pairs) as the main thread last took it.
// Every road that changes a value writes it here as it changes it: the editor's sends
// (LiveStateLink), the host's events in process and in the flush, a state load. The
// host values the plug-in has not had yet come with each save, from the adapter's own
// records. A save never waits: while the rest may have changed since the main thread
// took it, it is refused.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bridge/native.h"
#include "model/param.h"
#include "platform/clap/host.h"
#include "ui/editor.h"

class LiveState {
public:
    // [main-thread] Every value at its default; the rest not yet taken.
    explicit LiveState(ParamTable table);

    // [main-thread] no allocation, no lock. The editor's change of one value (plain,
    // sanitized): the latest.
    void set(uint32_t index, float value) noexcept;
    // [main-thread] A state load's whole value list, before it is pushed to the audio
    // side. Pushes are numbered from 1 as the Bridge numbers them: the link forwards
    // every push once.
    void set_all(std::span<const float> values) noexcept;
    // [road holder] no allocation, no lock. A host value the audio side applied after
    // taking push `taken` (BridgeAudioEnd::taken_push): the latest, unless a newer push
    // is not taken yet; taking it drops the value there, so it is refused here too.
    void set_applied(uint32_t index, float value, uint32_t taken) noexcept;

    // [thread-safe] no allocation, no lock. The strings or the scale may have changed:
    // saves are refused until the main thread takes them again.
    void mark_rest_changed() noexcept { rest_changes_.fetch_add(1, std::memory_order_acq_rel); }
    // [main-thread] The rest as the EditorState holds it now; `as_of` is rest_changes()
    // read before it was taken.
    uint32_t rest_changes() const noexcept { return rest_changes_.load(std::memory_order_acquire); }
    void set_rest(uint32_t as_of, float editor_scale, StatePairs strings);
    bool rest_current() const noexcept { return rest_taken_.load(std::memory_order_acquire) == rest_changes(); }
    // [thread-safe] Whether the taken strings mark the preset modified (the first
    // editor value after a preset changes that).
    bool says_modified() const noexcept { return modified_.load(std::memory_order_acquire); }

    // [thread-safe, not the audio thread] The StateBlob of now, with `ahead` (index,
    // value) in place of those values; none while the rest is not current.
    std::optional<std::vector<uint8_t>> encode(std::span<const std::pair<uint32_t, float>> ahead = {}) const;

private:
    // A value's bits (low half) and the number of the push it was written under.
    static constexpr uint64_t slot(float value, uint32_t push) noexcept {
        return uint64_t(push) << 32 | std::bit_cast<uint32_t>(value);
    }

    ParamTable table_;
    std::unique_ptr<std::atomic<uint64_t>[]> values_;
    uint32_t pushes_ = 0;  // main thread
    std::atomic<uint32_t> rest_changes_{1};
    std::atomic<uint32_t> rest_taken_{0};
    std::atomic<bool> modified_{false};
    mutable std::mutex rest_mutex_;  // never taken on the audio thread
    float editor_scale_ = 1.0f;
    StatePairs strings_;
};

// The editor's HostLink with every value it sends written into the LiveState first.
class LiveStateLink final : public HostLink {
public:
    // `live` outlives the link; `inner` is the Bridge's EditorLink. A change of the
    // rest asks the host for a main-thread callback, which takes it again.
    LiveStateLink(LiveState& live, const clap_host* host, std::unique_ptr<HostLink> inner)
        : live_(live), host_(host), inner_(std::move(inner)) {}

    // [main-thread]
    void send(const LinkMessage& message) override;
    void poll(const std::function<void(uint32_t, float)>& changed) override { inner_->poll(changed); }
    void push_values(std::span<const float> values) override;
    TelemetryReader* telemetry() override { return inner_->telemetry(); }

private:
    void rest_changed();

    LiveState& live_;
    const clap_host* host_;
    std::unique_ptr<HostLink> inner_;
};
