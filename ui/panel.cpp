/*
 * Implements the OverlayResponse combinators, the opaque inset of boxed panels, and PanelOverlay,
 * which forwards bounds, drawing and the opaque region to the shared panel cell, borrowing it per
 * call.
 */
#include "ui/panel.h"

#include <iterator>
#include <utility>

OverlayResponse OverlayResponse::merge(OverlayResponse first, OverlayResponse second) {
    if (first.takes_over()) return first;
    if (first.as<None>()) return second;
    if (second.takes_over()) return second;
    if (second.as<None>()) return first;
    // Here neither answer is None or takes over, so each is Redraw or Damage; Damage plus Redraw
    // gives Redraw.
    auto* a = std::get_if<Damage>(&first.kind);
    auto* b = std::get_if<Damage>(&second.kind);
    if (a && b) {
        a->rects.insert(a->rects.end(), std::make_move_iterator(b->rects.begin()),
                        std::make_move_iterator(b->rects.end()));
        return first;
    }
    return {Redraw{}};
}

OverlayResponse OverlayResponse::damage(std::vector<Rect> rects) {
    // An empty list becomes None, so merge keeps the other answer.
    if (rects.empty()) return {};
    return {Damage{std::move(rects)}};
}

namespace panel {

std::optional<Rect> inset_opaque_rect(const Rect& r) {
    // The negated test also rejects NaN sizes; a 10 x 8 rect gives 4 x 2.
    if (!(r.w > 6 && r.h > 6)) return std::nullopt;
    return Rect{r.x + 3, r.y + 3, r.w - 6, r.h - 6};
}

}  // namespace panel

Rect PanelOverlay::bounds() const { return panel_.borrow()->bounds(); }

void PanelOverlay::draw(canvas::PixmapMut canvas, const canvas::Transform& transform) {
    panel_.borrow()->draw(canvas, transform);
}

std::optional<Rect> PanelOverlay::opaque_rect() const {
    // A translucent layer hides nothing, whatever the panel reports.
    if (!opaque_) return std::nullopt;
    return panel_.borrow()->opaque_rect();
}
