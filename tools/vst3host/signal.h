// The test host's built-in test signal: a logarithmic sine sweep from 30 Hz to
// 16 kHz with short noise bursts every half second, the same on every run and
// every platform's random generator (its own, seeded).
#pragma once

#include <cstdint>

#include "tools/vst3host/wav.h"

namespace test_signal {

// channels 1 or 2; the right channel's sweep runs a quarter cycle ahead and
// its noise is its own. Peaks stay below 0.85.
wav::Audio make(uint32_t rate, double seconds, uint32_t channels);

}  // namespace test_signal
