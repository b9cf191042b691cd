// BandDisplay: the small display in each band that shows the band's transfer: one
// sine cycle before and after the band's crusher. It is the LiveWidget of the band's
// canvas control; changed() (its update) reports a change of any of the seven watched
// parameters bit for bit, and the curve is recomputed from the stored values per draw.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ui/widget.h"

// The band parameters the curve depends on, in plain units.
struct CurveSettings {
    float gain_db = 0;
    bool auto_gain = false;
    float gamma = 0;       // the Gamma parameter: the curve uses 10^gamma
    float bit_depth = 16;
    float smoothing = 0;   // %
    bool symmetric = false;
    float mix = 100;       // %

    // From the watched values in slot order (Gain, Auto Gain, Gamma, Bit Depth,
    // Smoothing, Crush Mode, Mix).
    static CurveSettings from_values(std::span<const float, 7> values);
};

class BandDisplay final : public LiveWidget {
public:
    static constexpr size_t kWatched = 7;
    struct Rgb {
        uint8_t r, g, b;
    };

    explicit BandDisplay(uint32_t band);

    // [main-thread] Reads the watched values; true at the first call and whenever a
    // value's bits differ from the last call's.
    bool changed(const EditorState& state);
    bool update(const EditorState& state) override { return changed(state); }
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
              const ControlState& state) const override;

    // n (input, output) pairs: a sine sampled at the centres of n equal steps and what
    // the band's crusher and mix make of it, rescaled by the test amplitude.
    static std::vector<std::pair<float, float>> transfer_curve(const CurveSettings& settings, size_t n);

    CurveSettings settings() const { return CurveSettings::from_values(values); }

    uint32_t seen = 0;
    std::array<float, kWatched> values{};
    std::array<uint32_t, kWatched> watched{};
    float input_alpha = 0.3f;
    float output_width = 1.5f;
    float margin = 5.0f;
    Rgb background{169, 184, 114};
    Rgb centre_colour{142, 156, 92};
    Rgb input_colour{60, 71, 44};
    Rgb output_colour{27, 34, 20};
};
