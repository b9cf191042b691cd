// What the editor window tests (and those of "clap.gui" and the VST 3 view) share, over
// the headless shell natively and on real windows under Wine: the product's controls
// they aim at, and a binding wrapper that keeps the files dropped on a control.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "product/editor.h"
#include "product/params.h"

namespace editor_test {

constexpr uint16_t kMidLevelKnob = 24, kLowOnButton = 0;
inline const uint32_t kMidLevel = morvex::band_param(1, morvex::kSlotLevel);

inline const ControlDef& control(uint16_t c) { return morvex::editor_layout().controls[c]; }
// A control's centre in logical pixels.
inline float centre_x(uint16_t c) { return control(c).rect.x + control(c).rect.w / 2; }
inline float centre_y(uint16_t c) { return control(c).rect.y + control(c).rect.h / 2; }

// Wraps a control's binding and keeps the files dropped on it.
class DropRecorder final : public Binding {
public:
    DropRecorder(std::unique_ptr<Binding> inner, std::vector<std::vector<std::string>>& drops)
        : inner_(std::move(inner)), drops_(drops) {}
    void on_event(const ControlEvent& e, EditContext& ctx) override {
        if (const auto* d = e.as<ControlEvent::FilesDropped>()) drops_.push_back(d->paths);
        inner_->on_event(e, ctx);
    }
    ControlState view(const Model& m) const override { return inner_->view(m); }
    std::span<const uint32_t> params() const override { return inner_->params(); }
    Status validate(const ControlDef& c, ParamTable p, const Layout& l) override { return inner_->validate(c, p, l); }

private:
    std::unique_ptr<Binding> inner_;
    std::vector<std::vector<std::string>>& drops_;
};

}  // namespace editor_test
