/*
 * Paints the dropdown control, builds its value popup and applies a chosen row. Dropdown::draw has
 * a DropdownBoxPainter fill the box with Theme colours, the hover fill pre-mixed over the
 * background. It then maps the control's normalised value to a label index and draws that label,
 * clipped short of the chevron. value_popup sizes a List to the widest choice label and places it
 * below the control, or above when below is too cramped. Each row passes its index to on_choice,
 * which writes it as the parameter's plain value in one gesture and flushes it to the host.
 */
#include "ui/dropdown.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fault.h"
#include "core/widget.h"
#include "ui/editor.h"
#include "ui/paint.h"

namespace {

// Colour 5 composited over colour 0 in integers; colour 0's alpha.
canvas::Color hover_over_background(uint32_t c0, uint32_t c5) {
    // Rounded integer blend: (top*a + under*(255 - a) + 127) / 255. With alpha 18, top 255 and
    // under 24 that is 10405 / 255 = 40. Keeping colour 0's alpha leaves the hover fill as opaque
    // as the background.
    const uint32_t a5 = Theme::alpha(c5);
    const auto mix = [&](uint8_t top, uint8_t under) { return uint8_t((top * a5 + under * (255 - a5) + 127) / 255); };
    return canvas::Color::from_rgba8(mix(Theme::red(c5), Theme::red(c0)), mix(Theme::green(c5), Theme::green(c0)),
                                     mix(Theme::blue(c5), Theme::blue(c0)), Theme::alpha(c0));
}

}  // namespace

Dropdown::Dropdown(std::vector<std::string> l) : labels(std::move(l)), text_engine(TextEngine::current()) {}

void Dropdown::draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
                    const ControlState& state) {
    const Theme& theme = Theme::current();
    const uint32_t c0 = theme.colour(Theme::Background);
    DropdownBoxPainter box;
    box.colours = {paint::colour(c0), hover_over_background(c0, theme.colour(Theme::HoverFill)),
                   paint::colour(theme.colour(Theme::Border)), paint::colour(theme.colour(Theme::Text))};
    box.draw(canvas, rect, ts, state);

    // fmax returns its other argument for NaN, so NaN becomes 0 before the upper clamp.
    const float v = std::fmin(std::fmax(state.value, 0.0f), 1.0f);  // NaN reads as 0
    // Zero steps count as one, which makes the index always 0.
    const float steps = state.steps == 0 ? 1.0f : float(state.steps);
    // The nearest of `steps` evenly spaced positions: value 0.5 with 3 steps gives round(0.5 * 2)
    // = 1, the second label.
    const float i = std::round(v * (steps - 1));
    // Skips the text when the index is past the labels, including when there are no labels.
    if (!(i < float(labels.size()))) return;
    const LineMetrics lm = text_engine.line_metrics(TextStyle::ui_size);
    // The right edge keeps room for the chevron: min(h, 16), so a 22 px tall box gives up 16 px.
    const TextClip clip{rect.x, rect.y, rect.x + rect.w - std::fmin(rect.h, 16.0f), rect.y + rect.h};
    const float x = rect.x + 6;
    // The label is shortened to fit between its 6 px inset and the clip edge at the transform's
    // horizontal scale.
    text_engine.draw(canvas, paint::fit_text(text_engine, labels[size_t(i)], clip.right - x, ts.sx), x,
                     rect.y + rect.h * 0.5f + (lm.ascent + lm.descent) * 0.5f,
                     paint::text_style(text_engine, theme.colour(Theme::Text)), ts, clip);
}

namespace dropdown {

// A toggle uses its own labels only when it has exactly two; any other count falls back to "Off"
// and "On".
std::vector<std::string> choice_labels(const ParamSpec& spec) {
    switch (spec.kind) {
        case ParamKind::Choice:
            return {spec.labels.begin(), spec.labels.end()};
        case ParamKind::Toggle:
            if (spec.labels.size() == 2) return {std::string(spec.labels[0]), std::string(spec.labels[1])};
            return {"Off", "On"};
        case ParamKind::Continuous:
            break;
    }
    return {};
}

List value_popup(const EditorState& state, uint16_t control, uint32_t param, float scale) {
    const Layout& layout = *state.layout;
    // Faults before the control rect is read.
    if (control >= layout.controls.size()) fault("value popup for control " + std::to_string(control) + " of " +
                                                 std::to_string(layout.controls.size()));
    const Rect c = layout.controls[control].rect;
    const float area_w = layout.width, area_h = layout.height;
    std::vector<std::string> labels = choice_labels(state.model.spec(param));
    const size_t n = labels.size();

    TextEngine engine = TextEngine::current();
    float widest = 0;
    for (const std::string& l : labels) widest = std::fmax(widest, engine.measure(l, TextStyle::ui_size, scale));
    // Room for a 16 px left inset, the widest label and 10 px more; 26 px when there are no
    // labels. Widest 60 gives 86.
    const float lw = n == 0 ? 26 : 16 + widest + 10;
    // The width is at least the control's and at most the area's width less 4. With lw 86, a 50 px
    // control and a 400 px area, it stays 86.
    const float pw = std::fmin(std::fmax(lw, c.w), area_w - 4);

    const float row = List::kRowHeight;
    // At most 12 rows are shown; an empty list still gets a one-row height.
    const float cap = n == 0 ? 1 : float(std::min<size_t>(n, 12));
    float top = c.y + c.h + 2;
    const float below = area_h - 2 - top;
    // The rows that fit below, after 6 px of padding, clamped to between 1 and cap.
    const float rows_below = std::fmin(cap, std::fmax(1.0f, std::floor((below - 6) / row)));
    float ph = 0;
    // The popup goes below when the space there is no smaller than the space above, or when it
    // holds min(cap, 4) rows. Otherwise it goes above: 12 choices with room for 3 rows below and
    // more space above open upward.
    if (below >= c.y - 4 || rows_below >= std::fmin(cap, 4.0f)) {
        ph = rows_below * row + 6;
    } else {
        const float rows_above = std::fmin(cap, std::fmax(1.0f, std::floor((c.y - 10) / row)));
        ph = rows_above * row + 6;
        // The popup's bottom edge ends 2 px above the control.
        top = c.y - 2 - ph;
    }
    // Aligned with the control's left edge, moved left so its right edge stays 2 px inside the
    // area, but never left of x = 2.
    const float px = std::fmax(std::fmin(c.x, area_w - 2 - pw), 2.0f);

    List list({px, top, pw, ph}, std::move(labels),
              [param](size_t chosen, EditorState& s) { return on_choice(param, float(chosen), s); });
    list.text_engine = engine;
    const float current = std::round(state.model.value(param));
    const float r = current > 0 ? current : 0;  // negative and NaN count as 0
    // No row is selected when the current value is past the labels.
    if (r < float(n)) list.select_centred(size_t(r));
    return list;
}

OverlayResponse on_choice(uint32_t param, float value, EditorState& state) {
    EditContext edit = state.model.edit(EditSource::Editor);
    // The three edits form one gesture, so the host sees a single complete change.
    edit.begin_gesture(param);
    edit.set_value(param, value);
    edit.end_gesture(param);
    // The edits reach the host before the popup closes.
    state.flush_edits();
    return {OverlayResponse::Close{}};
}

}  // namespace dropdown
