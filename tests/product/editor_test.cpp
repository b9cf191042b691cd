#include "product/editor.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fault.h"
#include "product/band_display.h"
#include "product/params.h"
#include "tests/ui/recording_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using namespace morvex;

const ControlDef& control(uint16_t i) { return editor_layout().controls[i]; }

struct Row {
    uint16_t index;
    const char* name;
    ControlKind::Tag kind;
    const char* skin;  // "" none
    Rect rect;
};

// Rows of the faceplate table, a few from each part of it.
const Row kRows[] = {
    {0, "low_on", ControlKind::Button, "button", {67, 19, 30, 30}},
    {2, "low_display", ControlKind::Canvas, "", {111, 81, 150, 74}},
    {5, "low_detect", ControlKind::Toggle, "toggle2", {189, 229, 46, 46}},
    {12, "low_mix", ControlKind::Knob, "knob", {250, 480, 64, 64}},
    {14, "mid_solo", ControlKind::Button, "button", {575, 19, 30, 30}},
    {18, "mid_detect", ControlKind::Toggle, "toggle2", {489, 229, 46, 46}},
    {23, "mid_crush_mode", ControlKind::Toggle, "toggle2", {367, 489, 46, 46}},
    {28, "high_display", ControlKind::Canvas, "", {711, 81, 150, 74}},
    {29, "high_gain", ControlKind::Knob, "knob", {660, 220, 64, 64}},
    {37, "high_level", ControlKind::Knob, "knob", {754, 480, 64, 64}},
    {38, "high_mix", ControlKind::Knob, "knob", {850, 480, 64, 64}},
    {39, "low_xover", ControlKind::Knob, "knob", {396, 612, 64, 64}},
    {40, "high_xover", ControlKind::Knob, "knob", {512, 612, 64, 64}},
    {41, "stereo", ControlKind::Toggle, "toggle3", {705, 621, 46, 46}},
    {42, "mix", ControlKind::Knob, "knob", {812, 612, 64, 64}},
};

TEST(ProductLayout, FortyThreeControlsOnA972By700FaceplateWithoutPages) {
    const Layout& l = editor_layout();
    EXPECT_EQ(&l, &editor_layout());
    ASSERT_EQ(l.controls.size(), 43u);
    EXPECT_THAT(l.page_groups, IsEmpty());
    EXPECT_EQ(l.width, 972);
    EXPECT_EQ(l.height, 700);
    EXPECT_EQ(l.faceplate.width, 972);
    EXPECT_EQ(l.faceplate.height, 700);
    for (uint16_t i = 0; i < l.controls.size(); ++i) {
        EXPECT_EQ(l.controls[i].index, i);
        EXPECT_FALSE(l.controls[i].page);
    }
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const ControlDef& c = control(r.index);
        EXPECT_EQ(c.name, r.name);
        EXPECT_EQ(c.kind.tag, r.kind);
        EXPECT_EQ(c.skin ? c.skin->name : "", r.skin);
        EXPECT_EQ(c.rect.x, r.rect.x);
        EXPECT_EQ(c.rect.y, r.rect.y);
        EXPECT_EQ(c.rect.w, r.rect.w);
        EXPECT_EQ(c.rect.h, r.rect.h);
    }
}

TEST(ProductLayout, TheBandsRepeatThreeHundredPixelsApart) {
    for (uint16_t i = 0; i < kControlsPerBand; ++i) {
        const ControlDef& low = control(i);
        for (uint16_t b = 1; b < 3; ++b) {
            const ControlDef& c = control(b * kControlsPerBand + i);
            EXPECT_EQ(c.rect.x, low.rect.x + 300 * b) << c.name;
            EXPECT_EQ(c.rect.y, low.rect.y) << c.name;
            EXPECT_EQ(c.kind.tag, low.kind.tag) << c.name;
            EXPECT_EQ(c.skin, low.skin) << c.name;
            EXPECT_EQ(c.name.substr(c.name.find('_') + 1), low.name.substr(4));
        }
    }
}

TEST(ProductLayout, SkinsHaveTheirFramesSizesAndThreeScales) {
    struct SkinRow {
        uint16_t control;
        const char* name;
        size_t frames;
        float size, sweep, period;
    };
    const SkinRow rows[] = {
        {3, "knob", 7, 64, 270, 15},
        {0, "button", 2, 30, 270, 0},
        {5, "toggle2", 2, 46, 270, 0},
        {41, "toggle3", 3, 46, 270, 0},
    };
    for (const SkinRow& r : rows) {
        SCOPED_TRACE(r.name);
        const Skin* s = control(r.control).skin;
        ASSERT_TRUE(s);
        EXPECT_EQ(s->name, r.name);
        EXPECT_EQ(s->images.size(), r.frames);
        EXPECT_EQ(s->sweep, r.sweep);
        EXPECT_EQ(s->period, r.period);
        for (const ImageAsset& a : s->images) {
            EXPECT_EQ(a.source, ImageAsset::Embedded);
            EXPECT_EQ(a.width, r.size);
            EXPECT_EQ(a.height, r.size);
            ASSERT_EQ(a.variants.size(), 3u);
            EXPECT_EQ(a.variants[0].scale, 1.0f);
            EXPECT_EQ(a.variants[1].scale, 1.5f);
            EXPECT_EQ(a.variants[2].scale, 2.0f);
        }
    }
    // The three-way switch's foot and head are the very images of the two-way one.
    const Skin* two = control(5).skin;
    const Skin* three = control(41).skin;
    EXPECT_EQ(three->images[0].variants.data(), two->images[0].variants.data());
    EXPECT_EQ(three->images[2].variants.data(), two->images[1].variants.data());
    EXPECT_NE(three->images[1].variants.data(), two->images[0].variants.data());
    EXPECT_EQ(editor_layout().faceplate.variants.size(), 3u);
}

struct ProductState : ::testing::Test {
    HostRecord record;
    EditorState state = build_editor_state(std::make_unique<RecordingHost>(record));

    void set(uint32_t param, float v) { state.model.edit(EditSource::Host).set_value(param, v); }
    bool inactive(uint16_t c) { return state.bindings[c]->view(state.model).inactive; }
};

TEST_F(ProductState, BuildsFromTheRealTableWithEveryBindingValidated) {
    EXPECT_EQ(state.layout, &editor_layout());
    EXPECT_EQ(state.model.param_count(), 38u);
    EXPECT_EQ(state.bindings.size(), 43u);
    EXPECT_THAT(record.sent, IsEmpty());  // no page groups, nothing edited
    // Every binding also passes its own validation again, on its control.
    for (const ControlDef& c : editor_layout().controls) {
        EXPECT_TRUE(state.bindings[c.index]->validate(c, param_table(), editor_layout())) << c.name;
    }
    ASSERT_EQ(state.widget_factories.size(), 3u);
    EXPECT_EQ(state.widget_factories[0].first, 2);
    EXPECT_EQ(state.widget_factories[1].first, 15);
    EXPECT_EQ(state.widget_factories[2].first, 28);
    auto* stereo = dynamic_cast<ParamSelector*>(state.bindings[41].get());
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->position_count(), 3);
}

TEST_F(ProductState, EachControlReadsItsParameterAndItsGates) {
    for (uint32_t b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const uint16_t c0 = uint16_t(13 * b);
        const uint32_t p0 = 11 * b, on = p0 + kSlotOn, gain = p0 + kSlotGain, autog = p0 + kSlotAutoGain;
        EXPECT_THAT(state.bindings[c0 + 3]->params(), ElementsAre(gain, on, autog));
        EXPECT_THAT(state.bindings[c0 + 4]->params(), ElementsAre(autog, on));
        EXPECT_THAT(state.bindings[c0 + 6]->params(), ElementsAre(p0 + kSlotDecay, on, autog));
        EXPECT_THAT(state.bindings[c0 + 11]->params(), ElementsAre(p0 + kSlotLevel));
        EXPECT_THAT(state.bindings[c0 + 2]->params(), ElementsAre(on));
        EXPECT_THAT(state.bindings[c0 + 1]->params(), ElementsAre(kParamSolo));
        // A change of On redraws every gated control and the display, but not Level or Solo.
        EXPECT_THAT(state.param_controls[on], ElementsAre(c0 + 0, c0 + 2, c0 + 3, c0 + 4, c0 + 5, c0 + 6, c0 + 7,
                                                          c0 + 8, c0 + 9, c0 + 10, c0 + 12));
        EXPECT_THAT(state.param_controls[autog], ElementsAre(c0 + 3, c0 + 4, c0 + 5, c0 + 6));
    }
    EXPECT_THAT(state.param_controls[kParamSolo], ElementsAre(1, 14, 27));
    EXPECT_THAT(state.param_controls[kParamStereo], ElementsAre(41));
}

TEST_F(ProductState, GreyingFollowsOnAndAutoGainInEveryBand) {
    // Offsets within a band: 0 on, 1 solo, 2 display, 3 gain, 4 auto gain, 5 detect,
    // 6 decay, 7 gamma, 8 bit depth, 9 smoothing, 10 crush mode, 11 level, 12 mix.
    struct Case {
        float on, auto_gain;
        std::vector<uint16_t> inactive;
    };
    const Case cases[] = {
        {1, 1, {3}},
        {1, 0, {5, 6}},
        {0, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 12}},
        {0, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 12}},
    };
    for (uint32_t b = 0; b < 3; ++b) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "band " << b << " on " << c.on << " auto " << c.auto_gain);
            set(11 * b + kSlotOn, c.on);
            set(11 * b + kSlotAutoGain, c.auto_gain);
            std::vector<uint16_t> got;
            for (uint16_t i = 0; i < kControlsPerBand; ++i) {
                if (inactive(uint16_t(13 * b + i))) got.push_back(i);
            }
            EXPECT_EQ(got, c.inactive);
        }
    }
    for (uint16_t g = 39; g < 43; ++g) EXPECT_FALSE(inactive(g));
    EXPECT_TRUE(binding::below_half(std::numeric_limits<float>::quiet_NaN()));
}

TEST_F(ProductState, SoloButtonsLightForTheirBandAndToggleIt) {
    auto click = [&](uint16_t c) {
        binding::dispatch_event(state.bindings, state.model, c, {c, ControlEvent::Click{{}, 1}});
    };
    set(kParamSolo, 1);
    EXPECT_EQ(state.bindings[1]->view(state.model).value, 1.0f);
    EXPECT_EQ(state.bindings[14]->view(state.model).value, 0.0f);
    EXPECT_EQ(state.bindings[1]->view(state.model).steps, 2);
    click(1);
    EXPECT_EQ(state.model.value(kParamSolo), 0.0f);

    struct Case {
        float solo, want;
    };
    for (const Case c : {Case{0, 2}, Case{2, 0}, Case{3, 2}}) {
        set(kParamSolo, c.solo);
        click(14);
        EXPECT_EQ(state.model.value(kParamSolo), c.want) << "from " << c.solo;
    }
}

TEST_F(ProductState, HoverTextOfTheLowGainKnob) {
    set(kSlotGain, 4);
    EXPECT_EQ(state.hover_text(3), "Low Gain  4.0 dB");
    EXPECT_EQ(state.hover_text(2), "Low On  Off");  // the display reads On
}

TEST(BandBindings, ElevenInSlotOrder) {
    for (uint32_t b = 0; b < 3; ++b) {
        Bindings bs = band_bindings(b);
        ASSERT_EQ(bs.size(), 11u);
        for (uint32_t s = 0; s < 11; ++s) EXPECT_EQ(bs[s]->params().front(), 11 * b + s);
        EXPECT_TRUE(dynamic_cast<ParamKnob*>(bs[kSlotLevel].get()));
        EXPECT_TRUE(dynamic_cast<ParamToggle*>(bs[kSlotOn].get()));
        auto* gain = dynamic_cast<GatedBinding*>(bs[kSlotGain].get());
        ASSERT_TRUE(gain);
        EXPECT_EQ(gain->rule(), GatedBinding::OnOrAutoGain);
        EXPECT_EQ(dynamic_cast<GatedBinding*>(bs[kSlotDetect].get())->rule(), GatedBinding::OnOrManualGain);
        EXPECT_EQ(dynamic_cast<GatedBinding*>(bs[kSlotMix].get())->rule(), GatedBinding::OnOnly);
    }
    EXPECT_THROW(band_bindings(3), Fault);
}

TEST(BandDisplayFactory, MakesAFreshUnseenDisplayOfItsBandAtEachCall) {
    HostRecord r;
    EditorState s = build_editor_state(std::make_unique<RecordingHost>(r));
    WidgetFactory f = band_display_factory(2);
    Shared<LiveWidget> a = f(s), b = f(s);
    EXPECT_FALSE(a.same_cell(b));
    EXPECT_TRUE(a.borrow_mut()->update(s));
    EXPECT_FALSE(a.borrow_mut()->update(s));
    EXPECT_TRUE(b.borrow_mut()->update(s));
}

}  // namespace
