// The signal path of one plug-in instance: each channel is split into low, mid
// and high bands, each band is crushed, and the bands are summed again under
// their Level, On and solo weights and the global dry/wet Mix. Values move once
// per 32-sample control block (Smoother) and are ramped per sample (Ramp).
//
//   Engine e{fs};  e.set_param(i, v) for all 38;  e.reset();   // at activate
//   e.set_param(...) / e.process(channels) ...                  // audio thread
//
// Owns no heap memory and allocates nothing; includes only the standard library.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/band.h"
#include "engine/crossover.h"
#include "engine/isa.h"
#include "engine/smoother.h"

inline constexpr uint32_t PARAM_COUNT = 38;

struct BandOutput {
    Ramp level_ramp;
    Ramp on_ramp;
    Ramp solo_ramp;
    Smoother level;  // linear gain
    Smoother on;     // 0 or 1 targets, so On fades
    Smoother solo;   // 0 or 1 targets
};

class Engine {
public:
    // [main-thread] sample_rate > 0 (the plug-in refuses other rates at activate).
    explicit Engine(float sample_rate);

    // [audio-thread] no allocation, no lock. Stores a plain value (ParamTable
    // units) as a target; nothing moves before the next block. Index 0..37, band
    // b's slot s at 11 b + s, then the five globals; other indices are ignored.
    void set_param(uint32_t index, float value);

    // [audio-thread] no allocation, no lock. In place over the shortest of the
    // slices; one slice takes the mono road, two or more the stereo road on the
    // first two, and further channels are left untouched.
    void process(std::span<const std::span<float>> channels);

    // [audio-thread] no allocation, no lock. Every value snaps to its target,
    // filter and detector states clear, and the next sample starts a new block.
    void reset();

    // The vector road of the hot loops: best_isa() from construction on. Both
    // roads give the same bits; tests run each. A road the processor does not
    // run is refused (false).
    Isa isa() const { return isa_; }
    bool use_isa(Isa isa);

    // Inspection, for tests and diagnostics.
    uint64_t block_position() const { return block_position_; }
    const Band& band(size_t b) const { return bands_[b]; }
    const BandOutput& band_output(size_t b) const { return outputs_[b]; }
    const Crossover& crossover(size_t channel) const { return crossovers_[channel]; }
    const Smoother& low_crossover() const { return low_xover_; }
    const Smoother& high_crossover() const { return high_xover_; }
    const Smoother& global_mix() const { return mix_; }
    const Ramp& global_mix_ramp() const { return mix_ramp_; }
    bool solo_active() const { return solo_active_; }
    uint64_t solo_band() const { return solo_band_; }

private:
    friend struct PieceRoad;  // engine.cpp: the piece, compiled once per road

    enum Row : size_t { DryLow0, DryLow1, DryMid0, DryMid1, DryHigh0, DryHigh1, Wet = 6 };
    using WorkRow = std::array<float, CONTROL_BLOCK>;

    void block_update();
    // One piece of n samples at the block position, through the crossovers, the
    // bands and the recombination, on the road of F (simd::f4 or simd::f8).
    template <class F>
    void run_piece(float* const* out, size_t channels, size_t offset, size_t n);
    bool wet_may_be_unused(size_t band, bool stereo) const;
    bool dry_rows_plain(size_t band, size_t channels, size_t n) const;
    template <class F>
    void recombine(size_t channel, float* out, size_t n, uint64_t pos, const bool* wet_unused);
    bool steady_outputs() const;

    bool solo_active_ = false;
    uint64_t solo_band_ = UINT64_MAX;  // 0 Low, 1 Mid, 2 High while solo is active
    std::array<Band, 3> bands_;
    std::array<Crossover, 2> crossovers_;
    Ramp mix_ramp_;
    uint64_t block_position_ = CONTROL_BLOCK;
    // Rows 0..5: dry low, mid, high of channels 0 and 1; rows 6..11 the same,
    // crushed in place.
    std::array<WorkRow, 12> work_{};
    Smoother low_xover_;
    Smoother high_xover_;
    std::array<BandOutput, 3> outputs_;
    Smoother mix_;
    Isa isa_ = best_isa();
};
