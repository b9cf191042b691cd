#include "ui/live.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "base/fault.h"

TelemetryView::TelemetryView(const Layout& layout) {
    for (const ControlDef& c : layout.controls) {
        if (c.kind.tag != ControlKind::Meter) continue;
        MeterEntry e;
        e.control = c.index;
        meters.push_back(e);
    }
}

void TelemetryView::update(TelemetryReader& reader, double now) {
    // Scope.
    if (scope_read != 1 || now - scope_time >= scope_style.read_interval_ms) {
        if (reader.read_scope(scope_buffer)) {
            scope_read = 1;
            scope_time = now;
            ++scope_reads;
            const size_t k = telemetry::find_trigger(scope_buffer, kScopeWindow, scope_style.trigger_threshold);
            if (k > scope_buffer.size() - kScopeWindow) {
                fault(fmt::format("scope trigger {} leaves no window of {} samples", k, kScopeWindow));
            }
            const auto window = std::span<const float>(scope_buffer).subspan(k, kScopeWindow);
            // Compared as floats, so a NaN sample always counts as new.
            const bool same = scope_history.size() == kScopeWindow &&
                              std::equal(window.begin(), window.end(), scope_history.begin());
            if (!same) {
                scope_history.assign(window.begin(), window.end());
                ++scope_stamp;
            }
        }
    }

    // Snapshot.
    const auto words = reader.snapshot();
    if (std::memcmp(words.data(), snapshot.data(), sizeof(snapshot)) != 0) {
        snapshot = words;
        ++snapshot_stamp;
    }

    // Frame.
    if (auto f = reader.read_frame()) {
        frame.assign(f->begin(), f->end());
        ++frame_stamp;
    }

    // Channel peaks and meter pairs; reading takes them.
    const ChannelWords channels = reader.channel_words();
    for (uint32_t i = 0; i < meter_pairs.size(); ++i) {
        const auto [a, b] = reader.meter_pair(i);
        meter_pairs[i] = {std::bit_cast<float>(a), std::bit_cast<float>(b)};
    }

    // Meters.
    for (MeterEntry& m : meters) {
        uint64_t count = 2;
        float p0 = 0.0f, p1 = 0.0f;
        if (m.source.pair_source == 0) {
            count = channels.count;
            p0 = std::bit_cast<float>(channels.peaks[0]);
            p1 = std::bit_cast<float>(channels.peaks[1]);
        } else if (m.source.pair < meter_pairs.size()) {
            p0 = meter_pairs[m.source.pair].first;
            p1 = meter_pairs[m.source.pair].second;
        }
        if (m.state.update(count, p0, p1, now, meter_style)) {
            m.reading.channels = m.state.channels;
            m.reading.level = m.state.level;
            m.reading.peak = m.state.peak;
            ++m.stamp;
        }
    }
}
