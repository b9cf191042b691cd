#include "ui/presets/preset_box.h"

#include <algorithm>
#include <string>

#include "core/raster.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/path.h"
#include "platform/canvas/stroke.h"
#include "ui/editor.h"
#include "ui/paint.h"

namespace {

constexpr float kStarWidth = 8;

canvas::Paint solid(uint32_t rgba) { return canvas::Paint::from_color(paint::colour(rgba)); }

}  // namespace

void preset_arrow(canvas::PixmapMut canvas, float cx, float cy, float d, uint32_t colour,
                  const canvas::Transform& transform) {
    canvas::PathBuilder b;
    b.move_to(cx - 1.5f * d, cy - 3);
    b.line_to(cx + 1.5f * d, cy);
    b.line_to(cx - 1.5f * d, cy + 3);
    const auto path = b.finish();
    if (!path) return;
    const canvas::Stroke stroke{.width = 1.2f, .miter_limit = 4, .line_cap = canvas::LineCap::Round,
                                .line_join = canvas::LineJoin::Miter};
    canvas::stroke_path(canvas, *path, solid(colour), stroke, transform);
}

float PresetBox::text_room(const Rect& rect, bool star) {
    const float z = std::min(0.25f * rect.w, 16.0f);
    return rect.w - 2 * z - 2 - (star ? kStarWidth : 0);
}

bool PresetBox::shows_whole(const TextEngine& text, std::string_view status, const Rect& rect) {
    // Widths differ a little from scale to scale (hinting): a px to spare.
    return text.measure(status, TextStyle::ui_size, 1) <= text_room(rect, false) - 1;
}

bool PresetBox::update(const EditorState& state) {
    if (state.preset_modified == modified && state.preset_name == name && state.status == status) return false;
    modified = state.preset_modified;
    name = state.preset_name;
    status = state.status;
    return true;
}

void PresetBox::draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
                     const ControlState& state) const {
    const Theme& theme = Theme::current();
    if (const auto box = raster::rounded_rect_path(rect, 3)) {
        canvas::fill_path(canvas, *box, solid(theme.colour(Theme::Background)), canvas::FillRule::NonZero, transform);
        if (state.hovered) {
            canvas::fill_path(canvas, *box, solid(theme.colour(Theme::HoverFill)), canvas::FillRule::NonZero,
                              transform);
        }
        // One device pixel wide.
        const canvas::Stroke outline{.width = 1 / transform.sx, .miter_limit = 4, .line_cap = canvas::LineCap::Butt};
        canvas::stroke_path(canvas, *box, solid(theme.colour(Theme::Border)), outline, transform);
    }

    const float z = std::min(0.25f * rect.w, 16.0f);
    const float cy = rect.y + rect.h / 2;
    const uint32_t text_colour = theme.colour(Theme::Text);
    preset_arrow(canvas, rect.x + z / 2, cy, -1, text_colour, transform);
    preset_arrow(canvas, rect.x + rect.w - z / 2, cy, 1, text_colour, transform);

    const std::string_view text = status ? *status : name ? *name : std::string_view("Init");
    const LineMetrics metrics = text_.line_metrics(TextStyle::ui_size);
    const float baseline = cy + (metrics.ascent + metrics.descent) / 2;
    const TextStyle style = paint::text_style(text_, text_colour);

    const bool star = !status && modified;
    const float right = rect.x + rect.w - z, edge = star ? right - kStarWidth : right;
    const float x = rect.x + z + 2;  // text_room's width up to the edge
    const std::string shown = paint::fit_text(text_, text, edge - x, transform.sx);  // before the cache is borrowed

    auto cache = text_.cache().borrow_mut();
    if (star) {
        TextEngine::draw(*cache, canvas, "*", edge + 1, baseline, style, transform,
                         TextClip{edge, rect.y, right, rect.y + rect.h});
    }
    TextEngine::draw(*cache, canvas, shown, x, baseline, style, transform, TextClip{rect.x + z, rect.y, edge, rect.y + rect.h});
}
