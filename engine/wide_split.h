// The AVX2 road's split of a stereo piece: both channels' crossovers in two
// eight-lane vectors, and the bands' detectors stepping on the split's output
// in the same loop, every state in a register. Crossover::tick and the
// Detector rules (band.cpp) are the plain statements of what each lane does;
// the results are the same bit for bit.
//
// Per sample the split makes one vector S of the six band signals:
//   lanes 0, 1 unused | 2, 3 low ch0, ch1 | 4, 5 high ch0, ch1 | 6, 7 mid ch0, ch1
// and the detectors keep their states in the same lanes: a band's detector A
// (left, or the one of the Mono and Linked modes) in its even lane, detector
// B (right, Separate) in its odd lane.
//
//   WideSplitAvx2::Plan plan = ...;       // where results go, from the BandPass
//   if (WideSplitAvx2::fits(bands, n)) plain = WideSplitAvx2::run(c0, c1, bands, x0, x1, n, plan);
//
// Only for processors with AVX2 (isa.h); the SSE2 road has StereoSplit and
// the DetectorBank.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/band.h"
#include "engine/crossover.h"
#include "engine/smoother.h"

struct WideSplitAvx2 {
    // Band order as the Engine's: low, mid, high.
    struct Plan {
        float* dry[3][2];         // the bands' dry rows, channel 0 and 1 (CONTROL_BLOCK long)
        float* detector_a[3];     // a band's detector A results (BandPass: envelope, or high then low)
        float* detector_b[3];     // detector B (Separate only)
        DetectorKind kind[3];     // what each band's detectors do
        uint8_t stereo_mode;      // of all three bands
    };

    // The magnitudes of each dry row's samples as float bits (NaN above
    // infinity): the largest and the smallest over the piece.
    struct Magnitudes {
        uint32_t largest[3][2];
        uint32_t smallest[3][2];
    };

    // Pieces this road takes: at least eight samples (the split's pipeline
    // is six samples deep) and one stereo mode for the three bands.
    static bool fits(const Band* bands, size_t n) {
        return n >= 8 && bands[0].stereo_mode == bands[1].stereo_mode && bands[1].stereo_mode == bands[2].stereo_mode;
    }

    // [audio-thread] no allocation, no lock. Splits n samples of both
    // channels into the dry rows and steps the planned detectors over them.
    // Returns false, leaving every detector state and result row as it was,
    // when a Range tracker met an input or a bound that is not a number well
    // inside the float range: then the exact DetectorBank walk must run on the
    // rows instead (the plain max and min here match its rules only there).
    // The split itself is done either way: the crossovers have moved on and
    // the dry rows and the magnitudes hold the piece.
    [[gnu::target("avx2")]] static bool run(Crossover& c0, Crossover& c1, Band* bands, const float* x0,
                                            const float* x1, size_t n, const Plan& plan, Magnitudes& magnitudes);
};
