#include "core/widget.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/fault.h"
#include "core/telemetry.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/stroke.h"

namespace {

constexpr float kRadPerDeg = 0.017453292f;

uint32_t round_u32(float v) {
    const float r = std::round(v);
    if (!(r > 0)) return 0;  // NaN too
    if (r >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(r);
}

void fill(canvas::PixmapMut canvas, const std::optional<canvas::Path>& path, canvas::Color colour,
          const canvas::Transform& ts) {
    if (!path) return;
    canvas::fill_path(canvas, *path, canvas::Paint::from_color(colour), canvas::FillRule::NonZero, ts);
}

void stroke(canvas::PixmapMut canvas, const std::optional<canvas::Path>& path, canvas::Color colour, float width,
            canvas::LineCap cap, const canvas::Transform& ts) {
    if (!path) return;
    canvas::Stroke s;
    s.width = width;
    s.miter_limit = 4;
    s.line_cap = cap;
    s.line_join = canvas::LineJoin::Miter;
    canvas::stroke_path(canvas, *path, canvas::Paint::from_color(colour), s, ts);
}

std::optional<canvas::Path> line(float x0, float y0, float x1, float y1) {
    canvas::PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    return b.finish();
}

bool hot(const ControlState& s) { return s.hovered || s.pressed; }

// --- image painters' common steps ---

// Prepares every frame once per device scale; returns the scale.
float prepare(RasterCache& cache, const canvas::Transform& ts) {
    const float r = widget::device_scale(ts);
    if (!cache.last_scale || *cache.last_scale != r) {
        cache.last_scale = r;
        for (ImageRaster& image : cache.images) ImageAsset::prepare(image, r);
    }
    return r;
}

ImageRaster& frame_raster(RasterCache& cache, uint64_t k) {
    if (k >= cache.images.size())
        fault(fmt::format("skin \"{}\" has no frame {} ({} frames)", cache.skin ? cache.skin->name : "",
                          k, cache.images.size()));
    return cache.images[size_t(k)];
}

// Where a frame may land: the control's device rectangle on the canvas (floor of the near,
// ceil of the far edges, as damage is counted). A frame's raster is round(size x scale)
// pixels, which can reach half a pixel past the control: the part outside would never be
// redrawn when the control alone is damaged. A turned transform is not clipped.
struct FrameClip {
    bool empty = false;
    std::optional<canvas::IntRect> rect;
};

FrameClip device_clip(const Rect& rc, const canvas::Transform& ts) {
    if (ts.kx != 0 || ts.ky != 0 || !(ts.sx > 0) || !(ts.sy > 0)) return {};
    const auto edge = [](float v, int32_t shift) {
        if (!(std::fabs(v) < 1e9f)) return std::optional<int64_t>();
        return std::optional<int64_t>(int64_t(v) + shift);
    };
    const auto l = edge(std::floor(rc.x * ts.sx + ts.tx), ts.ox), t = edge(std::floor(rc.y * ts.sy + ts.ty), ts.oy);
    const auto r = edge(std::ceil((rc.x + rc.w) * ts.sx + ts.tx), ts.ox);
    const auto b = edge(std::ceil((rc.y + rc.h) * ts.sy + ts.ty), ts.oy);
    if (!l || !t || !r || !b) return {};
    const auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const auto rect = canvas::IntRect::from_ltrb(fit(*l), fit(*t), fit(*r), fit(*b));
    return {!rect, rect};
}

// One raster pixel per device pixel: the frame under ts (which places it), clipped to the
// control's device rectangle.
void draw_frame(canvas::PixmapMut canvas, RasterCache& cache, uint64_t k, float r, const canvas::Transform& ts,
                const FrameClip& clip) {
    const RasterEntry& e = ImageAsset::pixmap(frame_raster(cache, k), r);
    if (clip.empty || e.content.is_empty()) return;
    // Only the frame's content, grown past the reach of the bilinear filter: beyond that
    // every sample is transparent, so the pixels are those of the whole frame.
    const auto part = canvas::IntRect::from_xywh(e.content.x - 2, e.content.y - 2, uint32_t(e.content.w) + 4,
                                                 uint32_t(e.content.h) + 4);
    canvas::draw_pixmap(canvas, e.raster.as_ref(),
                        {1.0f, canvas::BlendMode::SourceOver, canvas::FilterQuality::Bilinear},
                        ts.pre_scale(1 / r, 1 / r), clip.rect, part);
}

}  // namespace

namespace widget {

float clamp_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

float device_scale(const canvas::Transform& ts) { return std::sqrt(ts.sx * ts.sx + ts.ky * ts.ky); }

KnobFrames knob_frames(float value, float sweep, float period, uint32_t n) {
    const float v = clamp_unit(value);
    const float a = (v - 0.5f) * sweep;
    if (period > 0) {
        uint32_t body = 1;  // out of range for a one-frame skin
        if (n >= 2) {
            float m = std::fmod(a, period);
            if (m < 0) m += period;
            const uint32_t k = round_u32(m / period * float(n - 1));
            body = k % (n - 1) + 1;
        }
        return {body, true, 0, a};
    }
    if (n >= 3) return {std::min(round_u32(float(n - 1) * v), n - 1), false, 0, 0};
    return {0, true, 1, a};
}

uint32_t switch_frame(float value, uint32_t n) {
    if (n <= 2) return value >= 0.5f ? 1 : 0;
    return round_u32(float(n - 1) * clamp_unit(value));
}

uint32_t tab_frame(bool selected, float value, uint32_t n) {
    const uint32_t sel = selected ? 1 : 0;
    if (n < 4) return sel;
    return 2 * sel + (value >= 0.5f ? 1 : 0);
}

std::unique_ptr<Widget> skin_widget(const ControlDef& def, std::vector<Shared<RasterCache>>& caches) {
    if (!def.skin) return default_widget(def.kind);
    switch (def.kind.tag) {
        case ControlKind::Knob:
            return std::make_unique<KnobImagePainter>(RasterCache::for_skin(caches, *def.skin), def.skin->sweep,
                                                      def.skin->period);
        case ControlKind::Fader:
            return std::make_unique<FaderImagePainter>(RasterCache::for_skin(caches, *def.skin), false);
        case ControlKind::Selector:
            return std::make_unique<FaderImagePainter>(RasterCache::for_skin(caches, *def.skin), true);
        case ControlKind::Toggle:
        case ControlKind::Button:
        case ControlKind::Radio:
            return std::make_unique<SwitchImagePainter>(RasterCache::for_skin(caches, *def.skin));
        case ControlKind::Tab:
            return std::make_unique<TabImagePainter>(RasterCache::for_skin(caches, *def.skin));
        default:
            return default_widget(def.kind);
    }
}

std::unique_ptr<Widget> default_widget(ControlKind kind) {
    switch (kind.tag) {
        case ControlKind::Knob: return std::make_unique<KnobPainter>();
        case ControlKind::Fader: return std::make_unique<FaderPainter>();
        case ControlKind::Selector: return std::make_unique<StepFaderPainter>();
        case ControlKind::Toggle: return std::make_unique<LeverPainter>();
        case ControlKind::Button:
        case ControlKind::Radio: return std::make_unique<ButtonPainter>();
        case ControlKind::Dropdown:
        case ControlKind::Preset: return std::make_unique<DropdownBoxPainter>();
        case ControlKind::Action: return std::make_unique<ActionPainter>();
        case ControlKind::Tab: return std::make_unique<TabPainter>();
        case ControlKind::Scope:
            return std::make_unique<HistoryGraph>(ScopeStyle{}, Shared<std::vector<float>>::make());
        case ControlKind::Meter:
            return std::make_unique<LedMeter>(Shared<MeterReading>::make(), MeterStyle{});
        case ControlKind::Canvas: return std::make_unique<EmptyPainter>();
    }
    return std::make_unique<EmptyPainter>();
}

namespace {
float thumb_height(float w, float h) { return std::fmin(0.6f * w, 0.25f * h); }
}  // namespace

void fader_track(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts, float value,
                 canvas::Color track, canvas::Color fill_colour) {
    const float x = rc.x, y = rc.y, w = rc.w, h = rc.h;
    const float tw = std::fmax(0.18f * w, 1.0f);
    const float th = thumb_height(w, h);
    raster::fill_rounded(canvas, track, {x + w / 2 - tw / 2, y + th / 2, tw, h - th}, ts);
    const float c = y + th / 2 + (1 - clamp_unit(value)) * std::fmax(h - th, 1.0f);
    if (y + h - th / 2 > c) raster::fill_rounded(canvas, fill_colour, {x + w / 2 - tw / 2, c, tw, y + h - th / 2 - c}, ts);
}

void selector_track(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts, uint16_t steps,
                    canvas::Color track, canvas::Color ticks) {
    const float x = rc.x, y = rc.y, w = rc.w, h = rc.h;
    const float tw = std::fmax(0.18f * w, 1.0f);
    const float th = thumb_height(w, h);
    const float m = std::fmax(h - th, 1.0f);
    raster::fill_rounded(canvas, track, {x + w / 2 - tw / 2, y + th / 2, tw, m}, ts);
    const uint32_t n = steps >= 3 ? steps : 2;
    const float k = std::fmax(0.012f * h, 1.0f);
    const float q = w / 2 - tw;
    for (uint32_t i = 0; i < n; ++i) {
        const float ty = y + th / 2 + (1 - std::fmin(float(i) / float(n - 1), 1.0f)) * m - k / 2;
        raster::fill_rounded(canvas, ticks, {x, ty, q, k}, ts);
        raster::fill_rounded(canvas, ticks, {x + w / 2 + tw, ty, q, k}, ts);
    }
}

void fader_thumb(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts, const ControlState& s,
                 canvas::Color thumb, canvas::Color hot_thumb, canvas::Color pressed_grip, canvas::Color grip) {
    const float x = rc.x, y = rc.y, w = rc.w, h = rc.h;
    const float th = thumb_height(w, h);
    const float t = y + std::fmax(h - th, 1.0f) * (1 - clamp_unit(s.value));
    raster::fill_rounded(canvas, hot(s) ? hot_thumb : thumb, {x, t, w, th}, ts);
    const float gh = std::fmax(0.12f * th, 1.0f);
    raster::fill_rounded(canvas, s.pressed ? pressed_grip : grip, {x + 0.15f * w, t + th / 2 - gh / 2, 0.7f * w, gh}, ts);
}

}  // namespace widget

// --- image painters ---

KnobImagePainter::KnobImagePainter(Shared<RasterCache> cache, float sweep, float period)
    : cache_(std::move(cache)), sweep_(sweep), period_(period) {}

void KnobImagePainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                            const ControlState& state) {
    auto cache = cache_.borrow_mut();
    const float r = prepare(*cache, ts);
    const auto f = widget::knob_frames(state.value, sweep_, period_, uint32_t(cache->images.size()));
    const auto clip = device_clip(rc, ts);
    draw_frame(canvas, *cache, f.body, r, ts.pre_translate(rc.x, rc.y), clip);
    if (f.rotated_cap)
        draw_frame(canvas, *cache, f.cap, r,
                   ts.pre_rotate_at(f.angle, rc.x + rc.w / 2, rc.y + rc.h / 2).pre_translate(rc.x, rc.y), clip);
}

FaderImagePainter::FaderImagePainter(Shared<RasterCache> cache, bool selector)
    : cache_(std::move(cache)), selector_(selector), frames_(cache_.borrow()->images.size()) {}

bool FaderImagePainter::draws_inactive_itself() const { return !selector_ && frames_ == 4; }

void FaderImagePainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                             const ControlState& state) {
    auto cache = cache_.borrow_mut();
    const float r = prepare(*cache, ts);
    const size_t n = cache->images.size();
    const float x = rc.x, y = rc.y, w = rc.w, h = rc.h;
    const float v = widget::clamp_unit(state.value);
    const float th = std::fmin(0.6f * w, 0.25f * h);
    const float t = y + std::fmax(h - th, 1.0f) * (1 - v);
    const auto clip = device_clip(rc, ts);

    if (n == 1) {
        if (selector_)
            widget::selector_track(canvas, rc, ts, state.steps, kFallback[0], kFallback[5]);
        else
            widget::fader_track(canvas, rc, ts, state.value, kFallback[0], kFallback[1]);
    } else if (n >= 2) {
        draw_frame(canvas, *cache, 0, r, ts.pre_translate(x, y), clip);
        if (n > 2 && !(n == 4 && state.inactive)) {
            const float top = t + th / 2;
            if (const auto fill_rect = canvas::Rect::from_xywh(x, top, w, y + h - top)) {
                const RasterEntry& e = ImageAsset::pixmap(frame_raster(*cache, 1), r);
                canvas::Pattern pattern{e.raster.as_ref(), canvas::FilterQuality::Bilinear, 1.0f,
                                        canvas::Transform::from_translate(x, y).pre_scale(1 / r, 1 / r)};
                if (!clip.empty)
                    canvas::fill_rect(canvas, *fill_rect, canvas::Paint::from_pattern(pattern), ts, clip.rect);
            }
        }
    }
    // n = 0 asks for frame -1: out of range like any other missing frame.
    const uint64_t thumb = (n == 4 && !state.inactive) ? 2 : uint64_t(n) - 1;
    draw_frame(canvas, *cache, thumb, r, ts.pre_translate(x, t), clip);
}

SwitchImagePainter::SwitchImagePainter(Shared<RasterCache> cache) : cache_(std::move(cache)) {}

void SwitchImagePainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                              const ControlState& state) {
    auto cache = cache_.borrow_mut();
    const float r = prepare(*cache, ts);
    const uint32_t k = widget::switch_frame(state.value, uint32_t(cache->images.size()));
    draw_frame(canvas, *cache, k, r, ts.pre_translate(rc.x, rc.y), device_clip(rc, ts));
}

TabImagePainter::TabImagePainter(Shared<RasterCache> cache) : cache_(std::move(cache)) {}

void TabImagePainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                           const ControlState& state) {
    auto cache = cache_.borrow_mut();
    const float r = prepare(*cache, ts);
    const uint32_t k = widget::tab_frame(state.selected, state.value, uint32_t(cache->images.size()));
    draw_frame(canvas, *cache, k, r, ts.pre_translate(rc.x, rc.y), device_clip(rc, ts));
}

// --- vector painters ---

void KnobPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                       const ControlState& state) {
    const float g = std::fmin(rc.w, rc.h) / 2;
    const float cx = rc.x + rc.w / 2, cy = rc.y + rc.h / 2;
    const float s = widget::device_scale(ts);
    const float arc_width = 0.12f * g;
    stroke(canvas, raster::arc_path(cx, cy, 0.88f * g, -135, 135, s), colours[0], arc_width, canvas::LineCap::Round, ts);
    const float av = widget::clamp_unit(state.value) * 270 - 135;
    const float ao = widget::clamp_unit(state.origin) * 270 - 135;
    const float start = std::fmin(av, ao), end = std::fmax(av, ao);
    if (end - start > 0.01f)
        stroke(canvas, raster::arc_path(cx, cy, 0.88f * g, start, end, s), colours[1], arc_width,
               canvas::LineCap::Round, ts);
    fill(canvas, canvas::PathBuilder::from_circle(cx, cy, 0.66f * g), hot(state) ? colours[3] : colours[2], ts);
    const float sa = std::sin(av * kRadPerDeg), ca = std::cos(av * kRadPerDeg);
    stroke(canvas, line(cx + 0.18f * g * sa, cy - 0.18f * g * ca, cx + 0.56f * g * sa, cy - 0.56f * g * ca),
           state.pressed ? colours[1] : colours[4], 0.09f * g, canvas::LineCap::Round, ts);
}

void FaderPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                        const ControlState& state) {
    widget::fader_track(canvas, rc, ts, state.value, colours[0], colours[1]);
    widget::fader_thumb(canvas, rc, ts, state, colours[2], colours[3], colours[1], colours[4]);
}

void StepFaderPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                            const ControlState& state) {
    widget::selector_track(canvas, rc, ts, state.steps, colours[0], colours[5]);
    widget::fader_thumb(canvas, rc, ts, state, colours[2], colours[3], colours[1], colours[4]);
}

void LeverPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                        const ControlState& state) {
    const float cx = rc.x + rc.w / 2, cy = rc.y + rc.h / 2;
    const float r = std::fmin(rc.w, rc.h) / 2;
    fill(canvas, canvas::PathBuilder::from_circle(cx, cy, 0.45f * r), colours[0], ts);
    const canvas::Color lever = state.pressed ? colours[2] : colours[1];
    if (state.steps == 3 && std::fabs(state.value - 0.5f) < 0.25f) {
        fill(canvas, canvas::PathBuilder::from_circle(cx, cy, 0.22f * r * 0.8f), lever, ts);
        return;
    }
    const float tip = state.value >= 0.5f ? cy - 0.85f * r : cy + 0.85f * r;
    stroke(canvas, line(cx, cy, cx, tip), lever, 0.22f * r, canvas::LineCap::Round, ts);
}

void ButtonPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                         const ControlState& state) {
    const float e = 0.12f * std::fmin(rc.w, rc.h);
    const Rect inner{rc.x + e, rc.y + e, rc.w - 2 * e, rc.h - 2 * e};
    const float radius = 0.2f * std::fmin(inner.w, inner.h);
    const canvas::Color c = state.value >= 0.5f ? colours[2] : hot(state) ? colours[1] : colours[0];
    fill(canvas, raster::rounded_rect_path(inner, radius), c, ts);
}

void DropdownBoxPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                              const ControlState& state) {
    const float a = ts.sx;  // one device pixel is 1/a logical pixels
    const auto box = raster::rounded_rect_path({rc.x + 0.5f / a, rc.y + 0.5f / a, rc.w - 1 / a, rc.h - 1 / a}, 3);
    fill(canvas, box, hot(state) ? colours[1] : colours[0], ts);
    stroke(canvas, box, colours[2], 1 / a, canvas::LineCap::Butt, ts);

    const float z = std::fmin(rc.h, 16.0f);
    const float cx = rc.x + rc.w - z / 2;
    const float d = std::fmax(0.18f * z, 2.0f);
    const float cy = rc.y + rc.h / 2;
    canvas::PathBuilder b;
    b.move_to(cx - d, cy - d / 2);
    b.line_to(cx, cy + d / 2);
    b.line_to(cx + d, cy - d / 2);
    stroke(canvas, b.finish(), colours[3], 1.4f, canvas::LineCap::Round, ts);
}

void ActionPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                         const ControlState& state) {
    if (!state.pressed && !state.hovered) return;
    fill(canvas, raster::rounded_rect_path(rc, 0.2f * std::fmin(rc.w, rc.h)), state.pressed ? colours[1] : colours[0],
         ts);
}

void TabPainter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts,
                      const ControlState& state) {
    const auto box = raster::rounded_rect_path(rc, 0.2f * rc.h);
    fill(canvas, box, state.selected ? colours[1] : colours[0], ts);
    stroke(canvas, box, colours[2], 1, canvas::LineCap::Butt, ts);
    const float b = 0.3f * rc.h;
    fill(canvas, raster::rounded_rect_path({rc.x + rc.w - 1.8f * b, rc.y + rc.h / 2 - b / 2, b, b}, b / 2),
         state.value >= 0.5f ? colours[4] : colours[3], ts);
}
