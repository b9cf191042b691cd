// List: the editor's scrolling single-column list (a dropdown's value popup, the save
// dialog's folders, the browser's folder, preset and menu lists). One label per 18 px
// row; the selected row in the accent, the hovered one in the hover fill; scrolls with
// the wheel, a draggable thumb, clicks on the track and keys; a click (press and release
// on one row) or Enter hands the row to the activate callback.
//
//   List list(rect, {"A", "B", "C"}, [](size_t row, EditorState& s) { ...; return close; });
//   list.selected = 1;   // owners set selected, row_styles, row_painter and scroll directly
//   editor.open_overlay(state, Shared<List>::make(std::move(list)));
//
// Geometry (logical pixels, rect x, y, w, h): rows start at ty = y + 3 inside a view of
// vh = h - 6; the list has a scroll bar when the rows overflow the view; the track is
// (x + w - 8, y + 5, 5, h - 10).
// [main-thread] everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"
#include "ui/panel.h"

using ListActivate = std::function<OverlayResponse(size_t row, EditorState& state)>;
// Draws a row's icon: (canvas, icon rect, row, packed RGBA colour, transform).
using RowPainter = std::function<void(canvas::PixmapMut canvas, const Rect& icon, size_t row, uint32_t colour,
                                      const canvas::Transform& transform)>;

class List final : public Panel {
public:
    static constexpr float kRowHeight = 18;

    // Nothing selected, hovered or pressed, no styles or painter, scroll 0.
    List(const Rect& rect, std::vector<std::string> items, ListActivate activate);

    // --- geometry ---
    size_t row_count() const { return items.size(); }
    float view_top() const { return rect.y + 3; }
    float view_height() const { return rect.h - 6; }
    // Content height less the view; the list has a scroll bar when it is above 0.
    float overflow() const;
    float max_scroll() const;
    bool has_scroll_bar() const { return overflow() > 0; }
    float track_length() const { return rect.h - 10; }
    float thumb_length() const;
    // At whole pixels, for the current scroll.
    float thumb_top() const;
    float thumb_bottom() const;
    float row_width() const;
    // The existing row under a point of the row area outside the scroll-bar zone.
    std::optional<size_t> row_at(float px, float py) const;
    // The visible parts of the old, then the new row (each when present and visible).
    std::vector<Rect> row_damage(std::optional<size_t> old_row, std::optional<size_t> new_row) const;
    // Scrolls so the selected row is inside the view.
    void scroll_to_selected();
    // Selects the row and scrolls so that it sits in the middle of the view, stopping at
    // both ends.
    void select_centred(size_t row);

    // --- Panel ---
    Rect bounds() const override { return rect; }
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) const override {
        draw(canvas, transform, std::nullopt);
    }
    // Labels too long for their row are cut with an ellipsis at its end; LabelEnd ends
    // one row's label earlier, at x (logical): room for a glyph its owner draws over
    // the row's end (the browser's menu dots).
    struct LabelEnd {
        size_t row = 0;
        float x = 0;
    };
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform, std::optional<LabelEnd> end) const;
    // A hand over a row, an arrow elsewhere (the scroll bar too).
    CursorKind cursor_at(float x, float y) const override;
    OverlayResponse on_event(const InputEvent& event, EditorState& state) override;
    std::optional<Rect> opaque_rect() const override;

    // Fields; owners set selected, row_styles, row_painter and scroll after building.
    std::optional<size_t> selected;
    std::optional<size_t> hovered;
    std::optional<size_t> pressed;
    std::vector<std::string> items;
    // 0: the text colour; anything else: the dim text colour. Missing rows count as 0.
    std::vector<uint8_t> row_styles;
    // Per row, how many bytes at the end of its label stay whole when it is cut, so that
    // what comes before is shortened first (a search match's place); missing rows keep none.
    std::vector<uint32_t> kept_ends;
    TextEngine text_engine;
    ListActivate activate;
    Rect rect;
    std::shared_ptr<const RowPainter> row_painter;  // none: no icons
    bool dragging = false;
    float drag_y = 0;
    float drag_scroll = 0;
    float scroll = 0;  // 0 ..= max_scroll()

    // Row's label as drawn in `width` at the scale: whole, or cut before its kept end.
    std::string fit_label(size_t row, float width, float scale) const;

private:
    OverlayResponse on_key(const InputEvent::Key& key, EditorState& state);
    uint8_t style_of(size_t row) const { return row < row_styles.size() ? row_styles[row] : 0; }
};
