// A band's level detector: a Peak envelope (fast attack, decay over the band's
// Decay time) or a Range tracker (two bounds that shrink towards their middle
// and widen to every input). Walked per sample by the band's passes.
#pragma once

#include <cstdint>

// What a band's detectors do in a piece: nothing (a fixed drive, without Auto
// Gain), follow a Peak envelope, or track a Range.
enum class DetectorKind : uint8_t { Fixed, Peak, Range };

struct Detector {
    float attack = 0.0f;
    float release = 0.0f;
    float envelope = 0.0f;    // Peak
    float range_high = 0.0f;  // Range
    float range_low = 0.0f;
    float range_decay = 0.0f;

    // Peak: follows |v| and returns the drive 1 / max(envelope, 0.005).
    float peak_drive(float v);

    // Range: both bounds shrink towards their middle, then widen to v.
    void range_decay_bounds(float& high, float& low) const;
    void range_track(float v);
    float centre() const { return (range_high + range_low) / 2.0f; }
    float range_drive() const;
};
