#include "ui/tooltip.h"

#include <cmath>
#include <utility>

#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/paint.h"

Tooltip Tooltip::layout(std::string text, const Rect& anchor, float area_w, float area_h, float scale,
                        const TextEngine& engine, size_t max_lines) {
    // A text wider than the area is cut with an ellipsis so that its box stays 2 px
    // inside; the rest would cost every frame and show nothing.
    const float room = area_w - 4 - 12;
    std::vector<std::string> lines{paint::fit_text(engine, text, room, scale)};
    if (max_lines > 1 && lines[0] != text) lines = paint::wrap_text(engine, text, room, scale, max_lines).lines;
    Tooltip tip({}, engine);
    float tw = 0;
    for (const std::string& l : lines) {
        tw = std::fmax(tw, engine.measure(l, TextStyle::ui_size, scale));
        tip.text += (tip.text.empty() ? "" : "\n") + l;
    }
    tip.lines = std::move(lines);
    const LineMetrics lm = engine.line_metrics(TextStyle::ui_size);
    const float extra = float(tip.lines.size() > 1 ? tip.lines.size() - 1 : 0) * dialog::kLinePitch;
    const float bw = tw + 12, bh = lm.ascent - lm.descent + 6 + extra;
    float y = anchor.y + anchor.h + 4;
    if (y + bh > area_h - 2) y = std::fmax(anchor.y - 4 - bh, 2.0f);
    // fmin and fmax drop a NaN operand: a NaN centre lands at the right edge, then inside.
    float x = anchor.x + anchor.w * 0.5f - bw * 0.5f;
    x = std::fmax(std::fmin(x, area_w - 2 - bw), 2.0f);
    tip.box = {x, y, bw, bh};
    tip.text_x = x + 6;
    tip.text_y = y + 3 + lm.ascent;
    return tip;
}

void Tooltip::draw(canvas::PixmapMut canvas, const canvas::Transform& ts) {
    const float s = ts.sx;
    const Theme& theme = Theme::current();
    paint::fill_round_rect(canvas, paint::inset(box, 0.5f / s), theme.colour(Theme::Background), ts);
    paint::stroke_round_rect(canvas, box, theme.colour(Theme::Border), 1 / s, ts);
    for (size_t i = 0; i < lines.size(); ++i) {
        text_engine.draw_unclipped(canvas, lines[i], text_x, text_y + float(i) * dialog::kLinePitch,
                                   paint::text_style(text_engine, theme.colour(Theme::Text)), ts);
    }
}
