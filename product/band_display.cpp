#include "product/band_display.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/quantiser.h"
#include "product/params.h"
#include "ui/editor.h"

CurveSettings CurveSettings::from_values(std::span<const float, 7> v) {
    CurveSettings s;
    s.gain_db = v[0];
    s.auto_gain = v[1] >= 0.5f;
    s.gamma = v[2];
    s.bit_depth = v[3];
    s.smoothing = v[4];
    s.symmetric = v[5] >= 0.5f;
    s.mix = v[6];
    return s;
}

BandDisplay::BandDisplay(uint32_t band) {
    for (uint32_t i = 0; i < kWatched; ++i) watched[i] = morvex::band_param(band, morvex::kSlotGain) + i;
}

bool BandDisplay::changed(const EditorState& state) {
    bool differs = seen == 0;
    for (size_t i = 0; i < kWatched; ++i) {
        const float v = state.model.value(watched[i]);
        if (std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(values[i])) differs = true;
        values[i] = v;
    }
    seen = 1;
    return differs;
}

void BandDisplay::draw(canvas::PixmapMut, const Rect&, const canvas::Transform&, const ControlState&) const {
    // The painting joins with the skin painters and the rasteriser's strokes.
}

std::vector<std::pair<float, float>> BandDisplay::transfer_curve(const CurveSettings& s, size_t n) {
    // Auto Gain normalises the level in the engine, so it is shown undriven at full
    // scale; otherwise a -3 dB sine driven by the band's Gain.
    const float amplitude = s.auto_gain ? 1.0f : 0.7079458f;
    const float drive = s.auto_gain ? 1.0f : std::pow(10.0f, s.gain_db / 20.0f);
    const CrusherSettings crusher = CrusherSettings::make(std::pow(10.0f, s.gamma), s.bit_depth, s.smoothing * 0.01f,
                                                          s.symmetric ? CrushMode::Symmetric : CrushMode::Asymmetric);
    const float m = std::clamp(s.mix * 0.01f, 0.0f, 1.0f);

    std::vector<std::pair<float, float>> out;
    out.reserve(n);
    const float nf = static_cast<float>(n);
    for (size_t i = 0; i < n; ++i) {
        const float sine = std::sin((static_cast<float>(i) + 0.5f) * 6.2831855f / nf);
        const float x = amplitude * sine;
        const float y = crusher.crush(x, drive);
        out.emplace_back(sine, (x * (1.0f - m) + y * m) / amplitude);
    }
    return out;
}
