#include "product/band_display.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/numeric.h"
#include "engine/quantiser.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/path.h"
#include "platform/canvas/stroke.h"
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

namespace {

canvas::Paint paint_of(BandDisplay::Rgb c, float alpha = 1.0f) {
    return canvas::Paint::from_color(canvas::Color::from_rgba(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha));
}

canvas::Stroke round_stroke(float width) {
    return canvas::Stroke{.width = width, .line_cap = canvas::LineCap::Round, .line_join = canvas::LineJoin::Round};
}

// The sample count for an inner width: at least 2 (also for NaN), saturated.
uint32_t sample_count(float inner_width) { return std::max<uint32_t>(2, numeric::to_u32(inner_width)); }

}  // namespace

void BandDisplay::draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
                       const ControlState&) const {
    if (const auto r = canvas::Rect::from_xywh(rect.x, rect.y, rect.w, rect.h)) {
        canvas::fill_rect(canvas, *r, paint_of(background), ts);
    }
    if (seen == 0) return;

    const float x0 = rect.x + margin;
    const float iw = rect.w - 2 * margin;
    const float hh = (rect.h - 2 * margin) * 0.5f;
    const float cy = rect.y + margin + hh;

    {
        canvas::PathBuilder b;
        b.move_to(x0, cy);
        b.line_to(x0 + iw, cy);
        if (const auto path = b.finish()) canvas::stroke_path(canvas, *path, paint_of(centre_colour), round_stroke(1.0f), ts);
    }

    const uint32_t n = sample_count(iw);
    const std::vector<std::pair<float, float>> pairs = transfer_curve(settings(), n);
    const float step_den = static_cast<float>(n - 1);
    auto trace = [&](bool output) {
        canvas::PathBuilder b;
        for (uint32_t i = 0; i < n; ++i) {
            const float v = output ? pairs[i].second : pairs[i].first;
            const float px = x0 + static_cast<float>(i) * iw / step_den;
            const float py = cy - std::clamp(v, -1.0f, 1.0f) * hh;
            if (i == 0) b.move_to(px, py);
            else b.line_to(px, py);
        }
        return b.finish();
    };
    const float in_alpha = std::round(std::clamp(input_alpha, 0.0f, 1.0f) * 255.0f) / 255.0f;
    if (const auto path = trace(false)) {
        canvas::stroke_path(canvas, *path, paint_of(input_colour, in_alpha), round_stroke(1.0f), ts);
    }
    if (const auto path = trace(true)) {
        canvas::stroke_path(canvas, *path, paint_of(output_colour), round_stroke(output_width), ts);
    }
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
