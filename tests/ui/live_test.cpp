#include "ui/live.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const ControlDef kControls[] = {
    {{0, 0, 10, 10}, "a", nullptr, ControlKind::Knob, 0, std::nullopt},
    {{0, 0, 10, 10}, "left", nullptr, ControlKind::Meter, 1, std::nullopt},
    {{0, 0, 10, 10}, "scope", nullptr, ControlKind::Scope, 2, std::nullopt},
    {{0, 0, 10, 10}, "right", nullptr, ControlKind::Meter, 3, std::nullopt},
};
const Layout kLayout{kControls, {}, 100, 100, {}};
const Layout kNoMeters{std::span(kControls, 1), {}, 100, 100, {}};

struct Telemetry {
    std::pair<TelemetryWriter, TelemetryReader> ends = TelemetryBlock::make(0);
    TelemetryWriter& writer = ends.first;
    TelemetryReader& reader = ends.second;

    void write(std::vector<float> left, std::vector<float> right) {
        const std::span<const float> ch[] = {left, right};
        writer.write_block(ch, 2);
    }
    void write_mono(const std::vector<float>& samples) {
        const std::span<const float> ch[] = {samples};
        writer.write_block(ch, 1);
    }
};

TEST(TelemetryView, NewHasOneMeterEntryPerMeterControlAndDefaultStyles) {
    TelemetryView v(kLayout);
    ASSERT_EQ(v.meters.size(), 2u);
    EXPECT_EQ(v.meters[0].control, 1);
    EXPECT_EQ(v.meters[1].control, 3);
    EXPECT_EQ(v.meters[0].source.pair_source, 0);
    EXPECT_EQ(v.meters[0].reading.channels, 0u);
    EXPECT_EQ(v.meters[0].reading.level[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(v.meters[0].stamp, 0u);
    EXPECT_THAT(v.scope_history, IsEmpty());
    for (float s : v.scope_buffer) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(v.scope_style.read_interval_ms, 0);
    EXPECT_EQ(v.scope_style.trigger_threshold, 0.01f);
    EXPECT_EQ(v.meter_style.segment_count, 27);
    EXPECT_EQ(v.scope_stamp + v.scope_reads + v.snapshot_stamp + v.frame_stamp, 0u);
}

TEST(TelemetryView, AScopeWindowWithTheSameSamplesKeepsItsStamp) {
    Telemetry t;
    TelemetryView v(kNoMeters);
    v.update(t.reader, 1);
    EXPECT_EQ(v.scope_reads, 0u);  // nothing written yet
    EXPECT_THAT(v.scope_history, IsEmpty());

    t.write_mono(std::vector<float>(512, 0.0f));
    v.update(t.reader, 17);
    EXPECT_EQ(v.scope_read, 1u);
    EXPECT_EQ(v.scope_time, 17);
    EXPECT_EQ(v.scope_reads, 1u);
    EXPECT_EQ(v.scope_stamp, 1u);
    EXPECT_EQ(v.scope_history.size(), 1024u);

    t.write_mono(std::vector<float>(512, 0.0f));  // new samples, same window
    v.update(t.reader, 33);
    EXPECT_EQ(v.scope_reads, 2u);
    EXPECT_EQ(v.scope_stamp, 1u);

    v.update(t.reader, 49);  // no new samples
    EXPECT_EQ(v.scope_reads, 2u);
    EXPECT_EQ(v.scope_time, 33);

    std::vector<float> ramp(300);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 300.0f;
    t.write_mono(ramp);
    v.update(t.reader, 65);
    EXPECT_EQ(v.scope_stamp, 2u);
    ASSERT_EQ(v.scope_history.size(), 1024u);
    EXPECT_EQ(v.scope_history.back(), ramp.back());  // no trigger: the newest window
}

TEST(TelemetryView, ANaNSampleAlwaysCountsAsNew) {
    Telemetry t;
    TelemetryView v(kNoMeters);
    std::vector<float> samples(4096, 0.0f);
    samples.back() = std::numeric_limits<float>::quiet_NaN();
    t.write_mono(samples);
    v.update(t.reader, 1);
    t.write_mono({});  // a count of 0 writes nothing
    t.write_mono(std::vector<float>(4096, 0.0f));
    samples.assign(4096, 0.0f);
    samples.back() = std::numeric_limits<float>::quiet_NaN();
    t.write_mono(samples);
    v.update(t.reader, 2);
    EXPECT_EQ(v.scope_stamp, 2u);
}

TEST(TelemetryView, MetersFollowTheChannelPeaksAndStampEachChange) {
    Telemetry t;
    TelemetryView v(kLayout);
    t.write(std::vector<float>(64, 0.5f), std::vector<float>(64, -0.25f));
    v.update(t.reader, 10);
    for (const MeterEntry& m : v.meters) {
        EXPECT_EQ(m.stamp, 1u);
        EXPECT_EQ(m.reading.channels, 2u);
        EXPECT_NEAR(m.reading.level[0], 20 * std::log10(0.5f), 0.01f);
        EXPECT_NEAR(m.reading.peak[1], 20 * std::log10(0.25f), 0.01f);
    }
    v.update(t.reader, 10);  // peaks taken, no time passed: nothing moves
    EXPECT_EQ(v.meters[0].stamp, 1u);
}

TEST(TelemetryView, PairSourcesReadTheirPairAndAPairPastThreeIsFedZeros) {
    Telemetry t;
    TelemetryView v(kLayout);
    v.meters[0].source = {1, 2};
    v.meters[1].source = {1, 7};
    words::store(t.writer.bank(), TelemetryBlock::kMeterPairs + 4, std::bit_cast<uint32_t>(1.0f));
    words::store(t.writer.bank(), TelemetryBlock::kMeterPairs + 5, std::bit_cast<uint32_t>(0.5f));
    v.update(t.reader, 5);
    EXPECT_EQ(v.meter_pairs[2], std::make_pair(1.0f, 0.5f));
    EXPECT_EQ(v.meters[0].reading.channels, 2u);
    EXPECT_NEAR(v.meters[0].reading.level[0], 0.0f, 1e-4f);
    EXPECT_EQ(v.meters[1].reading.channels, 2u);
    EXPECT_EQ(v.meters[1].reading.level[0], -std::numeric_limits<float>::infinity());
    v.update(t.reader, 6);  // reading took the pair
    EXPECT_EQ(v.meter_pairs[2], std::make_pair(0.0f, 0.0f));
}

TEST(TelemetryView, WithoutMetersThePairsAndSnapshotAreStillRead) {
    Telemetry t;
    TelemetryView v(kNoMeters);
    words::store(t.writer.bank(), TelemetryBlock::kMeterPairs, std::bit_cast<uint32_t>(0.75f));
    words::store(t.writer.bank(), TelemetryBlock::kSnapshot + 3, 42);
    v.update(t.reader, 1);
    EXPECT_EQ(v.meter_pairs[0].first, 0.75f);
    EXPECT_EQ(v.snapshot[3], 42u);
    EXPECT_EQ(v.snapshot_stamp, 1u);
    v.update(t.reader, 2);
    EXPECT_EQ(v.snapshot_stamp, 1u);  // unchanged words
    EXPECT_EQ(v.frame_stamp, 0u);     // no frame area in this block
}

}  // namespace
