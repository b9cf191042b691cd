#include "tools/render/offscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/layout.h"
#include "product/editor.h"
#include "product/params.h"
#include "tools/render/session.h"

namespace {

using offscreen::OffscreenEditor;

TEST(OffscreenSettings, KeysAndValues) {
    struct Case {
        const char* text;
        uint32_t index;
        float value;
    };
    const Case cases[] = {
        {"8=1", 8, 1},                     // table index
        {"id:9=0", 8, 0},                  // stable id of Low On
        {"ID:9=On", 8, 1},                 // a toggle's implied label
        {"Low On=off", 8, 0},              // a name, any letter case
        {" mid gain = 12.5 ", 11, 12.5f},  // blanks around key and value
        {"Stereo=Linked", 35, 2},          // a choice label
        {"Low Detect=peak", 9, 0},
        {"High Crush Mode=Symmetric", 27, 1},
        {"Solo=Mid", 37, 2},
        {"0=-3", 0, -3},  // the Model clamps later; the parser keeps plain numbers
    };
    for (const Case& c : cases) {
        const auto s = offscreen::parse_setting(morvex::param_table(), c.text);
        ASSERT_TRUE(s) << c.text << ": " << s.error();
        EXPECT_EQ(s->first, c.index) << c.text;
        EXPECT_EQ(s->second, c.value) << c.text;
    }
}

TEST(OffscreenSettings, RefusalsSayWhatDidNotMatch) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"8", "\"8\" is not KEY=VALUE"},
        {"38=1", "no parameter index 38 (there are 38)"},
        {"id:0=1", "no parameter has the id 0"},
        {"id:x=1", "\"id:x\" is not a parameter id"},
        {"Low Volume=1", "no parameter is called \"Low Volume\""},
        {"8=maybe", "\"maybe\" is neither a number nor a choice of Low On"},
        {"Stereo=wide", "\"wide\" is neither a number nor a choice of Stereo"},
        {"0=inf", "\"inf\" is not a finite value"},
        {"0=", "\"\" is neither a number nor a choice of Low Gain"},
    };
    for (const Case& c : cases) {
        const auto s = offscreen::parse_setting(morvex::param_table(), c.text);
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error(), c.error) << c.text;
    }
}

TEST(OffscreenScale, OnlySensibleScales) {
    for (float ok : {0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 0.25f, 4.0f}) EXPECT_TRUE(offscreen::check_scale(ok)) << ok;
    for (float bad : {0.0f, -1.0f, 0.2f, 4.5f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(offscreen::check_scale(bad)) << bad;
    }
    EXPECT_FALSE(offscreen::render(0, {}));
    const offscreen::Setting past{38, 1};
    const auto r = offscreen::render(1, {&past, 1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no parameter index 38 (there are 38)");
}

std::vector<DeviceRect> rects_of(std::span<const DeviceRect> r) { return {r.begin(), r.end()}; }

DeviceRect device(uint16_t control, float scale) {
    return layout::device_rect(morvex::editor_layout().controls[control].rect, scale);
}

bool holds(const std::vector<DeviceRect>& rects, const DeviceRect& r) {
    return std::find(rects.begin(), rects.end(), r) != rects.end();
}

TEST(OffscreenEditor, FirstPaintIsTheWholeFrameThenNothing) {
    OffscreenEditor e(1.5f);
    EXPECT_EQ(e.frame().width(), 1458u);
    EXPECT_EQ(e.frame().height(), 1050u);
    EXPECT_EQ(rects_of(e.paint()), (std::vector<DeviceRect>{{0, 0, 1458, 1050}}));
    EXPECT_TRUE(e.paint().empty());
    e.set_scale(2);
    EXPECT_EQ(rects_of(e.paint()), (std::vector<DeviceRect>{{0, 0, 1944, 1400}}));
    EXPECT_EQ(e.frame().width(), 1944u);
}

// A value damages exactly the controls that show it: the knob, and the band's display
// when the curve depends on it.
TEST(OffscreenEditor, AValueRedrawsOnlyTheControlsThatShowIt) {
    OffscreenEditor e(2.0f);
    e.paint();

    e.set_value(morvex::band_param(1, morvex::kSlotLevel), -6);
    EXPECT_EQ(rects_of(e.paint()), (std::vector<DeviceRect>{device(24, 2)})) << "mid level: its knob only";

    e.set_value(morvex::band_param(1, morvex::kSlotBitDepth), 2);
    const auto bits = rects_of(e.paint());
    EXPECT_EQ(bits.size(), 2u);
    EXPECT_TRUE(holds(bits, device(21, 2))) << "mid bit depth knob";
    EXPECT_TRUE(holds(bits, device(15, 2))) << "mid display";

    // Low On: the on button, the display's greying and every gated control of the band.
    e.set_value(morvex::band_param(0, morvex::kSlotOn), 1);
    const auto on = rects_of(e.paint());
    EXPECT_EQ(on.size(), 11u);
    for (uint16_t c : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}) EXPECT_TRUE(holds(on, device(c, 2))) << c;
    EXPECT_FALSE(holds(on, device(11, 2))) << "Level is never greyed";
}

TEST(OffscreenEditor, ValuesMoveTheControlsStates) {
    OffscreenEditor e(1.0f);
    e.set_value(morvex::kParamStereo, 0);
    e.set_value(morvex::band_param(2, morvex::kSlotOn), 0);
    e.paint();
    const auto states = e.states();
    ASSERT_EQ(states.size(), morvex::kControlCount);
    EXPECT_EQ(states[41].value, 0.0f) << "stereo at Mono";
    EXPECT_TRUE(states[28].inactive) << "high display greyed";
    EXPECT_TRUE(states[33].inactive) << "high gamma greyed";
    EXPECT_FALSE(states[37].inactive) << "high level stays";
    EXPECT_FALSE(states[26].inactive) << "high on stays";
}

int worst_difference(const canvas::Pixmap& a, const canvas::Pixmap& b) {
    int worst = 0;
    for (size_t i = 0; i < a.data().size(); ++i) worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
    return worst;
}

// Redrawing only the damage leaves the very frame a fresh render would draw.
TEST(OffscreenEditor, IncrementalPaintsMatchAFreshRender) {
    for (float scale : {1.0f, 1.25f, 2.0f}) {
        OffscreenEditor e(scale);
        e.paint();
        const offscreen::Setting settings[] = {
            {morvex::band_param(0, morvex::kSlotOn), 1},
            {morvex::band_param(0, morvex::kSlotGain), 7},
            {morvex::band_param(1, morvex::kSlotAutoGain), 0},
            {morvex::band_param(2, morvex::kSlotCrushMode), 1},
            {morvex::kParamSolo, 3},
            {morvex::kParamHighXover, 6000},
        };
        for (const auto& [index, value] : settings) {
            e.set_value(index, value);
            e.paint();
        }
        const auto fresh = offscreen::render(scale, settings);
        ASSERT_TRUE(fresh) << fresh.error();
        // Exactly: a tile draws what the whole frame draws.
        EXPECT_EQ(worst_difference(e.frame(), *fresh), 0) << scale;
    }
}

TEST(OffscreenEditor, CutKeepsTheRectangleInsideTheFrame) {
    const auto frame = offscreen::render(1, {});
    ASSERT_TRUE(frame);
    const auto part = offscreen::cut(*frame, {960, 690, 40, 40});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 12u);
    EXPECT_EQ(part->height(), 10u);
    EXPECT_TRUE(std::equal(part->pixel(0, 0), part->pixel(0, 0) + 4, frame->pixel(960, 690)));
    EXPECT_FALSE(offscreen::cut(*frame, {972, 0, 5, 5}));
}

// A script's mistakes name their line and what could not be read or done.
TEST(Session, MistakesNameTheLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"move 1 2\nhop 3", "line 2: no command \"hop\""},
        {"# a comment\n\nmove 1 x", "line 3: \"x\" is not a number"},
        {"scale 9", "line 1: an editor scale is 0.25 to 4, not 9"},
        {"set Volume=3", "line 1: no parameter is called \"Volume\""},
        {"press twice", "line 1: \"twice\" is not a modifier or a button"},
        {"key Shift", "line 1: Shift alone sends no key"},
        {"text \"abc", "line 1: a quote is not closed"},
        {"action popup fader", "line 1: no control is called \"fader\""},
        {"action popup 43", "line 1: no control 43 (there are 43)"},
        {"panel mix dialog", "line 1: no panel \"dialog\" (save-dialog, confirm, text-field)"},
        {"png", "line 1: png needs a name, and may have X Y W H"},
        {"png far 2000 0 10 10", "line 1: the rectangle lies outside the frame"},
        {"wait -5", "line 1: wait takes 0 to 600000 ms"},
    };
    for (const Case& c : cases) {
        const Status r = session::run(c.script, [](const std::string&, const canvas::Pixmap&) -> Status { return {}; });
        ASSERT_FALSE(r) << c.script;
        EXPECT_EQ(r.error(), c.error) << c.script;
    }
}

// What a script does reaches the editor as a window's input would: a drag edits the
// value, a picture is the frame or a logical part of it at the scale.
TEST(Session, ADragMovesTheKnobAndPicturesAreTaken) {
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> taken;
    const Status r = session::run("scale 1.5\nmove 486 382\npress\ndrag 0 -40 8\nrelease\npng whole\npng knob 454 350 64 64\n",
                                  [&](const std::string& name, const canvas::Pixmap& p) -> Status {
                                      taken.push_back({name, {p.width(), p.height()}});
                                      return {};
                                  });
    ASSERT_TRUE(r) << r.error();
    using Taken = std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>>;
    EXPECT_EQ(taken, (Taken{{"whole", {1458, 1050}}, {"knob", {96, 96}}}));
    const Status stop = session::run("png a\npng b", [](const std::string& name, const canvas::Pixmap&) -> Status {
        if (name == "a") return Error{"disk full"};
        return {};
    });
    EXPECT_EQ(stop.error(), "line 1: disk full");
}

}  // namespace
