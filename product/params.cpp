#include "product/params.h"

#include <bit>
#include <string_view>

namespace morvex {
namespace {

using namespace std::string_view_literals;

// Mid travel of the Decay and High Xover knobs: the geometric middles of their
// ranges, pinned by bit pattern so every build agrees.
constexpr float kDecayMid = std::bit_cast<float>(0x428D6BDEu);  // 70.71068
constexpr float kHighXoverMid = std::bit_cast<float>(0x451917D7u);  // 2449.49

constexpr std::string_view kCrushModeLabels[] = {"Asymmetric"sv, "Symmetric"sv};
constexpr std::string_view kDetectLabels[] = {"Peak"sv, "Range"sv};
constexpr std::string_view kStereoLabels[] = {"Mono"sv, "Separate"sv, "Linked"sv};
constexpr std::string_view kSoloLabels[] = {"Off"sv, "Low"sv, "Mid"sv, "High"sv};

constexpr DisplayPair kGammaDisplay{taper::pow10, taper::log10};

struct BandNames {
    std::string_view gain, auto_gain, gamma, bit_depth, smoothing, crush_mode, mix, level, on, detect, decay;
};

constexpr BandNames kLowNames{"Low Gain", "Low Auto Gain", "Low Gamma", "Low Bit Depth", "Low Smoothing",
                              "Low Crush Mode", "Low Mix", "Low Level", "Low On", "Low Detect", "Low Decay"};
constexpr BandNames kMidNames{"Mid Gain", "Mid Auto Gain", "Mid Gamma", "Mid Bit Depth", "Mid Smoothing",
                              "Mid Crush Mode", "Mid Mix", "Mid Level", "Mid On", "Mid Detect", "Mid Decay"};
constexpr BandNames kHighNames{"High Gain", "High Auto Gain", "High Gamma", "High Bit Depth",
                               "High Smoothing", "High Crush Mode", "High Mix", "High Level", "High On",
                               "High Detect", "High Decay"};

// Ids follow the index: the first id of a band is band * 11 + 1.
constexpr std::array<ParamSpec, kSlotsPerBand> band(const BandNames& n, uint32_t first_id, float on,
                                                    float decay) {
    return {
        ParamSpec::continuous(n.gain, 0, 20, 0).with_unit("dB").with_decimals(1).with_id(first_id + 0),
        ParamSpec::toggle(n.auto_gain, 1).with_id(first_id + 1),
        ParamSpec::continuous(n.gamma, -1, 1, 0).with_display(kGammaDisplay).with_decimals(2).with_id(first_id + 2),
        ParamSpec::continuous(n.bit_depth, 1, 16, 4)
            .with_unit("bits")
            .with_taper(Taper::skew(4))
            .with_decimals(1)
            .with_id(first_id + 3),
        ParamSpec::continuous(n.smoothing, 0, 100, 0).with_unit("%").with_taper(Taper::skew(20)).with_id(first_id + 4),
        ParamSpec::toggle(n.crush_mode, kCrushModeLabels, 0).with_id(first_id + 5),
        ParamSpec::continuous(n.mix, 0, 100, 100).with_unit("%").with_id(first_id + 6),
        ParamSpec::continuous(n.level, -24, 12, 0).with_unit("dB").with_decimals(1).with_id(first_id + 7),
        ParamSpec::toggle(n.on, on).with_id(first_id + 8),
        ParamSpec::toggle(n.detect, kDetectLabels, 1).with_id(first_id + 9),
        ParamSpec::continuous(n.decay, 1, 5000, decay)
            .with_unit("ms")
            .with_taper(Taper::skew(kDecayMid))
            .with_id(first_id + 10),
    };
}

constexpr std::array<ParamSpec, kParamCount> make_table() {
    std::array<ParamSpec, kParamCount> t{};
    const std::array<ParamSpec, kSlotsPerBand> bands[kBandCount] = {
        band(kLowNames, 1, 0, 300),
        band(kMidNames, 12, 1, 115),
        band(kHighNames, 23, 1, 40),
    };
    for (uint32_t b = 0; b < kBandCount; ++b) {
        for (uint32_t s = 0; s < kSlotsPerBand; ++s) t[b * kSlotsPerBand + s] = bands[b][s];
    }
    t[kParamLowXover] =
        ParamSpec::continuous("Low Xover", 40, 1000, 200).with_unit("Hz").with_taper(Taper::skew(200)).with_id(34);
    t[kParamHighXover] = ParamSpec::continuous("High Xover", 500, 12000, 2500)
                             .with_unit("Hz")
                             .with_taper(Taper::skew(kHighXoverMid))
                             .with_id(35);
    t[kParamStereo] = ParamSpec::stepped("Stereo", kStereoLabels, 2).with_id(36);
    t[kParamMix] = ParamSpec::continuous("Mix", 0, 100, 100).with_unit("%").with_id(37);
    t[kParamSolo] = ParamSpec::stepped("Solo", kSoloLabels, 0).with_id(38);
    return t;
}

constexpr std::array<ParamSpec, kParamCount> kTable = make_table();

constexpr bool ids_follow_indices() {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        if (kTable[i].id != i + 1 || !kTable[i].automatable || !(kTable[i].min <= kTable[i].max)) return false;
    }
    return true;
}
static_assert(ids_follow_indices());

}  // namespace

ParamTable param_table() { return kTable; }

}  // namespace morvex
