// Display data from the audio thread to the editor: a TelemetryBlock laid out over
// a WordBank. TelemetryBlock::make(max frame words) builds the bank and its two
// ends; the TelemetryWriter runs at the end of every process call, the
// TelemetryReader on every editor tick. Neither side blocks; the writer never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bridge/words.h"

class TelemetryWriter;
class TelemetryReader;

// Word offsets from the block's base word.
struct TelemetryBlock {
    static constexpr uint32_t kMaxFrame = 65536;  // MAX_FRAME
    static constexpr size_t kScopeCount = 0;
    static constexpr size_t kChannelCount = 1;
    static constexpr size_t kPeaks = 2;        // channels 0 and 1
    static constexpr size_t kMeterPairs = 4;   // four pairs, 8 words
    static constexpr size_t kSnapshot = 12;    // 16 words
    static constexpr size_t kSnapshotWords = 16;
    static constexpr size_t kScope = 28;       // the scope ring
    static constexpr size_t kScopeLength = 4096;
    static constexpr size_t kFrameSequence = 4124;
    static constexpr size_t kFrameCapacity = 4125;
    static constexpr size_t kFrameSlots = 4126;  // slot s at + s * (capacity + 1)
    static constexpr size_t kFixedWords = 4128;  // bank = 2 * max + kFixedWords

    // [main-thread] A zeroed bank with the frame capacity recorded; Fault when
    // max_frame_words is over kMaxFrame.
    static std::pair<TelemetryWriter, TelemetryReader> make(uint32_t max_frame_words);
};

class TelemetryWriter {
public:
    // [main-thread] Over an existing block at `base`.
    TelemetryWriter(WordBank bank, size_t base, uint32_t frame_capacity);

    // [audio-thread] no allocation, no lock
    // The mono mean of the first min(count, 2) channels into the scope ring, the
    // count, the channel count and the running peaks. A count of 0 writes nothing.
    void write_block(std::span<const std::span<const float>> channels, uint32_t count);

    const WordBank& bank() const { return bank_; }
    uint32_t frame_capacity() const { return frame_capacity_; }

private:
    WordBank bank_;
    size_t len_;
    size_t base_;
    uint32_t frame_capacity_;
    uint32_t scope_count_;
};

// Channel count of the last block and the peak words taken since the last read.
struct ChannelWords {
    uint32_t count;
    std::array<uint32_t, 2> peaks;
};

class TelemetryReader {
public:
    // [main-thread] Over an existing block at `base`; the frame capacity is the
    // recorded one, cut to what the bank can hold.
    TelemetryReader(WordBank bank, size_t base);

    // [main-thread] All below.
    // The ring in time order, oldest first; true when samples arrived since the last call.
    bool read_scope(std::span<float, TelemetryBlock::kScopeLength> destination);
    // Takes the peaks (each read yields the peak since the previous read).
    ChannelWords channel_words();
    // Takes pair i; (0, 0) for i > 3.
    std::pair<uint32_t, uint32_t> meter_pair(uint32_t i);
    std::array<uint32_t, TelemetryBlock::kSnapshotWords> snapshot();
    // A frame newer than the last one read, or none. The view lasts until the next call.
    std::optional<std::span<const uint32_t>> read_frame();

    uint32_t frame_capacity() const { return frame_capacity_; }

private:
    std::vector<uint32_t> frame_;
    WordBank bank_;
    std::vector<uint32_t> scratch_;
    size_t base_;
    uint32_t frame_capacity_;
    uint32_t last_scope_count_ = 0;
    uint32_t last_sequence_ = 0;
};
