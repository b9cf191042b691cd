// The Engine's road through up to three bands for one piece, split so that the
// detectors can walk inside the Engine's crossover loop:
//
//   BandPass pass{bands, in_left, in_right, n, pos};   // plans; reads no input yet
//   pass.detectors().step(i) for i < n, once sample i of every input is there
//     (or pass.walk() once all of them are);
//   pass.finish(out_left, out_right, wet_unused);
//
// in_right and out_right are null on the mono road. The result equals each
// band's process_mono or process_stereo on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/band.h"
#include "engine/detector_bank.h"
#include "engine/smoother.h"

class BandPass {
public:
    static constexpr size_t MAX_BANDS = 3;

    // [audio-thread] at most MAX_BANDS bands, n <= CONTROL_BLOCK - pos. With
    // padded, the inputs may be read up to n rounded up to 4 (the Engine's rows
    // are CONTROL_BLOCK long), which saves copying them.
    BandPass(std::span<Band> bands, const float* const* in_left, const float* const* in_right, size_t n,
             uint64_t pos, bool padded = false);
    BandPass(const BandPass&) = delete;
    BandPass& operator=(const BandPass&) = delete;

    DetectorBank& detectors() { return bank_; }
    void walk();

    // Crushes and mixes every band into its outputs; a band whose wet_unused
    // flag is set gets nothing written (its detectors have walked all the same).
    void finish(float* const* out_left, float* const* out_right, const bool* wet_unused = nullptr);

private:
    static constexpr size_t N = CONTROL_BLOCK;

    // One stream of a band: a channel (or the channels' mean) on its way
    // through the quantiser. Lanes past the piece hold silence.
    struct Stream {
        const float* x;               // the input, or own_x
        const float* in;              // what the quantiser sees: x, or own_in
        const float* drive;           // own_drive, or another stream's
        const float* centre;          // own_centre, or another stream's
        alignas(16) float own_x[N];
        alignas(16) float own_in[N];  // Range: x - centre
        alignas(16) float own_drive[N];
        alignas(16) float own_centre[N];  // Range: added back after the crush
        alignas(16) float wet[N];
    };

    enum Kind : uint8_t { Fixed, Peak, Range };

    struct Work {
        Kind kind = Fixed;
        bool mono_wet = false;          // one wet stream for both channels
        alignas(16) float a_out[2 * N];  // detector A per sample: envelope, or high then low
        alignas(16) float b_out[2 * N];  // detector B (Separate only)
        Stream a;                        // left channel, or the only one
        Stream b;                        // right channel
        Stream m;                        // Mono mode: the channels' mean
    };

    void plan(size_t k);
    void drives(const Band& band, Kind kind, const float* from, Stream& s) const;
    void drives_like(Kind kind, const Stream& like, Stream& s) const;
    void crush(Band& band, Kind kind, Stream& s) const;
    void mix_into(const Band& band, const float* dry, const float* wet, float* out) const;
    void load(Stream& s, const float* samples) const;

    std::span<Band> bands_;
    const float* const* in_left_;
    const float* const* in_right_;
    size_t n_;
    size_t lanes_;
    uint64_t pos_;
    bool padded_;
    Work work_[MAX_BANDS];
    DetectorBank bank_;
};
