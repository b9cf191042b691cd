// The parameter table's ranges and defaults as the engine sees them (plain
// values by index), for driving an Engine the way the plug-in does.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.h"

namespace params {

struct Range {
    float min;
    float max;
    float def;
    bool stepped;
};

inline Range range(uint32_t index) {
    if (index < 33) {
        static constexpr Range slots[11] = {
            {0, 20, 0, false},    {0, 1, 1, true},   {-1, 1, 0, false}, {1, 16, 4, false},
            {0, 100, 0, false},   {0, 1, 0, true},   {0, 100, 100, false}, {-24, 12, 0, false},
            {0, 1, 1, true},      {0, 1, 1, true},   {1, 5000, 115, false}};
        Range r = slots[index % 11];
        const uint32_t band = index / 11;
        if (index % 11 == 8 && band == 0) r.def = 0;  // Low starts switched off
        if (index % 11 == 10) r.def = band == 0 ? 300.0f : (band == 1 ? 115.0f : 40.0f);
        return r;
    }
    static constexpr Range globals[5] = {
        {40, 1000, 200, false}, {500, 12000, 2500, false}, {0, 2, 2, true}, {0, 100, 100, false}, {0, 3, 0, true}};
    return globals[index - 33];
}

inline std::array<float, PARAM_COUNT> defaults() {
    std::array<float, PARAM_COUNT> v{};
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) v[i] = range(i).def;
    return v;
}

// As the plug-in's activate does it: every value, then a reset.
template <class E>
void load_defaults(E& e) {
    const auto v = defaults();
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) e.set_param(i, v[i]);
    e.reset();
}

// Band b's slot s.
constexpr uint32_t band_param(uint32_t band, uint32_t slot) { return band * 11 + slot; }

enum Slot : uint32_t { Gain, AutoGain, Gamma, BitDepth, Smoothing, CrushMode, Mix, Level, On, Detect, Decay };
enum Global : uint32_t { LowXover = 33, HighXover = 34, Stereo = 35, GlobalMix = 36, Solo = 37 };

}  // namespace params
