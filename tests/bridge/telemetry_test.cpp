#include "bridge/telemetry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "base/fault.h"

namespace {

using B = TelemetryBlock;

float bits_to_float(uint32_t w) { return std::bit_cast<float>(w); }

struct Block {
    std::pair<TelemetryWriter, TelemetryReader> ends = TelemetryBlock::make(0);
    TelemetryWriter& writer = ends.first;
    TelemetryReader& reader = ends.second;
    const WordBank& bank() const { return writer.bank(); }
    float scope_word(size_t k) const { return bits_to_float(bank().load(B::kScope + k % 4096)); }

    void write(std::vector<std::vector<float>> chans, uint32_t count) {
        std::vector<std::span<const float>> spans(chans.begin(), chans.end());
        writer.write_block(spans, count);
    }
};

// A frame as a producer publishes one: into the slot of the sequence's parity
// (at most the capacity's words), then the sequence.
void publish_frame(const WordBank& bank, uint32_t sequence, std::vector<uint32_t> words) {
    const uint32_t capacity = bank.load(B::kFrameCapacity);
    const size_t slot = B::kFrameSlots + (sequence % 2) * (size_t{capacity} + 1);
    const size_t k = std::min<size_t>(words.size(), capacity);
    bank.store(slot, uint32_t(k));
    for (size_t j = 0; j < k; ++j) bank.store(slot + 1 + j, words[j]);
    bank.store(B::kFrameSequence, sequence);
}

}  // namespace

TEST(TelemetryBlock, StereoBlockOfOppositeSignsWritesZerosAndPeaks) {
    Block t;
    t.write({std::vector<float>(512, 1.0f), std::vector<float>(512, -1.0f)}, 2);
    for (size_t k = 0; k < 512; ++k) ASSERT_EQ(t.scope_word(k), 0.0f) << k;
    EXPECT_FALSE(std::signbit(t.scope_word(0))) << "1 + -1 is +0";
    EXPECT_EQ(t.bank().load(B::kScopeCount), 512u);
    EXPECT_EQ(t.bank().load(B::kChannelCount), 2u);
    auto ch = t.reader.channel_words();
    EXPECT_EQ(ch.count, 2u);
    EXPECT_EQ(bits_to_float(ch.peaks[0]), 1.0f);
    EXPECT_EQ(bits_to_float(ch.peaks[1]), 1.0f);
}

TEST(TelemetryBlock, MonoBlockWritesTheSamplesThemselves) {
    Block t;
    t.write({{0.25f, -0.5f, 0.75f}}, 1);
    EXPECT_EQ(t.scope_word(0), 0.25f);
    EXPECT_EQ(t.scope_word(1), -0.5f);
    EXPECT_EQ(t.scope_word(2), 0.75f);
    auto ch = t.reader.channel_words();
    EXPECT_EQ(ch.count, 1u);
    EXPECT_EQ(bits_to_float(ch.peaks[0]), 0.75f);
    EXPECT_EQ(ch.peaks[1], 0u);
}

TEST(TelemetryBlock, UnequalChannelsWriteTheShorterLength) {
    Block t;
    std::vector<float> left(100, 0.1f), right(60, 0.3f);
    left[70] = 0.9f;   // beyond the shared length: not a peak
    right[59] = -0.6f;
    t.write({left, right}, 2);
    EXPECT_EQ(t.bank().load(B::kScopeCount), 60u);
    EXPECT_FLOAT_EQ(t.scope_word(0), 0.5f * (0.1f + 0.3f));
    EXPECT_EQ(t.scope_word(60), 0.0f) << "nothing past 60";
    auto ch = t.reader.channel_words();
    EXPECT_EQ(bits_to_float(ch.peaks[0]), 0.1f);
    EXPECT_EQ(bits_to_float(ch.peaks[1]), 0.6f);
}

TEST(TelemetryBlock, OnlyTheFirstTwoChannelsCount) {
    Block t;
    t.write({{1.0f}, {3.0f}, {100.0f}}, 3);
    EXPECT_EQ(t.scope_word(0), 2.0f);
    EXPECT_EQ(t.bank().load(B::kChannelCount), 2u);
}

TEST(TelemetryBlock, ZeroCountWritesNothing) {
    Block t;
    t.write({{1.0f, 1.0f}}, 0);
    EXPECT_EQ(t.bank().load(B::kScopeCount), 0u);
    EXPECT_EQ(t.bank().load(B::kChannelCount), 0u);
    EXPECT_EQ(t.reader.channel_words().count, 0u);
}

TEST(TelemetryBlock, NanNeverWinsThePeakAndNegativeZeroSumsStayNegative) {
    Block t;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t.write({{-0.0f, nan, -0.25f}}, 1);
    EXPECT_TRUE(std::signbit(t.scope_word(0))) << "the sum starts from -0";
    EXPECT_TRUE(std::isnan(t.scope_word(1)));
    EXPECT_EQ(bits_to_float(t.reader.channel_words().peaks[0]), 0.25f);
}

TEST(TelemetryBlock, PeaksAreTakenByEachRead) {
    Block t;
    t.write({{0.5f}, {-0.25f}}, 2);
    t.write({{0.125f}, {-0.75f}}, 2);
    auto first = t.reader.channel_words();
    EXPECT_EQ(bits_to_float(first.peaks[0]), 0.5f) << "maximum over both blocks";
    EXPECT_EQ(bits_to_float(first.peaks[1]), 0.75f);
    auto second = t.reader.channel_words();
    EXPECT_EQ(second.count, 2u);
    EXPECT_EQ(second.peaks[0], 0u);
    EXPECT_EQ(second.peaks[1], 0u);
}

TEST(TelemetryBlock, ReadScopeGivesTheLast4096InOrder) {
    Block t;
    std::vector<float> a(3000), b(1100);
    for (size_t k = 0; k < a.size(); ++k) a[k] = float(k);
    for (size_t k = 0; k < b.size(); ++k) b[k] = float(3000 + k);
    t.write({a}, 1);
    t.write({b}, 1);
    EXPECT_EQ(t.bank().load(B::kScopeCount), 4100u);

    std::vector<float> out(4096);
    EXPECT_TRUE(t.reader.read_scope(std::span<float, 4096>(out)));
    for (size_t d = 0; d < 4096; ++d) ASSERT_EQ(out[d], float(4 + d)) << d;
    EXPECT_FALSE(t.reader.read_scope(std::span<float, 4096>(out))) << "no new samples";
}

TEST(TelemetryBlock, ScopeCountWrapsAround) {
    WordBank bank(B::kFixedWords);
    bank.store(B::kScopeCount, 0xFFFFFFFEu);
    TelemetryWriter writer(bank, 0, 0);
    std::vector<float> s{1.0f, 2.0f, 3.0f, 4.0f};
    std::span<const float> chans[] = {s};
    writer.write_block(chans, 1);
    EXPECT_EQ(bank.load(B::kScopeCount), 2u);
    EXPECT_EQ(std::bit_cast<float>(bank.load(B::kScope + 4094)), 1.0f);
    EXPECT_EQ(std::bit_cast<float>(bank.load(B::kScope + 1)), 4.0f);
}

TEST(TelemetryBlock, MeterPairsAndSnapshotAreReadThroughTheBank) {
    Block t;
    const WordBank& bank = t.bank();
    bank.store(B::kMeterPairs + 2, 11);  // pair 1
    bank.store(B::kMeterPairs + 3, 12);
    bank.store(B::kSnapshot + 15, 99);
    EXPECT_EQ(t.reader.meter_pair(1), std::make_pair(11u, 12u));
    EXPECT_EQ(t.reader.meter_pair(1), std::make_pair(0u, 0u)) << "reading resets the pair";
    EXPECT_EQ(t.reader.meter_pair(4), std::make_pair(0u, 0u));
    auto snap = t.reader.snapshot();
    EXPECT_EQ(snap[15], 99u);
    EXPECT_EQ(snap[0], 0u);
}

TEST(TelemetryBlock, FrameCapacityLimits) {
    auto [w, r] = TelemetryBlock::make(65536);
    EXPECT_EQ(w.bank().len(), 2u * 65536 + 4128);
    EXPECT_EQ(r.frame_capacity(), 65536u);
    EXPECT_EQ(w.bank().load(B::kFrameCapacity), 65536u);
    try {
        (void)TelemetryBlock::make(65537);
        FAIL() << "expected a fault";
    } catch (const Fault& f) {
        EXPECT_EQ(f.message(), "a frame of 65537 words is over MAX_FRAME");
    }
}

TEST(TelemetryBlock, ReaderCutsTheRecordedCapacityToTheBank) {
    WordBank small(B::kFixedWords + 4);  // two slots of a length word and 2 words
    small.store(B::kFrameCapacity, 50);
    EXPECT_EQ(TelemetryReader(small, 0).frame_capacity(), 2u);
    WordBank tiny(100);
    EXPECT_EQ(TelemetryReader(tiny, 0).frame_capacity(), 0u);
    EXPECT_EQ(TelemetryReader(tiny, 500).frame_capacity(), 0u);
}

TEST(TelemetryBlock, FramesWithCapacityZeroAreNeverRead) {
    Block t;
    EXPECT_FALSE(t.reader.read_frame());
    publish_frame(t.bank(), 1, {1, 2, 3});
    EXPECT_FALSE(t.reader.read_frame());
}

TEST(TelemetryBlock, FramesAreReadOncePerSequence) {
    auto [w, r] = TelemetryBlock::make(4);
    EXPECT_FALSE(r.read_frame()) << "no frame yet";
    publish_frame(w.bank(), 1, {7, 8});
    auto f = r.read_frame();
    ASSERT_TRUE(f);
    EXPECT_THAT(*f, ::testing::ElementsAre(7u, 8u));
    EXPECT_FALSE(r.read_frame()) << "same sequence";
    publish_frame(w.bank(), 2, {1, 2, 3, 4, 5, 6});  // longer than the capacity
    f = r.read_frame();
    ASSERT_TRUE(f);
    EXPECT_THAT(*f, ::testing::ElementsAre(1u, 2u, 3u, 4u));
}

TEST(TelemetryBlock, WordsKeepTheirValuesAcrossReaders) {
    Block t;
    t.write({{0.5f}}, 1);
    TelemetryReader again(t.bank(), 0);
    std::vector<float> out(4096);
    EXPECT_TRUE(again.read_scope(std::span<float, 4096>(out)));
    EXPECT_EQ(out[4095], 0.5f);
}
