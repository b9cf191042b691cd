// Morvex's own editor: the static faceplate layout of 43 controls with its four skins,
// the binding of every control with the rules that grey controls out, and the builder
// of the instance's EditorState.
//
//   EditorState s = morvex::build_editor_state(std::make_unique<EditorLink>(...));
//
// Band b's controls are 13b .. 13b + 12; the globals follow at 39 .. 42.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/layout.h"
#include "model/controller.h"
#include "ui/editor.h"
#include "ui/widget.h"

namespace morvex {

inline constexpr uint16_t kControlCount = 43;
inline constexpr uint16_t kControlsPerBand = 13;
inline constexpr float kFaceplateWidth = 972;
inline constexpr float kFaceplateHeight = 700;

// [any thread] The product layout; static, built on first use.
const Layout& editor_layout();

// [main-thread] Band b's 11 bindings in slot order (Gain, Auto Gain, Gamma, Bit Depth,
// Smoothing, Crush Mode, Mix, Level, On, Detect, Decay).
Bindings band_bindings(uint32_t band);

// [main-thread] The instance's editor description.
EditorState build_editor_state(std::unique_ptr<HostLink> host);

// A new BandDisplay of the band at every call.
WidgetFactory band_display_factory(uint32_t band);

}  // namespace morvex

// A knob or toggle of a band greyed out by the band's On and, for some, its Auto Gain.
// Everything but the view is the inner binding's.
class GatedBinding final : public Binding {
public:
    enum Rule : uint8_t {
        OnOnly,          // inactive when On < 0.5
        OnOrAutoGain,    // ... or Auto Gain >= 0.5 (the manual gain)
        OnOrManualGain,  // ... or Auto Gain < 0.5 (the detector's settings)
    };

    // The product's members.
    static std::unique_ptr<GatedBinding> knob(uint32_t param, uint32_t on);
    static std::unique_ptr<GatedBinding> toggle(uint32_t param, uint32_t on);
    static std::unique_ptr<GatedBinding> gain_knob(uint32_t param, uint32_t on, uint32_t auto_gain);
    static std::unique_ptr<GatedBinding> decay_knob(uint32_t param, uint32_t on, uint32_t auto_gain);
    static std::unique_ptr<GatedBinding> detect_toggle(uint32_t param, uint32_t on, uint32_t auto_gain);

    GatedBinding(std::unique_ptr<Binding> inner, Rule rule, uint32_t on, uint32_t auto_gain);

    void on_event(const ControlEvent& event, EditContext& ctx) override { inner_->on_event(event, ctx); }
    ControlState view(const Model& model) const override;
    std::span<const uint32_t> params() const override { return params_; }
    std::optional<std::string> tooltip_text(const Model& model) const override { return inner_->tooltip_text(model); }
    std::optional<CursorKind> cursor() const override { return inner_->cursor(); }
    Status validate(const ControlDef& control, ParamTable params, const Layout& layout) override {
        return inner_->validate(control, params, layout);
    }

    Rule rule() const { return rule_; }
    const Binding& inner() const { return *inner_; }

private:
    std::vector<uint32_t> params_;  // the inner parameter, then the gates not yet listed
    std::unique_ptr<Binding> inner_;
    Rule rule_;
    uint32_t on_;
    uint32_t auto_gain_;
};

// A band's solo button: lit while Solo names the band; a click solos the band, or
// clears the solo when it already does.
class SoloBinding final : public Binding {
public:
    SoloBinding(uint32_t solo_param, float band_value) : solo_(solo_param), band_value_(band_value) {}

    void on_event(const ControlEvent& event, EditContext& ctx) override;
    ControlState view(const Model& model) const override;
    std::span<const uint32_t> params() const override { return {&solo_, 1}; }
    Status validate(const ControlDef&, ParamTable, const Layout&) override { return {}; }

private:
    uint32_t solo_;
    float band_value_;  // 1 Low, 2 Mid, 3 High
};

// A band display's control: edits nothing, greyed while the band is off. It reads only
// On, so that a change of On redraws it; the curve's own parameters are the widget's.
class DisplayBinding final : public Binding {
public:
    explicit DisplayBinding(uint32_t on) : on_(on) {}

    void on_event(const ControlEvent&, EditContext&) override {}
    ControlState view(const Model& model) const override;
    std::span<const uint32_t> params() const override { return {&on_, 1}; }
    Status validate(const ControlDef& control, ParamTable, const Layout&) override {
        return binding::display_only(control);
    }

private:
    uint32_t on_;
};
