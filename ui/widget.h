// LiveWidget: a control's painter that follows editor data (a band display, a meter,
// a preset box). Per window opening the editor calls each control's WidgetFactory (or
// makes the meter, scope and preset painters itself), keeps the widget in a shared cell,
// and at every damage collection calls update() (the cell borrowed for writing); the
// compositor reaches it through a SharedWidget over the same cell, whose draw borrows it
// for reading.
//
//   auto cell = Shared<MeterWidget>::make(style, Shared<MeterReading>::make(), index);
//   widgets.push_back(std::make_unique<SharedWidget>(cell));   // the compositor's Widget
//   if (cell.borrow_mut()->update(state)) compositor.damage_control(index);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/cell.h"
#include "core/compositor.h"
#include "core/layout.h"
#include "core/telemetry.h"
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

// The compositor's Widget of a control painted by a LiveWidget.
class SharedWidget final : public Widget {
public:
    explicit SharedWidget(Shared<LiveWidget> cell) : cell_(std::move(cell)) {}

    // [main-thread] Borrows the cell for reading; a Fault while it is borrowed for writing.
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
              const ControlState& state) override {
        cell_.borrow()->draw(canvas, rect, transform, state);
    }
    bool draws_inactive_itself() const override { return false; }

    const Shared<LiveWidget>& cell() const { return cell_; }

private:
    Shared<LiveWidget> cell_;
};

// A meter control: copies its entry's reading from the telemetry view when the entry's
// stamp moved, and draws it as an LED meter.
class MeterWidget final : public LiveWidget {
public:
    MeterWidget(MeterStyle style, Shared<MeterReading> reading, uint16_t control)
        : painter_(reading, style), reading_(std::move(reading)), control_(control) {}

    // False when the view has no entry for the control or its stamp has been seen.
    bool update(const EditorState& state) override;
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
              const ControlState& state) const override {
        painter_.draw(canvas, rect, transform, state);
    }

    const Shared<MeterReading>& reading() const { return reading_; }
    std::optional<uint64_t> seen_stamp() const { return seen_; }

private:
    std::optional<uint64_t> seen_;
    mutable LedMeter painter_;  // drawing reads the reading; nothing of the painter changes
    Shared<MeterReading> reading_;
    uint16_t control_;
};

// A scope control: takes the telemetry view's scope window when its stamp moved, and
// draws it as one trace.
class ScopeWidget final : public LiveWidget {
public:
    ScopeWidget(ScopeStyle style, Shared<std::vector<float>> samples)
        : painter_(style, samples), samples_(std::move(samples)) {}

    // True at the first update, even over an empty window.
    bool update(const EditorState& state) override;
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
              const ControlState& state) const override {
        painter_.draw(canvas, rect, transform, state);
    }

    const Shared<std::vector<float>>& samples() const { return samples_; }

private:
    std::optional<uint64_t> seen_;
    mutable HistoryGraph painter_;
    Shared<std::vector<float>> samples_;
};
