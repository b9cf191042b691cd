// Bindings: what ties one layout control to the parameter Model. A Binding turns the
// control's ControlEvents into gestures and value changes, gives the control its
// ControlState for drawing, and names the parameters whose changes redraw it.
//
//   1. the editor description makes one Binding per control (by control index);
//   2. EditorState checks every index of params() with binding::param_in_range, then
//      runs validate() once (a message is fatal, prefixed with the control's id);
//   3. the editor hands each ControlEvent to binding::dispatch_event, and asks view()
//      whenever it paints the control.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/input.h"
#include "core/layout.h"
#include "model/model.h"
#include "model/param.h"

class Binding {
public:
    virtual ~Binding() = default;

    // [main-thread] One event; edits go through ctx (the editor as source).
    virtual void on_event(const ControlEvent& event, EditContext& ctx) = 0;
    // [main-thread] value, origin, steps and inactive; the pointer flags and
    // `selected` stay clear for the editor to fill.
    virtual ControlState view(const Model& model) const = 0;
    // The parameters whose changes redraw the control.
    virtual std::span<const uint32_t> params() const = 0;
    // None: the editor's default tooltip.
    virtual std::optional<std::string> tooltip_text(const Model&) const { return std::nullopt; }
    // None: the default pointer shape of the control's kind.
    virtual std::optional<CursorKind> cursor() const { return std::nullopt; }
    // [main-thread] Once, when the EditorState is built; may keep what it learns
    // (step counts, the selector's track). The error text is the message that
    // follows the control's id.
    virtual Status validate(const ControlDef& control, ParamTable params, const Layout& layout) = 0;
};

using Bindings = std::vector<std::unique_ptr<Binding>>;

// A knob: vertical drags over `drag_scale` pixels cover the whole travel (shift for
// fine steps), the wheel moves by `wheel_step` (a choice knob one choice per line)
// except during a drag, a double click or primary-click resets to the default.
class ParamKnob final : public Binding {
public:
    explicit ParamKnob(uint32_t param, float drag_scale = 200.0f, float fine_factor = 0.1f,
                       float wheel_step = 0.01f)
        : param_(param), drag_scale_(drag_scale), fine_factor_(fine_factor), wheel_step_(wheel_step) {}

    void on_event(const ControlEvent& event, EditContext& ctx) override;
    ControlState view(const Model& model) const override;
    std::span<const uint32_t> params() const override { return {&param_, 1}; }
    Status validate(const ControlDef& control, ParamTable params, const Layout& layout) override;

    uint32_t param() const { return param_; }
    uint16_t step_count() const { return step_count_; }
    bool dragging() const { return dragging_; }

private:
    bool dragging_ = false;
    float drag_value_ = 0.0f;  // normalized
    uint32_t param_;
    float drag_scale_;
    float fine_factor_;
    float wheel_step_;
    uint16_t step_count_ = 0;  // 0 continuous; a Choice's label count
};

// A two-state button or switch: every click flips it, as one gesture.
class ParamToggle final : public Binding {
public:
    explicit ParamToggle(uint32_t param) : param_(param) {}

    void on_event(const ControlEvent& event, EditContext& ctx) override;
    ControlState view(const Model& model) const override;
    std::span<const uint32_t> params() const override { return {&param_, 1}; }
    Status validate(const ControlDef& control, ParamTable params, const Layout& layout) override;

    uint32_t param() const { return param_; }

private:
    uint32_t param_;
};

// The travel of a selector's thumb inside the control's rect.
struct FaderTrack {
    Rect rect;
    float thumb_length = 0;

    // 1 with the thumb's centre at the top of its travel, 0 at the bottom.
    static float value_at(const FaderTrack& track, float y);
};

// A stepped switch or selector: press and release jumps to the position under the
// pointer, a drag moves the thumb with it, the wheel steps one position per line
// (not during a drag).
class ParamSelector final : public Binding {
public:
    explicit ParamSelector(uint32_t param) : param_(param) {}

    void on_event(const ControlEvent& event, EditContext& ctx) override;
    ControlState view(const Model& model) const override;
    std::span<const uint32_t> params() const override { return {&param_, 1}; }
    Status validate(const ControlDef& control, ParamTable params, const Layout& layout) override;

    uint32_t param() const { return param_; }
    uint16_t position_count() const { return position_count_; }
    const std::optional<FaderTrack>& track() const { return track_; }

private:
    std::optional<FaderTrack> track_;  // set by validate
    bool dragging_ = false;
    float drag_value_ = 0.0f;               // normalized
    std::optional<float> pending_;          // normalized; from a left press on the track
    uint32_t param_;
    uint16_t position_count_ = 0;
};

// A display control (scope, meter, canvas) that edits nothing.
class Unbound final : public Binding {
public:
    void on_event(const ControlEvent&, EditContext&) override {}
    ControlState view(const Model&) const override { return {}; }
    std::span<const uint32_t> params() const override { return {}; }
    Status validate(const ControlDef& control, ParamTable params, const Layout& layout) override;
};

namespace binding {

// [main-thread] Hands the event to bindings[control] with the editor as source.
// Faults when the control index is past the bindings.
void dispatch_event(std::span<const std::unique_ptr<Binding>> bindings, Model& model, uint16_t control,
                    const ControlEvent& event);

// The index must name a row of the table.
Status param_in_range(uint32_t index, ParamTable params);

// The control must be of the expected kind; binding_name names the binding in the message.
Status kind_matches(std::string_view binding_name, const ControlDef& control, ControlKind::Tag expected);

// The check shared by display-only bindings: scope, meter and canvas controls pass.
Status display_only(const ControlDef& control);

// A gate counts as off below 0.5; NaN is off too.
constexpr bool below_half(float v) { return !(v >= 0.5f); }

}  // namespace binding
