#include "model/controller.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/fault.h"

namespace {

bool fine(const Modifiers& m) { return m.shift; }

// One gesture around a single edit, as a click or a wheel line makes.
template <class Edit>
void one_gesture(EditContext& ctx, uint32_t param, Edit&& edit) {
    ctx.begin_gesture(param);
    edit();
    ctx.end_gesture(param);
}

Error skin_frames_message(const Skin& skin) {
    return Error{fmt::format(
        "has skin \"{}\" of {} frames, a {}-way switch, but is bound with ParamToggle, which flips "
        "between two. Bind it with ParamSelector to a stepped param",
        skin.name, skin.images.size(), skin.images.size())};
}

}  // namespace

// ---- ParamKnob ----

void ParamKnob::on_event(const ControlEvent& event, EditContext& ctx) {
    if (const auto* click = event.as<ControlEvent::Click>()) {
        if (click->count > 1 || click->mods.primary) ctx.reset_to_default(param_);
    } else if (event.as<ControlEvent::DragStart>()) {
        ctx.begin_gesture(param_);
        drag_value_ = ctx.model().normalized(param_);
        dragging_ = true;
    } else if (const auto* move = event.as<ControlEvent::DragMove>()) {
        // A NaN step would stick in the drag value and freeze the rest of the drag.
        if (!dragging_ || std::isnan(move->dy)) return;
        const float factor = fine(move->mods) ? fine_factor_ : 1.0f;
        drag_value_ = std::clamp(drag_value_ - move->dy / drag_scale_ * factor, 0.0f, 1.0f);
        ctx.set_normalized(param_, drag_value_);
    } else if (event.as<ControlEvent::DragEnd>()) {
        if (!dragging_) return;
        dragging_ = false;
        ctx.end_gesture(param_);
    } else if (const auto* wheel = event.as<ControlEvent::Wheel>()) {
        // The hand holding the knob decides its value until it lets go: a wheel line
        // would close the drag's gesture and be overwritten by the next move.
        if (dragging_) return;
        const float d = wheel->dy;
        if (d == 0.0f || std::isnan(d)) return;
        if (step_count_ < 2) {
            const float factor = fine(wheel->mods) ? fine_factor_ : 1.0f;
            one_gesture(ctx, param_, [&] {
                ctx.set_normalized(param_, ctx.model().normalized(param_) + factor * d * wheel_step_);
            });
        } else {
            const float step = d > 0.0f ? 1.0f : -1.0f;
            one_gesture(ctx, param_, [&] { ctx.set_value(param_, ctx.model().value(param_) + step); });
        }
    }
}

ControlState ParamKnob::view(const Model& model) const {
    ControlState s;
    s.value = model.normalized(param_);
    s.steps = step_count_;
    if (step_count_ == 0 && model.spec(param_).taper.kind == TaperKind::FunctionPair) s.origin = 0.5f;
    return s;
}

Status ParamKnob::validate(const ControlDef& control, ParamTable params, const Layout&) {
    if (auto r = binding::param_in_range(param_, params); !r) return r;
    if (auto r = binding::kind_matches("ParamKnob", control, ControlKind::Knob); !r) return r;
    const ParamSpec& spec = params[param_];
    switch (spec.kind) {
        case ParamKind::Continuous:
            step_count_ = 0;
            return {};
        case ParamKind::Choice:
            step_count_ = static_cast<uint16_t>(std::min<size_t>(spec.labels.size(), 65535));
            return {};
        case ParamKind::Toggle:
            break;
    }
    return Error{fmt::format(
        "uses ParamKnob on param \"{}\", which is discrete (a toggle). ParamKnob needs a continuous "
        "param; use a selector, toggle or radio control for discrete ones",
        spec.name)};
}

// ---- ParamToggle ----

void ParamToggle::on_event(const ControlEvent& event, EditContext& ctx) {
    if (!event.as<ControlEvent::Click>()) return;
    const float x = std::round(ctx.model().normalized(param_));
    one_gesture(ctx, param_, [&] { ctx.set_normalized(param_, 1.0f - x); });
}

ControlState ParamToggle::view(const Model& model) const {
    ControlState s;
    s.value = model.normalized(param_);
    s.steps = 2;
    return s;
}

Status ParamToggle::validate(const ControlDef& control, ParamTable params, const Layout&) {
    if (auto r = binding::param_in_range(param_, params); !r) return r;
    if (control.kind.tag != ControlKind::Toggle && control.kind.tag != ControlKind::Button) {
        const auto kind = control.kind.name();
        return Error{fmt::format(
            "is a {} but is bound with ParamToggle, which drives toggles and buttons. Use the {}'s "
            "own binding",
            kind, kind)};
    }
    if (control.skin && control.skin->images.size() != 2) return skin_frames_message(*control.skin);
    const ParamSpec& spec = params[param_];
    if (spec.kind != ParamKind::Toggle) {
        return Error{fmt::format(
            "uses ParamToggle on param \"{}\", which is not a toggle. Make it ParamSpec::toggle(..)",
            spec.name)};
    }
    return {};
}

// ---- ParamSelector ----

float FaderTrack::value_at(const FaderTrack& track, float y) {
    const float travel = std::max(track.rect.h - track.thumb_length, 1.0f);
    const float v = 1.0f - (y - (track.rect.y + track.thumb_length / 2.0f)) / travel;
    return std::clamp(v, 0.0f, 1.0f);  // NaN stays NaN, which the model ignores
}

void ParamSelector::on_event(const ControlEvent& event, EditContext& ctx) {
    if (const auto* press = event.as<ControlEvent::Press>()) {
        if (press->button.tag != MouseButton::Left) return;
        if (track_)
            pending_ = FaderTrack::value_at(*track_, press->y);
        else
            pending_.reset();
    } else if (const auto* click = event.as<ControlEvent::Click>()) {
        if (click->mods.primary) {
            pending_.reset();
            ctx.reset_to_default(param_);
        } else if (pending_) {
            const float v = *pending_;
            pending_.reset();
            one_gesture(ctx, param_, [&] { ctx.set_normalized(param_, v); });
        }
    } else if (event.as<ControlEvent::DragStart>()) {
        pending_.reset();
        ctx.begin_gesture(param_);
        drag_value_ = ctx.model().normalized(param_);
        dragging_ = true;
    } else if (const auto* move = event.as<ControlEvent::DragMove>()) {
        if (!dragging_ || !track_ || std::isnan(move->dy)) return;
        const float travel = std::max(track_->rect.h - track_->thumb_length, 1.0f);
        drag_value_ = std::clamp(drag_value_ - move->dy / travel, 0.0f, 1.0f);
        ctx.set_normalized(param_, drag_value_);
    } else if (event.as<ControlEvent::DragEnd>()) {
        if (!dragging_) return;
        dragging_ = false;
        ctx.end_gesture(param_);
    } else if (const auto* wheel = event.as<ControlEvent::Wheel>()) {
        if (dragging_) return;  // as on a knob: the drag owns the control
        const float d = wheel->dy;
        if (d == 0.0f || std::isnan(d) || position_count_ < 2) return;
        const float step = 1.0f / static_cast<float>(position_count_ - 1);
        const float t = ctx.model().normalized(param_) + (d > 0.0f ? step : -step);
        one_gesture(ctx, param_, [&] { ctx.set_normalized(param_, t); });
    }
}

ControlState ParamSelector::view(const Model& model) const {
    ControlState s;
    s.value = model.normalized(param_);
    s.steps = position_count_;
    return s;
}

Status ParamSelector::validate(const ControlDef& control, ParamTable params, const Layout&) {
    if (auto r = binding::param_in_range(param_, params); !r) return r;
    const bool is_toggle = control.kind.tag == ControlKind::Toggle;
    if (!is_toggle) {
        if (auto r = binding::kind_matches("ParamSelector", control, ControlKind::Selector); !r) return r;
    }
    const ParamSpec& spec = params[param_];
    if (spec.kind != ParamKind::Choice) {
        return Error{fmt::format(
            "uses ParamSelector on param \"{}\", which is not stepped. Make it ParamSpec::stepped(..), "
            "or use a fader for a continuous param",
            spec.name)};
    }
    const size_t labels = spec.labels.size();
    if (is_toggle && control.skin && control.skin->images.size() != labels) {
        return Error{fmt::format(
            "is a toggle with skin \"{}\" of {} frames, but param \"{}\" has {} positions. Give the "
            "skin one frame per position, foot first (down, middle, up)",
            control.skin->name, control.skin->images.size(), spec.name, labels)};
    }
    position_count_ = static_cast<uint16_t>(std::min<size_t>(labels, 65535));
    const Rect& r = control.rect;
    const float by_width = 0.6f * r.w;
    FaderTrack track{r, std::isnan(by_width) ? 0.25f * r.h : std::min(by_width, 0.25f * r.h)};
    track_ = track;
    return {};
}

// ---- Unbound and the shared checks ----

Status Unbound::validate(const ControlDef& control, ParamTable, const Layout&) {
    return binding::display_only(control);
}

namespace binding {

void dispatch_event(std::span<const std::unique_ptr<Binding>> bindings, Model& model, uint16_t control,
                    const ControlEvent& event) {
    if (control >= bindings.size() || !bindings[control]) {
        fault(fmt::format("control {} has no binding: there are {} bindings", control, bindings.size()));
    }
    EditContext ctx = model.edit(EditSource::Editor);
    bindings[control]->on_event(event, ctx);
}

Status param_in_range(uint32_t index, ParamTable params) {
    if (index < params.size()) return {};
    return Error{
        fmt::format("is bound to param {} but the param table has only {} entries", index, params.size())};
}

Status kind_matches(std::string_view binding_name, const ControlDef& control, ControlKind::Tag expected) {
    if (control.kind.tag == expected) return {};
    const auto kind = control.kind.name();
    return Error{fmt::format("is a {} but is bound with {}, which drives {}s. Use the {}'s own binding", kind,
                             binding_name, ControlKind(expected).name(), kind)};
}

Status display_only(const ControlDef& control) {
    const auto tag = control.kind.tag;
    if (tag == ControlKind::Scope || tag == ControlKind::Meter || tag == ControlKind::Canvas) return {};
    const auto kind = control.kind.name();
    return Error{fmt::format(
        "is a {} but is bound with Unbound, which binds only display controls (scope, meter, canvas). "
        "Use the {}'s own binding",
        kind, kind)};
}

}  // namespace binding
