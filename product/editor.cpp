#include "product/editor.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/fault.h"
#include "embed/art_faceplate_1x.h"
#include "embed/art_faceplate_1_5x.h"
#include "embed/art_faceplate_2x.h"
#include "embed/art_knob_cap_1x.h"
#include "embed/art_knob_cap_1_5x.h"
#include "embed/art_knob_cap_2x.h"
#include "embed/art_knob_body1_1x.h"
#include "embed/art_knob_body1_1_5x.h"
#include "embed/art_knob_body1_2x.h"
#include "embed/art_knob_body2_1x.h"
#include "embed/art_knob_body2_1_5x.h"
#include "embed/art_knob_body2_2x.h"
#include "embed/art_knob_body3_1x.h"
#include "embed/art_knob_body3_1_5x.h"
#include "embed/art_knob_body3_2x.h"
#include "embed/art_knob_body4_1x.h"
#include "embed/art_knob_body4_1_5x.h"
#include "embed/art_knob_body4_2x.h"
#include "embed/art_knob_body5_1x.h"
#include "embed/art_knob_body5_1_5x.h"
#include "embed/art_knob_body5_2x.h"
#include "embed/art_knob_body6_1x.h"
#include "embed/art_knob_body6_1_5x.h"
#include "embed/art_knob_body6_2x.h"
#include "embed/art_button_off_1x.h"
#include "embed/art_button_off_1_5x.h"
#include "embed/art_button_off_2x.h"
#include "embed/art_button_on_1x.h"
#include "embed/art_button_on_1_5x.h"
#include "embed/art_button_on_2x.h"
#include "embed/art_toggle_down_1x.h"
#include "embed/art_toggle_down_1_5x.h"
#include "embed/art_toggle_down_2x.h"
#include "embed/art_toggle_middle_1x.h"
#include "embed/art_toggle_middle_1_5x.h"
#include "embed/art_toggle_middle_2x.h"
#include "embed/art_toggle_up_1x.h"
#include "embed/art_toggle_up_1_5x.h"
#include "embed/art_toggle_up_2x.h"
#include "product/band_display.h"
#include "product/params.h"

namespace morvex {
namespace {

// ---- Art ----
// Every image of the faceplate and the skins, each drawn for the scales 1, 1.5 and 2.

enum Art : size_t {
    kArtFaceplate,
    kArtKnobCap,
    kArtKnobBody1,  // .. kArtKnobBody1 + 5
    kArtButtonOff = kArtKnobBody1 + 6,
    kArtButtonOn,
    kArtToggleDown,
    kArtToggleMiddle,
    kArtToggleUp,
    kArtCount,
};

constexpr float kVariantScales[3] = {1.0f, 1.5f, 2.0f};

// The PNG file of one image at one variant, as tools/art drew it (product/art/).
#define ART(stem) std::array{art_##stem##_1x_bytes(), art_##stem##_1_5x_bytes(), art_##stem##_2x_bytes()}
std::span<const uint8_t> art_png(Art image, size_t variant) {
    static const std::array<std::array<std::span<const uint8_t>, 3>, kArtCount> kArt = {
        ART(faceplate),
        ART(knob_cap),
        ART(knob_body1),
        ART(knob_body2),
        ART(knob_body3),
        ART(knob_body4),
        ART(knob_body5),
        ART(knob_body6),
        ART(button_off),
        ART(button_on),
        ART(toggle_down),
        ART(toggle_middle),
        ART(toggle_up),
    };
    return kArt.at(image).at(variant);
}
#undef ART

// ---- Controls ----

struct Place {
    const char* name;  // after the band's prefix
    ControlKind::Tag kind;
    int skin;  // -1: none; else a SkinId
    float x, y, w, h;
};

enum SkinId : int { kKnob = 0, kButton = 1, kToggle2 = 2, kToggle3 = 3 };

// Band 0's controls; band b sits 300 b pixels to the right.
constexpr Place kBandPlaces[kControlsPerBand] = {
    {"on", ControlKind::Button, kButton, 67, 19, 30, 30},
    {"solo", ControlKind::Button, kButton, 275, 19, 30, 30},
    {"display", ControlKind::Canvas, -1, 111, 81, 150, 74},
    {"gain", ControlKind::Knob, kKnob, 60, 220, 64, 64},
    {"auto_gain", ControlKind::Button, kButton, 143, 237, 30, 30},
    {"detect", ControlKind::Toggle, kToggle2, 189, 229, 46, 46},
    {"decay", ControlKind::Knob, kKnob, 250, 220, 64, 64},
    {"gamma", ControlKind::Knob, kKnob, 58, 350, 64, 64},
    {"bit_depth", ControlKind::Knob, kKnob, 154, 350, 64, 64},
    {"smoothing", ControlKind::Knob, kKnob, 250, 350, 64, 64},
    {"crush_mode", ControlKind::Toggle, kToggle2, 67, 489, 46, 46},
    {"level", ControlKind::Knob, kKnob, 154, 480, 64, 64},
    {"mix", ControlKind::Knob, kKnob, 250, 480, 64, 64},
};
constexpr float kBandShift = 300;
constexpr const char* kBandPrefixes[kBandCount] = {"low", "mid", "high"};

constexpr Place kGlobalPlaces[] = {
    {"low_xover", ControlKind::Knob, kKnob, 396, 612, 64, 64},
    {"high_xover", ControlKind::Knob, kKnob, 512, 612, 64, 64},
    {"stereo", ControlKind::Toggle, kToggle3, 705, 621, 46, 46},
    {"mix", ControlKind::Knob, kKnob, 812, 612, 64, 64},
};
static_assert(kBandCount * kControlsPerBand + std::size(kGlobalPlaces) == kControlCount);

// Control offset inside a band, by parameter slot.
constexpr uint16_t kSlotControl[kSlotsPerBand] = {3, 4, 7, 8, 9, 10, 12, 11, 0, 5, 6};
constexpr uint16_t kSoloControl = 1, kDisplayControl = 2;

// Everything the Layout points at, in one place that never moves.
struct ProductLayout {
    std::array<std::array<ImageVariant, 3>, kArtCount> variants;
    ImageAsset faceplate;
    std::array<ImageAsset, 7> knob_images;
    std::array<ImageAsset, 2> button_images;
    std::array<ImageAsset, 2> toggle2_images;
    std::array<ImageAsset, 3> toggle3_images;
    std::array<Skin, 4> skins;
    std::array<std::string, kControlCount> names;
    std::array<ControlDef, kControlCount> controls;
    Layout layout;

    ProductLayout() {
        for (size_t a = 0; a < kArtCount; ++a) {
            for (size_t v = 0; v < 3; ++v) variants[a][v] = {kVariantScales[v], art_png(Art(a), v)};
        }
        auto asset = [&](Art a, float w, float h) { return ImageAsset{ImageAsset::Embedded, variants[a], w, h}; };

        faceplate = asset(kArtFaceplate, kFaceplateWidth, kFaceplateHeight);
        knob_images[0] = asset(kArtKnobCap, 64, 64);
        for (size_t i = 0; i < 6; ++i) knob_images[1 + i] = asset(Art(kArtKnobBody1 + i), 64, 64);
        button_images = {asset(kArtButtonOff, 30, 30), asset(kArtButtonOn, 30, 30)};
        toggle2_images = {asset(kArtToggleDown, 46, 46), asset(kArtToggleUp, 46, 46)};
        toggle3_images = {asset(kArtToggleDown, 46, 46), asset(kArtToggleMiddle, 46, 46),
                          asset(kArtToggleUp, 46, 46)};
        skins[kKnob] = {"knob", knob_images, 270, 15};
        skins[kButton] = {"button", button_images, 270, 0};
        skins[kToggle2] = {"toggle2", toggle2_images, 270, 0};
        skins[kToggle3] = {"toggle3", toggle3_images, 270, 0};

        uint16_t i = 0;
        auto place = [&](const Place& p, std::string name, float dx) {
            names[i] = std::move(name);
            controls[i] = ControlDef{{p.x + dx, p.y, p.w, p.h},
                                     names[i],
                                     p.skin < 0 ? nullptr : &skins[size_t(p.skin)],
                                     p.kind,
                                     i,
                                     std::nullopt};
            ++i;
        };
        for (uint32_t b = 0; b < kBandCount; ++b) {
            for (const Place& p : kBandPlaces) {
                place(p, fmt::format("{}_{}", kBandPrefixes[b], p.name), kBandShift * float(b));
            }
        }
        for (const Place& p : kGlobalPlaces) place(p, p.name, 0);

        layout = Layout{controls, {}, kFaceplateWidth, kFaceplateHeight, faceplate};
    }
    ProductLayout(const ProductLayout&) = delete;
    ProductLayout& operator=(const ProductLayout&) = delete;
};

}  // namespace

const Layout& editor_layout() {
    static const ProductLayout product;
    return product.layout;
}

Bindings band_bindings(uint32_t band) {
    if (band >= kBandCount) fault(fmt::format("no band {}: Morvex has {}", band, kBandCount));
    auto p = [&](BandSlot slot) { return band_param(band, slot); };
    const uint32_t on = p(kSlotOn), auto_gain = p(kSlotAutoGain);

    Bindings b;
    b.push_back(GatedBinding::gain_knob(p(kSlotGain), on, auto_gain));
    b.push_back(GatedBinding::toggle(p(kSlotAutoGain), on));
    b.push_back(GatedBinding::knob(p(kSlotGamma), on));
    b.push_back(GatedBinding::knob(p(kSlotBitDepth), on));
    b.push_back(GatedBinding::knob(p(kSlotSmoothing), on));
    b.push_back(GatedBinding::toggle(p(kSlotCrushMode), on));
    b.push_back(GatedBinding::knob(p(kSlotMix), on));
    b.push_back(std::make_unique<ParamKnob>(p(kSlotLevel)));
    b.push_back(std::make_unique<ParamToggle>(on));
    b.push_back(GatedBinding::detect_toggle(p(kSlotDetect), on, auto_gain));
    b.push_back(GatedBinding::decay_knob(p(kSlotDecay), on, auto_gain));
    return b;
}

EditorState build_editor_state(std::unique_ptr<HostLink> host) {
    Bindings bindings(kControlCount);
    for (uint32_t band = 0; band < kBandCount; ++band) {
        const uint16_t first = static_cast<uint16_t>(band * kControlsPerBand);
        Bindings slots = band_bindings(band);
        for (uint32_t s = 0; s < kSlotsPerBand; ++s) bindings[first + kSlotControl[s]] = std::move(slots[s]);
        bindings[first + kSoloControl] = std::make_unique<SoloBinding>(kParamSolo, float(band + 1));
        bindings[first + kDisplayControl] = std::make_unique<DisplayBinding>(band_param(band, kSlotOn));
    }
    const uint16_t globals = kBandCount * kControlsPerBand;
    bindings[globals + 0] = std::make_unique<ParamKnob>(kParamLowXover);
    bindings[globals + 1] = std::make_unique<ParamKnob>(kParamHighXover);
    bindings[globals + 2] = std::make_unique<ParamSelector>(kParamStereo);
    bindings[globals + 3] = std::make_unique<ParamKnob>(kParamMix);

    EditorState state(editor_layout(), param_table(), std::move(bindings), std::move(host));
    for (uint32_t band = 0; band < kBandCount; ++band) {
        state.set_widget(static_cast<uint16_t>(band * kControlsPerBand + kDisplayControl), band_display_factory(band));
    }
    return state;
}

WidgetFactory band_display_factory(uint32_t band) {
    if (band >= kBandCount) fault(fmt::format("no band {}: Morvex has {}", band, kBandCount));
    return [band](const EditorState&) { return Shared<LiveWidget>(Shared<BandDisplay>::make(band)); };
}

}  // namespace morvex

// ---- GatedBinding ----

GatedBinding::GatedBinding(std::unique_ptr<Binding> inner, Rule rule, uint32_t on, uint32_t auto_gain)
    : inner_(std::move(inner)), rule_(rule), on_(on), auto_gain_(auto_gain) {
    if (!inner_) fault("a gated binding needs an inner binding");
    const auto inner_params = inner_->params();
    params_.assign(inner_params.begin(), inner_params.end());
    auto add = [&](uint32_t p) {
        if (std::find(params_.begin(), params_.end(), p) == params_.end()) params_.push_back(p);
    };
    add(on_);
    if (rule_ != OnOnly) add(auto_gain_);
}

std::unique_ptr<GatedBinding> GatedBinding::knob(uint32_t param, uint32_t on) {
    return std::make_unique<GatedBinding>(std::make_unique<ParamKnob>(param), OnOnly, on, on);
}
std::unique_ptr<GatedBinding> GatedBinding::toggle(uint32_t param, uint32_t on) {
    return std::make_unique<GatedBinding>(std::make_unique<ParamToggle>(param), OnOnly, on, on);
}
std::unique_ptr<GatedBinding> GatedBinding::gain_knob(uint32_t param, uint32_t on, uint32_t auto_gain) {
    return std::make_unique<GatedBinding>(std::make_unique<ParamKnob>(param), OnOrAutoGain, on, auto_gain);
}
std::unique_ptr<GatedBinding> GatedBinding::decay_knob(uint32_t param, uint32_t on, uint32_t auto_gain) {
    return std::make_unique<GatedBinding>(std::make_unique<ParamKnob>(param), OnOrManualGain, on, auto_gain);
}
std::unique_ptr<GatedBinding> GatedBinding::detect_toggle(uint32_t param, uint32_t on, uint32_t auto_gain) {
    return std::make_unique<GatedBinding>(std::make_unique<ParamToggle>(param), OnOrManualGain, on, auto_gain);
}

ControlState GatedBinding::view(const Model& model) const {
    ControlState s = inner_->view(model);
    bool inactive = binding::below_half(model.value(on_));
    if (rule_ == OnOrAutoGain) inactive = inactive || !binding::below_half(model.value(auto_gain_));
    if (rule_ == OnOrManualGain) inactive = inactive || binding::below_half(model.value(auto_gain_));
    s.inactive = inactive;
    return s;
}

// ---- SoloBinding ----

namespace {
void check_solo(const Model& model, uint32_t solo) {
    if (solo >= model.param_count()) {
        fault(fmt::format("solo param {} is past the model's {} params", solo, model.param_count()));
    }
}
}  // namespace

void SoloBinding::on_event(const ControlEvent& event, EditContext& ctx) {
    if (!event.as<ControlEvent::Click>()) return;
    check_solo(ctx.model(), solo_);
    const float s = ctx.model().value(solo_);
    ctx.begin_gesture(solo_);
    ctx.set_value(solo_, s == band_value_ ? 0.0f : band_value_);
    ctx.end_gesture(solo_);
}

ControlState SoloBinding::view(const Model& model) const {
    check_solo(model, solo_);
    ControlState s;
    s.value = model.value(solo_) == band_value_ ? 1.0f : 0.0f;
    s.steps = 2;
    return s;
}

// ---- DisplayBinding ----

ControlState DisplayBinding::view(const Model& model) const {
    ControlState s;
    s.inactive = binding::below_half(model.value(on_));
    return s;
}
