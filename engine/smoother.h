// Control-rate motion of the engine's values: once per CONTROL_BLOCK a Smoother
// moves its value towards the target, and a Ramp spreads that move over the
// block's samples so the value arrives with the block's last sample.
//
//   Smoother s{current, target, smoother_coefficient(fs)};
//   block start:  ramp = Ramp::across(s);     // steps s, ramps old -> new
//   sample t:     ramp.at(t)                  // t = 1 .. CONTROL_BLOCK
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/numeric.h"

inline constexpr uint64_t CONTROL_BLOCK = 32;

// SAMPLE_TIMES[i] = i + 1: the ramp position t of the sample at block position
// i, with room for eight lanes read past the block's end.
inline constexpr float SAMPLE_TIMES[CONTROL_BLOCK + 8] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};

// The one-pole coefficient of every engine Smoother: a 10 ms time constant at the
// block rate fs / 32, kept at most 1 - 1/e at very low sample rates.
inline float smoother_coefficient(float sample_rate) {
    const float ten_ms = 10.0f * 0.001f;  // 0.010000001, as the product in f32
    return 1.0f - std::exp(-1.0f / numeric::max(sample_rate * 0.03125f * ten_ms, 1.0f));
}

struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;

    // One control-block step; lands exactly on the target once within 1e-6.
    void step() {
        const float next = current + (target - current) * coefficient;
        // A value that stopped being finite (a NaN or infinite target earlier)
        // would otherwise never reach a finite target again.
        if (std::fabs(target - next) < 1e-6f || !std::isfinite(next)) {
            current = target;
        } else {
            current = next;
        }
    }

    void snap() { current = target; }
};

struct Ramp {
    float start = 0.0f;
    float step = 0.0f;

    // Steps the smoother and returns the ramp from its old to its new value. A
    // value coming back from NaN or infinity starts the block where it landed.
    static Ramp across(Smoother& s) {
        const float old = s.current;
        s.step();
        if (!std::isfinite(old)) return Ramp{s.current, 0.0f};
        return Ramp{old, (s.current - old) * 0.03125f};
    }

    // t is the sample position inside the block, 1 .. CONTROL_BLOCK.
    float at(float t) const { return start + step * t; }
};
