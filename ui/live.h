// TelemetryView: what the scope and meter controls show, kept in the EditorState so it
// outlives editor windows. Built with the EditorState from its layout; every editor
// tick calls update() with the HostLink's TelemetryReader; meter and scope widgets
// compare the stamps, which only grow, and copy what changed.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "bridge/telemetry.h"
#include "core/layout.h"
#include "core/telemetry.h"

struct MeterEntry {
    // pair_source 0: the block's channel peaks; 1: meter pair `pair` (0..3).
    struct Source {
        uint8_t pair_source = 0;
        uint64_t pair = 0;
    };

    Source source;
    MeterState state;
    MeterReading reading;  // copied from state when it reports a change
    uint64_t stamp = 0;    // counts those copies
    uint16_t control = 0;
};

class TelemetryView {
public:
    static constexpr size_t kScopeWindow = 1024;

    // One MeterEntry per meter control, in layout order.
    explicit TelemetryView(const Layout& layout);

    // [main-thread] One tick's reading of the audio side's telemetry at editor time now.
    void update(TelemetryReader& reader, double now);

    uint64_t scope_read = 0;  // 1 once a read found new samples
    double scope_time = 0;    // editor time of that read
    std::vector<float> scope_history;  // the shown window, from the trigger point
    std::vector<MeterEntry> meters;
    std::vector<uint32_t> frame;
    ScopeStyle scope_style;
    std::array<float, TelemetryBlock::kScopeLength> scope_buffer{};
    MeterStyle meter_style;
    uint64_t scope_stamp = 0;  // counts replacements of scope_history
    uint64_t scope_reads = 0;
    std::array<std::pair<float, float>, 4> meter_pairs{};
    std::array<uint32_t, TelemetryBlock::kSnapshotWords> snapshot{};
    uint64_t snapshot_stamp = 0;
    uint64_t frame_stamp = 0;
};
