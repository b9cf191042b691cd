#include "tools/vst3host/signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace test_signal {

namespace {

// xorshift64*: portable, so every build renders the same noise.
struct Noise {
    uint64_t state;
    double next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t v = state * 0x2545F4914F6CDD1Dull;
        return double(v >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

}  // namespace

wav::Audio make(uint32_t rate, double seconds, uint32_t channels) {
    wav::Audio audio;
    audio.rate = rate;
    auto frames = size_t(std::max(0.0, std::round(seconds * rate)));
    channels = std::clamp<uint32_t>(channels, 1, 2);
    audio.channels.assign(channels, std::vector<float>(frames));

    const double f0 = 30.0, f1 = 16000.0;
    const double length = std::max(seconds, 1e-3);
    const double k = std::log(f1 / f0);
    const double burst = 0.06 * rate, ramp = 0.002 * rate, period = 0.5 * rate;
    for (uint32_t c = 0; c < channels; ++c) {
        Noise noise{0x9E3779B97F4A7C15ull + c};
        double offset = c == 0 ? 0.0 : std::numbers::pi / 2;
        for (size_t i = 0; i < frames; ++i) {
            double t = double(i) / rate;
            // Phase of an exponential sweep: 2 pi f0 L / k (e^(k t / L) - 1).
            double phase = 2 * std::numbers::pi * f0 * length / k * std::expm1(k * t / length);
            double s = 0.5 * std::sin(phase + offset);
            double in_burst = std::fmod(double(i), period);
            double n = noise.next();
            if (in_burst < burst) {
                double env = std::min({1.0, in_burst / ramp, (burst - in_burst) / ramp});
                s += 0.3 * env * n;
            }
            audio.channels[c][i] = float(s);
        }
    }
    return audio;
}

}  // namespace test_signal
