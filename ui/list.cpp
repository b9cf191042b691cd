/*
 * Implements a scrolling single-column list panel whose rows are a fixed height and offset by a
 * float scroll value. Geometry helpers turn that value into a row under a point, a thumb position
 * and the damage for a row, and every event handler and draw reads them. on_event steers presses
 * to the thumb (starting a drag kept in dragging, drag_y and drag_scroll), to the track (paging)
 * or to a row (selecting and remembering pressed). A release on the row still pressed calls
 * activate. Hover moves damage only the two rows involved, while other changes ask for a redraw of
 * the panel.
 */
#include "ui/list.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/editor.h"
#include "ui/paint.h"

namespace {

// A cut label's ellipsis keeps this far from the row's end (the border or the scroll bar).
constexpr float kLabelEndGap = 6;

// std::fmax drops a NaN argument, so a NaN v comes out as 0; with max 40, -5 gives 0 and 55 gives
// 40.
float clamp_scroll(float v, float max) { return std::fmin(std::fmax(v, 0.0f), max); }

}  // namespace

List::List(const Rect& r, std::vector<std::string> i, ListActivate a)
    : items(std::move(i)), text_engine(TextEngine::current()), activate(std::move(a)), rect(r) {}

// Negative when the rows fit: 3 rows in a 100 px rect give 54 - 94 = -40, while 10 rows give 180 -
// 94 = 86.
float List::overflow() const { return float(items.size()) * kRowHeight - view_height(); }

float List::max_scroll() const { return std::fmax(overflow(), 0.0f); }

// The thumb takes the view's share of the content, at least 16 px and never more than the track: h
// 100 and 10 rows give 94 * 90 / 180 = 47, but 100 rows give 4.7, raised to 16.
float List::thumb_length() const {
    const float t = track_length();
    return std::fmin(t, std::fmax(view_height() * t / (float(items.size()) * kRowHeight), 16.0f));
}

float List::thumb_top() const {
    // The thumb travels over the track less its own length as scroll goes from 0 to overflow().
    // With y 0, thumb 47 and scroll 43 it sits at round(5 + 43 * 43 / 86) = 27. Callers here reach
    // it only with a scroll bar, so overflow() is above 0.
    return std::round(rect.y + 5 + (track_length() - thumb_length()) * scroll / overflow());
}

// Rounding the sum keeps the thumb a whole number of pixels high; 47 + 27 gives 74.
float List::thumb_bottom() const { return std::round(thumb_length() + thumb_top()); }

// Rows start 1 px inside the border; with a scroll bar the right 9 px (the bar's zone) are kept
// off the row.
float List::row_width() const { return has_scroll_bar() ? rect.w - 10 : rect.w - 2; }

std::optional<size_t> List::row_at(float px, float py) const {
    const float ty = view_top();
    // The inner rect and the view are half-open, so a point on a shared edge belongs to only one
    // row.
    if (!(rect.x + 1 <= px && px < rect.x + 1 + (rect.w - 2) && ty <= py && py < ty + view_height())) return {};
    // The bar's 9 px zone matches the track hit test in on_event, so a click there never selects a
    // row.
    if (has_scroll_bar() && px >= rect.x + rect.w - 9) return {};
    // With ty 3, py 40 and scroll 20, (40 - 3 + 20) / 18 = 3.17, which gives row 3.
    const float row = std::floor((py - ty + scroll) / kRowHeight);
    // The negated comparison also rejects NaN; points below the last row of a short list give no
    // row.
    if (!(row >= 0) || row >= float(items.size())) return {};
    return size_t(row);
}

std::vector<Rect> List::row_damage(std::optional<size_t> old_row, std::optional<size_t> new_row) const {
    std::vector<Rect> out;
    const float ty = view_top(), bottom = ty + view_height();
    for (const std::optional<size_t>& row : {old_row, new_row}) {
        if (!row) continue;
        const float top = ty + kRowHeight * float(*row) - scroll;
        // Each rect is clipped to the view: row 0 at scroll 10 gives only its lower 8 px; a row
        // wholly out of view gives no rect.
        const float y0 = std::fmax(top, ty), y1 = std::fmin(top + kRowHeight, bottom);
        if (y1 > y0) out.push_back({rect.x + 1, y0, rect.w - 2, y1 - y0});
    }
    return out;
}

// Moves as little as it can. A row above the view is brought to the view's top and a row below it
// to the bottom. With view 94, selected 10 (top 180) and scroll 0, 0 + 94 < 198, so scroll becomes
// 198 - 94 = 104, capped at max_scroll().
void List::scroll_to_selected() {
    if (!selected) return;
    const float top = kRowHeight * float(*selected);
    const float max = max_scroll();
    if (scroll > top) {
        scroll = std::fmin(max, top);
    } else if (scroll + view_height() < top + kRowHeight) {
        scroll = std::fmin(max, std::fmax(0.0f, top + kRowHeight - view_height()));
    }
}

void List::select_centred(size_t row) {
    selected = row;
    const float v = view_height();
    // With 20 rows, v 94 and row 10, scroll = min(360 - 94, 180 - 38) = 142; row 1 gives 18 - 38,
    // raised to 0.
    scroll = std::fmin(std::fmax(0.0f, float(items.size()) * kRowHeight - v),
                       std::fmax(0.0f, kRowHeight * float(row) - (v - kRowHeight) * 0.5f));
}

CursorKind List::cursor_at(float x, float y) const { return row_at(x, y) ? CursorKind::Hand : CursorKind::Arrow; }

std::optional<Rect> List::opaque_rect() const { return panel::inset_opaque_rect(rect); }

OverlayResponse List::on_event(const InputEvent& event, EditorState& state) {
    const float ty = view_top(), vh = view_height();
    if (const auto* e = event.as<InputEvent::ButtonDown>()) {
        // The thumb is tested before the track because it lies inside the track's zone.
        if (has_scroll_bar()) {
            const float x = rect.x, w = rect.w;
            const float top = thumb_top();
            // The thumb is hit only in the 5 px track column (w - 8 to w - 3) and between its
            // rounded ends.
            if (x + w - 8 <= e->x && e->x < x + w - 3 && top <= e->y && e->y < thumb_bottom()) {
                dragging = true;
                // The press point and scroll are kept so each move is measured from the drag's
                // start, and rounding does not add up over moves.
                drag_y = e->y;
                drag_scroll = scroll;
                return {OverlayResponse::Redraw{}};
            }
            // The rest of the 9 px zone, over the view's height, pages up above the thumb and down
            // below it.
            if (x + w - 9 <= e->x && e->x < x + w && ty <= e->y && e->y < ty + vh) {
                // A page is the view less one row, so one row stays in view across the jump: vh 94
                // gives 76.
                const float page = vh - kRowHeight;
                scroll = clamp_scroll(e->y < top ? scroll - page : scroll + page, max_scroll());
                return {OverlayResponse::Redraw{}};
            }
        }
        // A press outside the rows also clears pressed, so a later release can't activate; the
        // selection moves on the press itself.
        pressed = row_at(e->x, e->y);
        if (!pressed) return {};
        selected = pressed;
        return {OverlayResponse::Redraw{}};
    }
    if (const auto* e = event.as<InputEvent::ButtonUp>()) {
        if (dragging) {
            dragging = false;
            return {OverlayResponse::Redraw{}};
        }
        // pressed is cleared whatever happens, and activate runs only when the release lands on
        // the row that was pressed. Its response (for example a close) is returned as it is.
        const std::optional<size_t> was = std::exchange(pressed, std::nullopt);
        if (was && row_at(e->x, e->y) == was && activate) return activate(*was, state);
        return {};
    }
    if (const auto* e = event.as<InputEvent::Moved>()) {
        if (dragging) {
            // Checked before thumb_top(), which divides by overflow().
            if (!has_scroll_bar()) {
                // The owner shrank the items under the drag: nothing is left to scroll.
                dragging = false;
                scroll = 0;
                return {OverlayResponse::Redraw{}};
            }
            const float top = thumb_top();
            // Free travel is the track less the thumb's rounded height, at least 1. Track 90 and
            // thumb 47 give 43, so with max_scroll() 86 a move of 10 px scrolls 20.
            const float free = std::fmax(track_length() - (std::round(thumb_length() + top) - top), 1.0f);
            scroll = clamp_scroll(drag_scroll + (e->y - drag_y) * max_scroll() / free, max_scroll());
            return {OverlayResponse::Redraw{}};
        }
        const std::optional<size_t> now = row_at(e->x, e->y);
        // Only a change of hovered row matters, and then only the old and new rows are damaged
        // rather than the whole panel.
        if (now == hovered) return {};
        std::vector<Rect> damage = row_damage(hovered, now);
        hovered = now;
        return OverlayResponse::damage(std::move(damage));
    }
    if (event.as<InputEvent::CaptureLost>()) {
        // The release will not come to us: the thumb lets go and a later release is no click.
        pressed.reset();
        // std::exchange clears the drag and reports whether there was one; only an ended drag
        // needs a redraw.
        if (!std::exchange(dragging, false)) return {};
        return {OverlayResponse::Redraw{}};
    }
    if (const auto* e = event.as<InputEvent::Wheel>()) {
        const float before = scroll;
        // Each wheel step moves one row, and a positive dy scrolls up: dy 1 takes 18 off scroll. A
        // wheel already at a limit returns nothing.
        scroll = clamp_scroll(scroll - e->dy * kRowHeight, max_scroll());
        if (scroll == before) return {};
        return {OverlayResponse::Redraw{}};
    }
    if (const auto* e = event.as<InputEvent::Key>()) {
        // Key releases are ignored, and an empty list is kept out so that on_key's items.size() -
        // 1 never wraps.
        if (!e->is_down || items.empty()) return {};
        return on_key(*e, state);
    }
    return {};
}

OverlayResponse List::on_key(const InputEvent::Key& key, EditorState& state) {
    const size_t last = items.size() - 1;
    // Whole rows in the view, at least 1: 94 / 18 gives 5.
    const size_t page = size_t(std::fmax(std::floor(view_height() / kRowHeight), 1.0f));
    const std::optional<size_t> s = selected;
    size_t next = 0;
    switch (key.code) {
        case KeyCode::Enter:
            if (!s || !activate) return {};
            return activate(*s, state);
        case KeyCode::ArrowUp:
            // With nothing selected every movement key starts at row 0.
            next = s ? (*s > 0 ? *s - 1 : 0) : 0;
            break;
        case KeyCode::ArrowDown:
            next = s ? std::min(*s + 1, last) : 0;
            break;
        case KeyCode::PageUp:
            // The comparison keeps the unsigned subtraction from wrapping: s 3 with page 5 gives
            // 0.
            next = s ? (*s > page ? *s - page : 0) : 0;
            break;
        case KeyCode::PageDown:
            next = s ? std::min(*s + page, last) : 0;
            break;
        case KeyCode::Home:
            next = 0;
            break;
        case KeyCode::End:
            next = last;
            break;
        default:
            return {};
    }
    // Any movement key selects a row and scrolls it into view, even when the selection does not
    // change.
    selected = next;
    scroll_to_selected();
    return {OverlayResponse::Redraw{}};
}

std::string List::fit_label(size_t row, float width, float scale) const {
    const std::string_view item = items[row];
    // A row without an entry in kept_ends, a zero, or an end covering the whole label falls back
    // to cutting at the end.
    const size_t kept = row < kept_ends.size() ? kept_ends[row] : 0;
    if (kept == 0 || kept >= item.size()) return paint::fit_text(text_engine, item, width, scale);
    std::string label = paint::fit_middle(text_engine, {}, item.substr(0, item.size() - kept),
                                          item.substr(item.size() - kept), width, scale);
    // An end wider than the row by itself: cut at the end after all.
    if (text_engine.measure(label, TextStyle::ui_size, scale) > width + 1e-3f)
        return paint::fit_text(text_engine, item, width, scale);
    return label;
}

// Paints a rounded background, then the visible rows, then the scroll bar, then a border on top of
// everything.
void List::draw(canvas::PixmapMut canvas, const canvas::Transform& ts, std::optional<LabelEnd> end) const {
    const float s = ts.sx;
    const Theme& theme = Theme::current();
    // 0.5 / s is half a device pixel in logical units, so the fill sits inside the stroked border.
    paint::fill_round_rect(canvas, paint::inset(rect, 0.5f / s), theme.colour(Theme::Background), ts);

    const LineMetrics lm = text_engine.line_metrics(TextStyle::ui_size);
    const float ty = view_top(), bottom = ty + view_height();
    const float width = row_width();
    // With icons the label starts after the 18 px icon at x + 9 and a 6 px gap; otherwise it
    // starts at x + 9.
    const float label_x = rect.x + (row_painter ? 33 : 9);
    const TextClip clip{rect.x + 1, ty, rect.x + 1 + width, bottom};
    // Drawing starts at the first row the scroll reaches: scroll 40 gives row 2, whose top is 4 px
    // above the view.
    const float first = std::floor(scroll / kRowHeight);
    for (size_t i = first > 0 ? size_t(first) : 0; i < items.size(); ++i) {
        const float r = ty + kRowHeight * float(i) - scroll;
        // Stops at the first row starting at or below the view's bottom; the negation also stops
        // on NaN.
        if (!(r < bottom)) break;
        // The highlight is clipped to the view, as in row_damage.
        const float y0 = std::fmax(ty, r), y1 = std::fmin(bottom, r + kRowHeight);
        const Rect row{rect.x + 1, y0, width, y1 - y0};
        if (selected == i) {
            paint::fill_rect(canvas, row, theme.colour(Theme::Accent), ts);
        } else if (hovered == i) {
            paint::fill_rect(canvas, row, theme.colour(Theme::HoverFill), ts);
        }
        const uint32_t colour = theme.colour(style_of(i) == 0 ? Theme::Text : Theme::DimText);
        // The 12 px icon box (r + 3 to r + 15) is drawn only when it fits wholly in the view, so
        // rows cut by the view's edge get no icon.
        if (row_painter && r + 3 >= ty && r + 15 <= bottom) (*row_painter)(canvas, {rect.x + 9, r + 3, 18, 12}, i, colour, ts);
        // Only the LabelEnd row ends at the given x; the others end kLabelEndGap before the clip's
        // right edge.
        const float label_end = end && end->row == i ? end->x : clip.right - kLabelEndGap;
        const std::string label = fit_label(i, label_end - label_x, s);
        // The row's top plus half of the row height with the line metrics sets the text's vertical
        // place, so it sits in the row at any scroll.
        text_engine.draw(canvas, label, label_x, r + (kRowHeight + lm.ascent + lm.descent) * 0.5f,
                         paint::text_style(text_engine, colour), ts, clip);
    }

    if (has_scroll_bar()) {
        // The track fill spans the track; the thumb is painted over it between its rounded ends.
        paint::fill_rect(canvas, {rect.x + rect.w - 8, rect.y + 5, 5, track_length()}, theme.colour(Theme::FaintFill),
                         ts);
        const float top = thumb_top();
        paint::fill_rect(canvas, {rect.x + rect.w - 8, top, 5, thumb_bottom() - top},
                         theme.colour(Theme::FaintFillStrong), ts);
    }
    // The border, one device pixel wide (1 / s), is stroked last so rows and the bar never cover
    // it.
    paint::stroke_round_rect(canvas, rect, theme.colour(Theme::Border), 1 / s, ts);
}
