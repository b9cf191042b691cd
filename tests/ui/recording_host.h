// A HostLink that keeps what the editor sends and serves queued host values, for
// tests of the editor description.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/native.h"
#include "bridge/telemetry.h"

struct HostRecord {
    std::vector<LinkMessage> sent;
    std::vector<std::pair<uint32_t, float>> to_poll;  // handed out at the next poll
    std::vector<std::vector<float>> pushed;
};

class RecordingHost final : public HostLink {
public:
    explicit RecordingHost(HostRecord& record, bool with_telemetry = false) : r_(record) {
        if (with_telemetry) {
            auto [writer, reader] = TelemetryBlock::make(0);
            writer_.emplace(std::move(writer));
            reader_.emplace(std::move(reader));
        }
    }

    void send(const LinkMessage& m) override { r_.sent.push_back(m); }
    void poll(const std::function<void(uint32_t, float)>& changed) override {
        for (auto [i, v] : std::exchange(r_.to_poll, {})) changed(i, v);
    }
    void push_values(std::span<const float> values) override { r_.pushed.emplace_back(values.begin(), values.end()); }
    TelemetryReader* telemetry() override { return reader_ ? &*reader_ : nullptr; }

    TelemetryWriter* writer() { return writer_ ? &*writer_ : nullptr; }

private:
    HostRecord& r_;
    std::optional<TelemetryWriter> writer_;
    std::optional<TelemetryReader> reader_;
};
