// The control painters. widget::skin_widget gives a skinned control its image painter
// (knob, fader or selector, switch, tab), drawing the skin's frames from the RasterCache
// that all painters of one Skin share; everything else gets widget::default_widget, a
// vector painter with a fixed colour set.
//
//   std::vector<Shared<RasterCache>> caches;                     // one list per editor
//   for (const ControlDef& c : layout.controls) widgets.push_back(widget::skin_widget(c, caches));
//   Compositor compositor(layout, std::move(widgets));
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/cell.h"
#include "core/compositor.h"
#include "core/layout.h"
#include "core/raster.h"
#include "platform/canvas/paint.h"

namespace widget {

// [main-thread] The image painter of a skinned control's kind, else its vector painter.
std::unique_ptr<Widget> skin_widget(const ControlDef& def, std::vector<Shared<RasterCache>>& caches);
// [main-thread] The vector painter of the kind (a canvas draws nothing).
std::unique_ptr<Widget> default_widget(ControlKind kind);

// Frame choices of the image painters, for a skin of n frames.
struct KnobFrames {
    uint32_t body;       // drawn unrotated (period > 0), or the only frame (film strip)
    bool rotated_cap;    // frame `cap` turned by `angle` about the centre
    uint32_t cap;
    float angle;         // degrees, clockwise
};
KnobFrames knob_frames(float value, float sweep, float period, uint32_t n);
uint32_t switch_frame(float value, uint32_t n);
uint32_t tab_frame(bool selected, float value, uint32_t n);

// Normalized values clamped to 0..1; NaN reads as 0.
float clamp_unit(float v);
// The device scale of a transform: the length of its x axis.
float device_scale(const canvas::Transform& ts);

}  // namespace widget

// --- image painters (a Skin's frames drawn pixel for pixel) ---

class KnobImagePainter final : public Widget {
public:
    KnobImagePainter(Shared<RasterCache> cache, float sweep, float period);
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;

private:
    Shared<RasterCache> cache_;
    float sweep_, period_;
};

class FaderImagePainter final : public Widget {
public:
    // Colours when the skin has one frame: track, fill, thumb, hot thumb, grip, ticks.
    static constexpr std::array<canvas::Color, 6> kFallback = {
        canvas::Color::from_rgba8(70, 70, 74),    canvas::Color::from_rgba8(255, 154, 46),
        canvas::Color::from_rgba8(58, 58, 64),    canvas::Color::from_rgba8(74, 74, 82),
        canvas::Color::from_rgba8(236, 236, 236), canvas::Color::from_rgba8(150, 150, 158)};

    FaderImagePainter(Shared<RasterCache> cache, bool selector);
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
    // A four-frame fader skin has an inactive thumb of its own.
    bool draws_inactive_itself() const override;

private:
    Shared<RasterCache> cache_;
    bool selector_;
    size_t frames_;
};

class SwitchImagePainter final : public Widget {
public:
    explicit SwitchImagePainter(Shared<RasterCache> cache);
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;

private:
    Shared<RasterCache> cache_;
};

class TabImagePainter final : public Widget {
public:
    explicit TabImagePainter(Shared<RasterCache> cache);
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;

private:
    Shared<RasterCache> cache_;
};

// --- vector painters; colours as the tables give them, in index order ---

class KnobPainter final : public Widget {
public:
    // track, value arc and pressed pointer, body, hot body, pointer
    std::array<canvas::Color, 5> colours = {
        canvas::Color::from_rgba8(70, 70, 74), canvas::Color::from_rgba8(255, 154, 46),
        canvas::Color::from_rgba8(38, 38, 42), canvas::Color::from_rgba8(52, 52, 58),
        canvas::Color::from_rgba8(236, 236, 236)};
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class FaderPainter final : public Widget {
public:
    // track, fill and pressed grip, thumb, hot thumb, grip
    std::array<canvas::Color, 5> colours = {
        canvas::Color::from_rgba8(70, 70, 74), canvas::Color::from_rgba8(255, 154, 46),
        canvas::Color::from_rgba8(58, 58, 64), canvas::Color::from_rgba8(74, 74, 82),
        canvas::Color::from_rgba8(236, 236, 236)};
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class StepFaderPainter final : public Widget {
public:
    // as the fader, then tick marks
    std::array<canvas::Color, 6> colours = FaderImagePainter::kFallback;
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class LeverPainter final : public Widget {
public:
    // plate, lever, pressed lever
    std::array<canvas::Color, 3> colours = {canvas::Color::from_rgba8(70, 70, 74),
                                            canvas::Color::from_rgba8(236, 236, 236),
                                            canvas::Color::from_rgba8(255, 154, 46)};
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class ButtonPainter final : public Widget {
public:
    // off, off and hot, on
    std::array<canvas::Color, 3> colours = {canvas::Color::from_rgba8(70, 70, 76),
                                            canvas::Color::from_rgba8(88, 88, 96),
                                            canvas::Color::from_rgba8(255, 154, 46)};
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class DropdownBoxPainter final : public Widget {
public:
    // fill, hot fill, border, chevron
    std::array<canvas::Color, 4> colours = {
        canvas::Color::from_rgba8(24, 24, 27), canvas::Color::from_rgba8(36, 36, 40),
        canvas::Color::from_rgba8(220, 220, 220, 90), canvas::Color::from_rgba8(237, 237, 237)};
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class ActionPainter final : public Widget {
public:
    // hovered, pressed
    std::array<canvas::Color, 2> colours = {canvas::Color::from_rgba8(255, 255, 255, 22),
                                            canvas::Color::from_rgba8(255, 255, 255, 48)};
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class TabPainter final : public Widget {
public:
    // fill, selected fill, border, dot off, dot on
    std::array<canvas::Color, 5> colours = {
        canvas::Color::from_rgba8(24, 24, 27), canvas::Color::from_rgba8(58, 58, 64),
        canvas::Color::from_rgba8(220, 220, 220, 90), canvas::Color::from_rgba8(70, 70, 76),
        canvas::Color::from_rgba8(255, 154, 46)};
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;
};

class EmptyPainter final : public Widget {
public:
    void draw(canvas::PixmapMut, const Rect&, const canvas::Transform&, const ControlState&) override {}
};

namespace widget {

// The fader's track and fill, and the selector's track and tick marks, shared with the
// one-frame image skins; then the thumb and grip of the vector painters.
void fader_track(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts, float value,
                 canvas::Color track, canvas::Color fill);
void selector_track(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
                    uint16_t steps, canvas::Color track, canvas::Color ticks);
void fader_thumb(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
                 const ControlState& state, canvas::Color thumb, canvas::Color hot_thumb,
                 canvas::Color pressed_grip, canvas::Color grip);

}  // namespace widget
