// Morvex's parameter table and the product's descriptor constants. The table is
// static: index = band * 11 + slot for the three bands, then the five globals;
// every stable id is index + 1. Pass morvex::param_table() wherever a ParamTable goes.
#pragma once

#include <array>
#include <cstdint>

#include "model/param.h"

namespace morvex {

// Descriptor strings.
inline constexpr char kPluginId[] = "labs.kestro.morvex";
inline constexpr char kName[] = "Morvex";
inline constexpr char kVendor[] = "Kestro Labs";
inline constexpr char kVersion[] = "0.3.1";
inline constexpr char kShortName[] = "morvex";
inline constexpr char kUrl[] = "";
inline constexpr char kManualUrl[] = "";
inline constexpr char kSupportUrl[] = "";
inline constexpr char kDescription[] = "";
inline constexpr std::array<const char*, 3> kFeatures = {"audio-effect", "distortion", "stereo"};

inline constexpr uint32_t kBandCount = 3;
inline constexpr uint32_t kSlotsPerBand = 11;
inline constexpr uint32_t kParamCount = 38;

// Slot of a band parameter: its index is band * kSlotsPerBand + slot.
enum BandSlot : uint32_t {
    kSlotGain = 0,
    kSlotAutoGain = 1,
    kSlotGamma = 2,
    kSlotBitDepth = 3,
    kSlotSmoothing = 4,
    kSlotCrushMode = 5,
    kSlotMix = 6,
    kSlotLevel = 7,
    kSlotOn = 8,
    kSlotDetect = 9,
    kSlotDecay = 10,
};

constexpr uint32_t band_param(uint32_t band, BandSlot slot) { return band * kSlotsPerBand + slot; }

// Indices of the globals.
inline constexpr uint32_t kParamLowXover = 33;
inline constexpr uint32_t kParamHighXover = 34;
inline constexpr uint32_t kParamStereo = 35;
inline constexpr uint32_t kParamMix = 36;
inline constexpr uint32_t kParamSolo = 37;

// [any thread] The 38 specs in index order; static storage.
ParamTable param_table();

}  // namespace morvex
