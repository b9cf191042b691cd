#include "bridge/telemetry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "base/fault.h"

using B = TelemetryBlock;

std::pair<TelemetryWriter, TelemetryReader> TelemetryBlock::make(uint32_t max_frame_words) {
    if (max_frame_words > kMaxFrame)
        fault("a frame of " + std::to_string(max_frame_words) + " words is over MAX_FRAME");
    WordBank bank(2 * size_t{max_frame_words} + kFixedWords);
    bank.store(kFrameCapacity, max_frame_words);
    TelemetryWriter writer(bank, 0, max_frame_words);
    TelemetryReader reader(std::move(bank), 0);
    return {std::move(writer), std::move(reader)};
}

// --- writer -----------------------------------------------------------------

TelemetryWriter::TelemetryWriter(WordBank bank, size_t base, uint32_t frame_capacity)
    : bank_(std::move(bank)), len_(bank_.len()), base_(base), frame_capacity_(frame_capacity) {
    scope_count_ = bank_.load(base_ + B::kScopeCount);
}

void TelemetryWriter::write_block(std::span<const std::span<const float>> channels,
                                  uint32_t count) {
    if (count == 0) return;
    const size_t m = std::min<size_t>({count, 2, channels.size()});
    if (m == 0) return;
    size_t frames = channels[0].size();
    for (size_t c = 1; c < m; ++c) frames = std::min(frames, channels[c].size());

    const float scale = 1.0f / static_cast<float>(m);
    // The mono mix goes out in contiguous runs of the ring; the count's release
    // store below publishes them.
    constexpr size_t kRun = 256;
    uint32_t run[kRun];
    size_t done = 0;
    while (done < frames) {
        const size_t slot = (scope_count_ + done) % B::kScopeLength;
        const size_t n = std::min({kRun, frames - done, B::kScopeLength - slot});
        const float* a = channels[0].data() + done;
        if (m == 2) {
            const float* b = channels[1].data() + done;
            for (size_t i = 0; i < n; ++i) run[i] = std::bit_cast<uint32_t>(scale * (a[i] + b[i]));
        } else {
            for (size_t i = 0; i < n; ++i) run[i] = std::bit_cast<uint32_t>(scale * a[i]);
        }
        bank_.store_run(base_ + B::kScope + slot, std::span<const uint32_t>(run, n));
        done += n;
    }
    scope_count_ += static_cast<uint32_t>(frames);
    words::store(bank_, base_ + B::kScopeCount, scope_count_);

    if (frames > 0) {
        for (size_t c = 0; c < m; ++c) {
            // Four running maxima, so the loop vectorises; a > p keeps p for NaN.
            const float* x = channels[c].data();
            float p4[4] = {0, 0, 0, 0};
            size_t i = 0;
            for (; i + 4 <= frames; i += 4) {
                for (size_t k = 0; k < 4; ++k) {
                    const float a = std::fabs(x[i + k]);
                    p4[k] = a > p4[k] ? a : p4[k];
                }
            }
            float peak = std::max({p4[0], p4[1], p4[2], p4[3]});
            for (; i < frames; ++i) {
                const float a = std::fabs(x[i]);
                if (a > peak) peak = a;  // NaN never wins
            }
            // For non-negative floats the bit order is the value order.
            bank_.fetch_max(base_ + B::kPeaks + c, std::bit_cast<uint32_t>(peak));
        }
    }
    words::store(bank_, base_ + B::kChannelCount, static_cast<uint32_t>(m));
}

// --- reader -----------------------------------------------------------------

static uint32_t readable_capacity(const WordBank& bank, size_t base) {
    const size_t n = bank.len();
    if (base > n || n - base < B::kFixedWords) return 0;
    const size_t room = (n - base - B::kFrameSlots) / 2 - 1;
    return static_cast<uint32_t>(std::min<size_t>(bank.load(base + B::kFrameCapacity), room));
}

TelemetryReader::TelemetryReader(WordBank bank, size_t base)
    : bank_(std::move(bank)), base_(base), frame_capacity_(readable_capacity(bank_, base)) {
    frame_.reserve(frame_capacity_);
    scratch_.resize(frame_capacity_);
}

bool TelemetryReader::read_scope(std::span<float, TelemetryBlock::kScopeLength> destination) {
    const uint32_t c = bank_.load(base_ + B::kScopeCount);
    for (size_t d = 0; d < B::kScopeLength; ++d) {
        const size_t slot = (c + d) % B::kScopeLength;
        destination[d] = std::bit_cast<float>(bank_.load(base_ + B::kScope + slot));
    }
    const bool fresh = c != last_scope_count_;
    last_scope_count_ = c;
    return fresh;
}

ChannelWords TelemetryReader::channel_words() {
    const uint32_t c = bank_.load(base_ + B::kChannelCount);
    if (c == 0) return {0, {0, 0}};
    ChannelWords out{std::min<uint32_t>(c, 2), {0, 0}};
    out.peaks[0] = bank_.swap(base_ + B::kPeaks, 0);
    if (c != 1) out.peaks[1] = bank_.swap(base_ + B::kPeaks + 1, 0);
    return out;
}

std::pair<uint32_t, uint32_t> TelemetryReader::meter_pair(uint32_t i) {
    if (i > 3) return {0, 0};
    const size_t w = base_ + B::kMeterPairs + 2 * size_t{i};
    const uint32_t first = bank_.swap(w, 0);
    const uint32_t second = bank_.swap(w + 1, 0);
    return {first, second};
}

std::array<uint32_t, TelemetryBlock::kSnapshotWords> TelemetryReader::snapshot() {
    std::array<uint32_t, B::kSnapshotWords> out{};
    bank_.copy_range(base_ + B::kSnapshot, out, out.size());
    return out;
}

std::optional<std::span<const uint32_t>> TelemetryReader::read_frame() {
    if (frame_capacity_ == 0) return std::nullopt;
    uint32_t q = bank_.load(base_ + B::kFrameSequence);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (q == 0 || q == last_sequence_) return std::nullopt;
        const size_t offset = (q % 2) * (size_t{frame_capacity_} + 1);
        const uint32_t length = bank_.load(base_ + B::kFrameSlots + offset);
        const size_t k = std::min<size_t>(frame_capacity_, length);
        bank_.copy_range(base_ + B::kFrameSlots + offset + 1, scratch_, k);
        const uint32_t again = bank_.load(base_ + B::kFrameSequence);
        if (again == q) {
            frame_.assign(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(k));
            last_sequence_ = q;
            return std::span<const uint32_t>(frame_);
        }
        q = again;
    }
    return std::nullopt;
}
