#include "core/telemetry.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves of less than this are not worth a redraw. Two infinities of the same sign
// give NaN here and count as unchanged; leaving or reaching -inf counts as a change.
bool moved(float before, float after) {
    return std::fabs(after - before) >= 0.05f;
}

}  // namespace

bool MeterState::update(uint64_t channel_count, float peak0, float peak1, double now,
                        const MeterStyle& style) {
    const double dt = has_time ? (now - last_time) / 1000.0 : 0.0;
    has_time = true;
    last_time = now;

    const uint64_t k = std::min<uint64_t>(channel_count, 2);
    const bool grew = k > channels;
    channels = std::max(channels, k);

    const std::array<float, 2> old_level = level;
    const std::array<float, 2> old_peak = peak;
    const float input[2] = {peak0, peak1};
    const float floor_db = style.min_db - 1.0f;
    const uint64_t n = channels;
    for (uint64_t ch = 0; ch < n; ++ch) {
        const float x = 20.0f * std::log10(input[ch]);  // a peak of 0 gives -inf
        // fmax takes the other operand when one is NaN.
        level[ch] = std::fmax(x, level[ch] - style.fall_rate * static_cast<float>(dt));
        if (peak[ch] <= x) {
            peak[ch] = x;
            peak_time[ch] = now;
        } else if (now - peak_time[ch] > style.hold_ms) {
            const double e = (now - peak_time[ch] - style.hold_ms) / 1000.0;
            const float fall = static_cast<float>(std::min(dt, e)) * style.peak_fall_rate;
            peak[ch] = std::fmax(level[ch], peak[ch] - fall);
        }
        if (level[ch] < floor_db) level[ch] = -std::numeric_limits<float>::infinity();
        if (peak[ch] < floor_db) peak[ch] = -std::numeric_limits<float>::infinity();
    }

    return grew || moved(old_level[0], level[0]) || moved(old_peak[0], peak[0]) ||
           moved(old_level[1], level[1]) || moved(old_peak[1], peak[1]);
}

namespace telemetry {

size_t find_trigger(std::span<const float> s, size_t window, float threshold) {
    const size_t n = s.size();
    if (n <= window) return 0;
    const size_t last = n - window;
    size_t found = last;
    bool armed = false;
    for (size_t i = 1; i <= last; ++i) {
        if (s[i - 1] < -threshold) armed = true;
        if (armed && s[i - 1] < 0.0f && 0.0f <= s[i]) {
            found = i;
            armed = false;
        }
    }
    return found;
}

}  // namespace telemetry
