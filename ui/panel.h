// Panel: anything the editor shows above its controls and that takes input (a list
// popup, a text field, a dialog, the preset browser). The editor keeps open panels in
// shared cells on its overlay stack, routes input to the top one, ticks it, asks every
// open panel for refresh() while collecting damage, and applies the OverlayResponse.
#pragma once

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "base/cell.h"
#include "core/compositor.h"
#include "core/input.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"

class EditorState;
class Panel;

// What a panel answers to an event or a tick. A Push or Replace carries the new
// panel in its own cell; the response owns it until the editor takes it.
struct OverlayResponse {
    struct None {};
    struct Redraw {};
    struct Damage {
        std::vector<Rect> rects;
    };
    struct Close {};
    struct Push {
        Shared<Panel> panel;
    };
    struct Replace {
        Shared<Panel> panel;
    };

    std::variant<None, Redraw, Damage, Close, Push, Replace> kind;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
    // Close, Push or Replace: the answer changes the overlay stack.
    bool takes_over() const { return as<Close>() || as<Push>() || as<Replace>(); }

    // Damage of the rectangles; None when there are none.
    static OverlayResponse damage(std::vector<Rect> rects);

    // One answer for an event that a panel forwarded to two of its parts: a Close, Push
    // or Replace of the first wins (the second is dropped), then anything over None, then
    // a Close, Push or Replace of the second; two Damage lists join in order; any other
    // pair is a Redraw.
    static OverlayResponse merge(OverlayResponse first, OverlayResponse second);
};

// What a panel wants damaged when the editor collects damage.
struct PanelRefresh {
    struct Nothing {};
    struct Rects {
        std::vector<Rect> rects;
    };
    struct Whole {};

    std::variant<Nothing, Rects, Whole> kind;
};

class Panel {
public:
    virtual ~Panel() = default;

    // [main-thread] all below.
    // Where the panel lies; also the area that counts as inside for presses and wheels.
    virtual Rect bounds() const = 0;
    // Reads its colours from Theme::current(), which the render pass has set.
    virtual void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) const = 0;
    virtual CursorKind cursor_at(float x, float y) const = 0;
    virtual OverlayResponse on_event(const InputEvent& event, EditorState& state) = 0;
    // A region painted completely, so nothing beneath needs redrawing.
    virtual std::optional<Rect> opaque_rect() const { return std::nullopt; }
    virtual bool wants_keys() const { return false; }
    // On the top panel at every editor tick.
    virtual OverlayResponse tick(EditorState&) { return {}; }
    virtual PanelRefresh refresh(EditorState&) { return {}; }
};

// Builds a panel for a control's widget action (none: an empty cell).
using ActionBuilder = std::function<Shared<Panel>(EditorState&)>;

namespace panel {

// The opaque rectangle of a boxed panel (list, dialogs, browser): the rect inset by 3 on
// every side, when it is wider and taller than 6; none otherwise (a NaN size too).
std::optional<Rect> inset_opaque_rect(const Rect& rect);

}  // namespace panel

// One open panel as a layer of the Compositor. It shares the panel's cell with the
// editor's overlay stack and borrows it for each call; a cell borrowed for writing at
// that moment is a Fault. opaque is false under a translucent theme background, and then
// the layer hides nothing beneath it.
class PanelOverlay final : public Overlay {
public:
    PanelOverlay(Shared<Panel> panel, bool opaque) : panel_(std::move(panel)), opaque_(opaque) {}

    Rect bounds() const override;
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) override;
    std::optional<Rect> opaque_rect() const override;

    const Shared<Panel>& panel() const { return panel_; }
    bool opaque() const { return opaque_; }

private:
    Shared<Panel> panel_;
    bool opaque_;
};
