// PresetBox: what it copies from the EditorState, and where it draws (arrow zones,
// the clip of the name, the star), checked on the pixels; plus a picture of the
// box in its states for docs/.
#include "ui/presets/preset_box.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/png.h"
#include "tests/ui/recording_host.h"
#include "tests/ui/widget_support.h"
#include "ui/editor.h"

namespace {

const ParamSpec kSpecs[] = {ParamSpec::continuous("Gain", 0, 1, 0).with_id(1)};
const ControlDef kControls[] = {{{0, 0, 200, 24}, "preset", nullptr, ControlKind::Preset, 0, std::nullopt}};
const Layout kLayout{kControls, {}, 220, 40, {}};

class Unbound final : public Binding {
public:
    void on_event(const ControlEvent&, EditContext&) override {}
    ControlState view(const Model&) const override { return {}; }
    std::span<const uint32_t> params() const override { return {}; }
    std::optional<std::string> tooltip_text(const Model&) const override { return std::nullopt; }
    Status validate(const ControlDef&, ParamTable, const Layout&) override { return {}; }
};

EditorState make_state(HostRecord& record) {
    Bindings b;
    b.push_back(std::make_unique<Unbound>());
    return EditorState(kLayout, kSpecs, std::move(b), std::make_unique<RecordingHost>(record));
}

// The box drawn on a blank canvas at a scale.
canvas::Pixmap render(const PresetBox& box, Rect rect, float scale, ControlState state = {}) {
    auto p = *canvas::Pixmap::create(uint32_t((rect.x + rect.w + 4) * scale), uint32_t((rect.y + rect.h + 4) * scale));
    box.draw(p.as_mut(), rect, canvas::Transform::from_scale(scale, scale), state);
    return p;
}

PresetBox box_with(std::optional<std::string> name, std::optional<std::string> status = std::nullopt,
                   bool modified = false) {
    PresetBox b;
    b.name = std::move(name);
    b.status = std::move(status);
    b.modified = modified;
    return b;
}

// Columns [x0, x1) of rows [y0, y1) that hold text-coloured (bright) pixels.
bool bright_in(const canvas::Pixmap& p, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            if (p.pixel(x, y)[1] > 120) return true;
    return false;
}

bool same_columns(const canvas::Pixmap& a, const canvas::Pixmap& b, uint32_t x0, uint32_t x1) {
    for (uint32_t y = 0; y < a.height(); ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 4; ++c)
                if (a.pixel(x, y)[c] != b.pixel(x, y)[c]) return false;
    return true;
}

TEST(PresetBox, UpdateCopiesNameStatusAndModified) {
    HostRecord record;
    EditorState state = make_state(record);
    PresetBox box;
    EXPECT_FALSE(box.update(state));  // both start with nothing
    state.preset_name = "Bass";
    EXPECT_TRUE(box.update(state));
    EXPECT_EQ(box.name, "Bass");
    EXPECT_FALSE(box.update(state));
    state.status = "Saved \xE2\x80\x9C" "Bass\xE2\x80\x9D";
    EXPECT_TRUE(box.update(state));
    EXPECT_EQ(box.status, state.status);
    state.preset_modified = true;
    EXPECT_TRUE(box.update(state));
    EXPECT_TRUE(box.modified);
    state.status.reset();
    state.preset_name = std::string("Bass");  // the same bytes again
    EXPECT_TRUE(box.update(state));          // the status went
    EXPECT_FALSE(box.update(state));
}

TEST(PresetBox, ArrowZonesFollowTheWidth) {
    struct Case {
        float w;
        float zone;
    };
    for (const Case c : {Case{40, 10}, Case{200, 16}, Case{60, 15}}) {
        const PresetBox box = box_with(std::string());
        const Rect r{2, 2, c.w, 24};
        const auto p = render(box, r, 1);
        const uint32_t cy = uint32_t(r.y + r.h / 2);
        // Each chevron's point lies 1.5 px from the centre of its zone, towards its side.
        const auto near = [&](float x) { return bright_in(p, uint32_t(x - 1), uint32_t(x + 1), cy - 1, cy + 1); };
        EXPECT_TRUE(near(r.x + c.zone / 2 - 1.5f)) << c.w;
        EXPECT_TRUE(near(r.x + r.w - c.zone / 2 + 1.5f)) << c.w;
        EXPECT_FALSE(near(r.x + c.zone / 2 + 4)) << c.w;  // nothing beside them
        EXPECT_FALSE(near(r.x + r.w - c.zone / 2 - 4)) << c.w;
        // Between the zones, with no text, the box is plain.
        EXPECT_FALSE(bright_in(p, uint32_t(r.x + c.zone + 1), uint32_t(r.x + r.w - c.zone - 1), 4, 24)) << c.w;
    }
}

TEST(PresetBox, LongNamesStopBeforeTheRightArrow) {
    const Rect r{2, 2, 200, 24};
    for (float scale : {1.0f, 2.0f}) {
        const std::string long_name = "A preset name far too long to fit inside this little box";
        const float e = r.x + r.w - 16;  // the right zone starts here
        const auto plain = render(box_with(long_name), r, scale);
        EXPECT_TRUE(bright_in(plain, uint32_t((e - 10) * scale), uint32_t(e * scale), 0, plain.height()));
        // Nothing of the name beyond the clip: the columns up to the arrow are the box's.
        const auto arrow_only = render(box_with(std::string()), r, scale);
        EXPECT_TRUE(same_columns(plain, arrow_only, uint32_t(e * scale), plain.width())) << scale;

        // With the star the name stops 8 px earlier, and the star sits in those 8 px.
        const auto starred = render(box_with(long_name, std::nullopt, true), r, scale);
        const auto star_only = render(box_with(std::string(), std::nullopt, true), r, scale);
        EXPECT_TRUE(same_columns(starred, star_only, uint32_t((e - 8) * scale), starred.width())) << scale;
        EXPECT_TRUE(bright_in(star_only, uint32_t((e - 8) * scale), uint32_t(e * scale), 0, star_only.height()));
        EXPECT_FALSE(bright_in(star_only, uint32_t((r.x + 16 + 1) * scale), uint32_t((e - 8) * scale), 0,
                               star_only.height()));

        // Cut with an ellipsis, not mid-letter by the clip; so is a long status text.
        for (const bool star : {false, true}) {
            const auto draw = [&](const std::string& name) { return render(box_with(name, std::nullopt, star), r, scale); };
            EXPECT_TRUE(widgettest::shows_cut_with_ellipsis(draw, long_name)) << scale << (star ? ", starred" : "");
        }
        const auto status = [&](const std::string& text) { return render(box_with(std::nullopt, text), r, scale); };
        EXPECT_TRUE(widgettest::shows_cut_with_ellipsis(status, long_name)) << scale << ", a status";
    }
}

TEST(PresetBox, WhatItShows) {
    const Rect r{2, 2, 200, 24};
    const auto same = [&](const PresetBox& a, const PresetBox& b, ControlState s = {}) {
        const auto pa = render(a, r, 1, s), pb = render(b, r, 1, s);
        return std::equal(pa.data().begin(), pa.data().end(), pb.data().begin());
    };
    EXPECT_TRUE(same(box_with(std::nullopt), box_with(std::string("Init"))));  // no preset: "Init"
    const std::string saved = "Saved \xE2\x80\x9C" "Bass\xE2\x80\x9D";
    // A status replaces the name and hides the star.
    EXPECT_TRUE(same(box_with(std::string("Bass"), saved, true), box_with(std::string(saved))));
    EXPECT_FALSE(same(box_with(std::string("Bass")), box_with(std::string("Bass"), std::nullopt, true)));
    // Hovering lightens the box.
    ControlState hovered;
    hovered.hovered = true;
    const auto plain = render(box_with(std::string("Bass")), r, 1);
    const auto lit = render(box_with(std::string("Bass")), r, 1, hovered);
    EXPECT_GT(lit.pixel(100, 5)[0], plain.pixel(100, 5)[0]);
    // A rect with no rounded shape draws no box; the arrows and the text still come.
    const auto flat = render(box_with(std::string("Bass")), Rect{2, 2, 200, 0}, 1);
    EXPECT_EQ(flat.pixel(100, 2)[3], 0);
}

TEST(PresetBox, TheGlyphCacheMustBeFree) {
    const PresetBox box = box_with(std::string("Bass"));
    auto cache = TextEngine::current().cache().borrow_mut();
    EXPECT_THROW(render(box, Rect{2, 2, 200, 24}, 1), Fault);
}

// A picture of the box's states at editor scale 2, for docs/preset_box.png.
TEST(PresetBox, Picture) {
    struct Row {
        PresetBox box;
        float w;
        bool hovered;
    };
    const Row rows[] = {
        {box_with(std::nullopt), 200, false},
        {box_with(std::string("Crunch \xE2\x80\x93 \xC3\x91" "and\xC3\xBA")), 200, false},
        {box_with(std::string("Crunch \xE2\x80\x93 \xC3\x91" "and\xC3\xBA"), std::nullopt, true), 200, true},
        {box_with(std::string("Deep Bass"), "Saved \xE2\x80\x9C" "Deep Bass\xE2\x80\x9D", true), 200, false},
        {box_with(std::string("A preset name far too long to fit in the box"), std::nullopt, true), 200, false},
        {box_with(std::string("Lo-Fi"), std::nullopt, false), 40, false},
    };
    const float scale = 2, pad = 10, row_h = 24;
    auto p = *canvas::Pixmap::create(uint32_t((200 + 2 * pad) * scale), uint32_t((pad + 6 * (row_h + pad)) * scale));
    const auto ts = canvas::Transform::from_scale(scale, scale);
    canvas::fill_rect(p.as_mut(), *canvas::Rect::from_xywh(0, 0, 220, 1000),
                      canvas::Paint::from_color(canvas::Color::from_rgba8(46, 42, 42, 255)), ts);
    float y = pad;
    for (const Row& row : rows) {
        ControlState s;
        s.hovered = row.hovered;
        row.box.draw(p.as_mut(), Rect{pad, y, row.w, row_h}, ts, s);
        y += row_h + pad;
    }
    const std::string out = std::string(MORVEX_BINARY_DIR) + "/preset_box.png";
    ASSERT_TRUE(canvas::write_png(out, p.as_ref())) << out;
}

}  // namespace
