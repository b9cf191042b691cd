// LiveWidget: a control's painter that follows editor data (a band display, a meter,
// a preset box). Per window opening the editor calls each control's WidgetFactory,
// keeps the widget in a shared cell, and at every damage collection calls update()
// (the cell borrowed for writing), then draw() for damaged areas (borrowed for reading).
#pragma once

#include <functional>

#include "base/cell.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"

class EditorState;

class LiveWidget {
public:
    virtual ~LiveWidget() = default;

    // [main-thread] Brings the painter's data up to date; true when the control
    // must be redrawn.
    virtual bool update(const EditorState& state) = 0;
    // [main-thread] Paints the control's logical rect under the transform.
    virtual void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
                      const ControlState& state) const = 0;
};

// Makes a fresh widget, in its own cell, each time a window builds its editor.
using WidgetFactory = std::function<Shared<LiveWidget>(const EditorState&)>;
