#include "core/compositor.h"

#include <gtest/gtest.h>

#include "core/assets.h"
#include "core/raster.h"
#include "core/widget.h"
#include "draw_support.h"

using drawtest::AssetStore;
using drawtest::ColorU8;
using drawtest::expect_fault;
using drawtest::px;
using drawtest::SolidFaceplate;

namespace {

constexpr ColorU8 kFace{10, 20, 30, 255};

// Fills the whole canvas it is given, so tests see exactly what of the tile is kept.
class FloodWidget final : public Widget {
public:
    explicit FloodWidget(ColorU8 c, bool own_inactive = false) : c_(c), own_inactive_(own_inactive) {}
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override {
        ++draws;
        last_rect = rect;
        last_ts = ts;
        last_value = state.value;
        canvas_size = {canvas.width, canvas.height};
        for (uint32_t y = 0; y < canvas.height; ++y)
            for (uint32_t x = 0; x < canvas.width; ++x) {
                uint8_t* q = canvas.pixel(x, y);
                q[0] = c_.r, q[1] = c_.g, q[2] = c_.b, q[3] = c_.a;
            }
    }
    bool draws_inactive_itself() const override { return own_inactive_; }

    int draws = 0;
    Rect last_rect;
    canvas::Transform last_ts;
    float last_value = -1;
    std::pair<uint32_t, uint32_t> canvas_size;

private:
    ColorU8 c_;
    bool own_inactive_;
};

class TestOverlay final : public Overlay {
public:
    TestOverlay(Rect bounds, std::optional<Rect> opaque, int* draws = nullptr)
        : bounds_(bounds), opaque_(opaque), draws_(draws) {}
    Rect bounds() const override { return bounds_; }
    void draw(canvas::PixmapMut, const canvas::Transform&) override {
        if (draws_) ++*draws_;
    }
    std::optional<Rect> opaque_rect() const override { return opaque_; }

private:
    Rect bounds_;
    std::optional<Rect> opaque_;
    int* draws_;
};

// A 100 x 80 faceplate with two controls.
struct Fixture {
    ControlDef defs[2] = {
        {{10, 10, 20, 20}, "a", nullptr, ControlKind::Knob, 0, std::nullopt},
        {{50, 40, 30, 10}, "b", nullptr, ControlKind::Button, 1, std::nullopt},
    };
    Layout layout{defs, {}, 100, 80, {}};
    FloodWidget* w[2] = {};

    Compositor make(ColorU8 c0 = {200, 0, 0, 255}, ColorU8 c1 = {0, 200, 0, 255}, bool own_inactive = false) {
        std::vector<std::unique_ptr<Widget>> ws;
        auto a = std::make_unique<FloodWidget>(c0, own_inactive);
        auto b = std::make_unique<FloodWidget>(c1, own_inactive);
        w[0] = a.get();
        w[1] = b.get();
        ws.push_back(std::move(a));
        ws.push_back(std::move(b));
        return Compositor(layout, std::move(ws));
    }
};

std::vector<DeviceRect> list(std::span<const DeviceRect> s) { return {s.begin(), s.end()}; }

TEST(Compositor, FreshFrameAndScales) {
    // The product's faceplate size.
    const Layout product{{}, {}, 972, 700, {}};
    Compositor c(product, {});
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{972, 700}));
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{0, 0, 972, 700}}));
    c.set_scale(1.5f);
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{1458, 1050}));
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{0, 0, 1458, 1050}}));
    c.set_scale(0.75f);
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{729, 525}));
    c.set_scale(2);
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{1944, 1400}));
    // Never below one pixel.
    c.set_scale(0);
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{1, 1}));
}

TEST(Compositor, OneWidgetPerControl) {
    Fixture f;
    expect_fault([&] { Compositor c(f.layout, {}); }, "one widget per control is required");
}

TEST(CompositorDamage, AddDamageRules) {
    Fixture f;
    struct Case {
        const char* name;
        std::vector<DeviceRect> before;
        DeviceRect add;
        std::vector<DeviceRect> after;
    };
    const Case cases[] = {
        {"wholly outside changes nothing", {{1, 1, 5, 5}}, {200, 10, 5, 5}, {{1, 1, 5, 5}}},
        {"zero size changes nothing", {{1, 1, 5, 5}}, {20, 20, 0, 5}, {{1, 1, 5, 5}}},
        {"inside an existing one changes nothing", {{0, 0, 50, 50}}, {10, 10, 5, 5}, {{0, 0, 50, 50}}},
        {"containing two leaves one, at the end",
         {{1, 1, 5, 5}, {60, 60, 5, 5}, {20, 20, 5, 5}},
         {15, 15, 20, 20},
         {{1, 1, 5, 5}, {60, 60, 5, 5}, {15, 15, 20, 20}}},
        {"partly overlapping rects are both kept", {{0, 0, 10, 10}}, {5, 5, 10, 10}, {{0, 0, 10, 10}, {5, 5, 10, 10}}},
        {"clipped to the frame", {}, {-5, 70, 20, 20}, {{0, 70, 15, 10}}},
        {"an equal rect is absorbed", {{3, 3, 4, 4}}, {3, 3, 4, 4}, {{3, 3, 4, 4}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Compositor comp = f.make();
        auto target = drawtest::solid(100, 80, {});
        SolidFaceplate face(100, 80, kFace);
        const ControlState states[2] = {};
        (void)comp.render(target.as_mut(), face, states);  // empties the damage list
        for (const DeviceRect& r : k.before) comp.add_damage(r);
        comp.add_damage(k.add);
        EXPECT_EQ(list(comp.damage()), k.after);
    }
}

TEST(CompositorDamage, DamageControlUnderOpaqueOverlays) {
    Fixture f;
    struct Case {
        const char* name;
        std::optional<Rect> opaque;
        bool damaged;
    };
    // Control 0 is (10, 10, 20, 20).
    const Case cases[] = {
        {"one pixel larger on every side suppresses", Rect{9, 9, 22, 22}, false},
        {"exactly the control's rect does not", Rect{10, 10, 20, 20}, true},
        {"no opaque rect", std::nullopt, true},
        {"two pixels or less are never opaque", Rect{9, 9, 2, 2}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Compositor c = f.make();
        auto target = drawtest::solid(100, 80, {});
        SolidFaceplate face(100, 80, kFace);
        const ControlState states[2] = {};
        c.push_overlay(std::make_unique<TestOverlay>(Rect{0, 0, 1, 1}, k.opaque));
        (void)c.render(target.as_mut(), face, states);
        ASSERT_TRUE(c.damage().empty());
        c.damage_control(0);
        EXPECT_EQ(!c.damage().empty(), k.damaged);
    }
    // The top layer counts too.
    Compositor c = f.make();
    c.set_top_overlay(std::make_unique<TestOverlay>(Rect{0, 0, 1, 1}, Rect{0, 0, 100, 80}));
    c.damage_all();
    auto target = drawtest::solid(100, 80, {});
    SolidFaceplate face(100, 80, kFace);
    const ControlState states[2] = {};
    (void)c.render(target.as_mut(), face, states);
    c.damage_control(1);
    EXPECT_TRUE(c.damage().empty());
    expect_fault([&] { c.damage_control(2); }, "control position 2 is out of range (2 controls)");
}

TEST(CompositorDamage, IsControlDamaged) {
    Fixture f;
    Compositor c = f.make();
    auto target = drawtest::solid(100, 80, {});
    SolidFaceplate face(100, 80, kFace);
    const ControlState states[2] = {};
    (void)c.render(target.as_mut(), face, states);
    c.add_damage({29, 29, 1, 1});  // the last pixel of control 0
    EXPECT_TRUE(c.is_control_damaged(0));
    EXPECT_FALSE(c.is_control_damaged(1));
    c.set_scale(2);  // control 0 is (20, 20, 40, 40) now
    EXPECT_TRUE(c.is_control_damaged(1));
}

TEST(CompositorRender, NoDamageDrawsNothing) {
    Fixture f;
    Compositor c = f.make();
    auto target = drawtest::solid(100, 80, {1, 2, 3, 4});
    SolidFaceplate face(100, 80, kFace);
    const ControlState states[2] = {};
    EXPECT_EQ(c.render(target.as_mut(), face, states).size(), 1u);
    target = drawtest::solid(100, 80, {1, 2, 3, 4});
    EXPECT_TRUE(c.render(target.as_mut(), face, states).empty());
    EXPECT_EQ(px(target, 50, 50), (ColorU8{1, 2, 3, 4}));
    EXPECT_EQ(face.calls, 1);
}

TEST(CompositorRender, FullFrameLayersFaceplateAndControls) {
    Fixture f;
    Compositor c = f.make();
    auto target = drawtest::solid(100, 80, {});
    SolidFaceplate face(100, 80, kFace);
    ControlState states[2] = {};
    states[1].value = 0.25f;
    const auto drawn = c.render(target.as_mut(), face, states);
    EXPECT_EQ(list(drawn), (std::vector<DeviceRect>{{0, 0, 100, 80}}));
    EXPECT_TRUE(c.damage().empty());
    // Each widget floods the whole tile, so the later control wins everywhere.
    EXPECT_EQ(px(target, 0, 0), (ColorU8{0, 200, 0, 255}));
    EXPECT_EQ(f.w[1]->last_value, 0.25f);
    EXPECT_EQ(f.w[1]->last_rect.x, 50);
}

TEST(CompositorRender, TileIsGrownByOnePixelAndOnlyTheRectIsWritten) {
    Fixture f;
    Compositor c = f.make();
    c.set_scale(2);  // 200 x 160
    auto target = drawtest::solid(200, 160, {});
    SolidFaceplate face(100, 80, kFace);
    const ControlState states[2] = {};
    (void)c.render(target.as_mut(), face, states);
    target = drawtest::solid(200, 160, {7, 7, 7, 7});

    // Inside: grown on every side. Control 0 is (20, 20, 40, 40) at scale 2.
    c.add_damage({30, 30, 10, 10});
    (void)c.render(target.as_mut(), face, states);
    EXPECT_EQ(f.w[0]->canvas_size, (std::pair<uint32_t, uint32_t>{12, 12}));
    const canvas::Transform& ts = f.w[0]->last_ts;
    EXPECT_EQ(ts.sx, 2);
    EXPECT_EQ(ts.sy, 2);
    float ox = 0, oy = 0;
    ts.map(0, 0, ox, oy);
    EXPECT_EQ(ox, -29);
    EXPECT_EQ(oy, -29);
    // The corner travels as a whole-pixel shift, so tiles compute what whole frames do.
    EXPECT_EQ(ts.ox, -29);
    EXPECT_EQ(ts.oy, -29);
    EXPECT_EQ(px(target, 30, 30), (ColorU8{200, 0, 0, 255}));
    EXPECT_EQ(px(target, 39, 39), (ColorU8{200, 0, 0, 255}));
    EXPECT_EQ(px(target, 29, 30), (ColorU8{7, 7, 7, 7}));
    EXPECT_EQ(px(target, 40, 39), (ColorU8{7, 7, 7, 7}));

    // On the frame's edge: the tile is clipped there.
    c.add_damage({190, 150, 10, 10});
    f.w[1]->draws = 0;
    (void)c.render(target.as_mut(), face, states);
    EXPECT_EQ(f.w[1]->draws, 0);  // control 1 (100..160, 80..100) does not meet it
    EXPECT_EQ(px(target, 199, 159), kFace);
    EXPECT_EQ(px(target, 189, 159), (ColorU8{7, 7, 7, 7}));
}

TEST(CompositorRender, InactiveBlend) {
    struct Case {
        uint8_t drawn, beneath, want;
    };
    const Case cases[] = {{255, 0, 102}, {0, 255, 153}, {77, 77, 77}, {0, 0, 0}, {255, 255, 255}};
    for (const Case& k : cases) EXPECT_EQ(Compositor::inactive_blend(k.drawn, k.beneath), k.want);

    Fixture f;
    Compositor c = f.make({255, 255, 255, 255}, {255, 255, 255, 255});
    auto target = drawtest::solid(100, 80, {});
    SolidFaceplate face(100, 80, {0, 0, 0, 255});
    ControlState states[2] = {};
    states[0].inactive = true;
    (void)c.render(target.as_mut(), face, states);
    // Control 0 floods the tile, but only its own rect gets the inactive look; control 1
    // then floods everything again.
    EXPECT_EQ(px(target, 5, 5), (ColorU8{255, 255, 255, 255}));

    Fixture g;
    Compositor d = g.make({255, 255, 255, 255}, {255, 255, 255, 255});
    states[0].inactive = false;
    states[1].inactive = true;
    (void)d.render(target.as_mut(), face, states);
    EXPECT_EQ(px(target, 55, 45), (ColorU8{255, 255, 255, 255}));  // beneath: control 0's white
    // A widget that paints its own inactive look is left alone.
    Fixture h;
    h.defs[0].rect = {0, 0, 1, 1};
    Compositor e = h.make({255, 255, 255, 255}, {255, 0, 0, 255}, true);
    (void)e.render(target.as_mut(), face, states);
    EXPECT_EQ(px(target, 55, 45), (ColorU8{255, 0, 0, 255}));
}

TEST(CompositorRender, InactiveBlendOverTheFaceplate) {
    ControlDef defs[1] = {{{2, 2, 4, 4}, "a", nullptr, ControlKind::Knob, 0, std::nullopt}};
    const Layout layout{defs, {}, 10, 10, {}};
    // A painter that draws only its rect: opaque white.
    class Box final : public Widget {
        void draw(canvas::PixmapMut canvas, const Rect& r, const canvas::Transform& ts, const ControlState&) override {
            canvas::fill_rect(canvas, *canvas::Rect::from_xywh(r.x, r.y, r.w, r.h),
                              canvas::Paint::from_color(canvas::Color::white()), ts);
        }
    };
    std::vector<std::unique_ptr<Widget>> ws;
    ws.push_back(std::make_unique<Box>());
    Compositor c(layout, std::move(ws));
    auto target = drawtest::solid(10, 10, {});
    SolidFaceplate face(10, 10, {0, 255, 0, 255});
    ControlState st{};
    st.inactive = true;
    (void)c.render(target.as_mut(), face, {&st, 1});
    EXPECT_EQ(px(target, 3, 3), (ColorU8{102, 255, 102, 255}));
    EXPECT_EQ(px(target, 1, 1), (ColorU8{0, 255, 0, 255}));
}

TEST(CompositorRender, FatalArguments) {
    Fixture f;
    Compositor c = f.make();
    SolidFaceplate face(100, 80, kFace);
    auto small = drawtest::solid(99, 80, {});
    const ControlState states[2] = {};
    expect_fault([&] { (void)c.render(small.as_mut(), face, states); },
                 "render target must match Compositor::frame_size()");
    auto target = drawtest::solid(100, 80, {});
    expect_fault([&] { (void)c.render(target.as_mut(), face, {states, 1}); }, "one state per control");
    // A control whose index has no state.
    Fixture g;
    g.defs[1].index = 5;
    Compositor d = g.make();
    expect_fault([&] { (void)d.render(target.as_mut(), face, states); },
                 "control \"b\" has index 5 but there are 2 states");
    // A faceplate smaller than the frame.
    Compositor e = f.make();
    SolidFaceplate tiny(50, 80, kFace);
    expect_fault([&] { (void)e.render(target.as_mut(), tiny, states); },
                 "the faceplate raster (50 x 80) must cover the frame (100 x 80)");
}

TEST(CompositorOverlays, DamageAndDrawing) {
    Fixture f;
    Compositor c = f.make();
    auto target = drawtest::solid(100, 80, {});
    SolidFaceplate face(100, 80, kFace);
    const ControlState states[2] = {};
    (void)c.render(target.as_mut(), face, states);

    int draws = 0;
    c.push_overlay(std::make_unique<TestOverlay>(Rect{60.5f, 5, 10, 10}, std::nullopt, &draws));
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{60, 5, 11, 10}}));
    (void)c.render(target.as_mut(), face, states);
    EXPECT_EQ(draws, 1);
    c.pop_overlay();
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{60, 5, 11, 10}}));
    EXPECT_EQ(c.overlay_count(), 0u);
    c.pop_overlay();  // nothing left: nothing happens

    (void)c.render(target.as_mut(), face, states);
    std::vector<std::unique_ptr<Overlay>> layers;
    layers.push_back(std::make_unique<TestOverlay>(Rect{0, 0, 5, 5}, std::nullopt));
    c.set_overlays(std::move(layers));
    std::vector<std::unique_ptr<Overlay>> next;
    next.push_back(std::make_unique<TestOverlay>(Rect{20, 60, 5, 5}, std::nullopt));
    c.set_overlays(std::move(next));
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{0, 0, 5, 5}, {20, 60, 5, 5}}));

    (void)c.render(target.as_mut(), face, states);
    c.set_top_overlay(std::make_unique<TestOverlay>(Rect{1, 1, 2, 2}, std::nullopt));
    c.set_top_overlay(std::make_unique<TestOverlay>(Rect{90, 70, 2, 2}, std::nullopt));
    c.set_top_overlay(nullptr);
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{1, 1, 2, 2}, {90, 70, 2, 2}}));
}

TEST(CompositorOverlays, DamageUnderALayerIsMerged) {
    Fixture f;
    Compositor c = f.make();
    auto target = drawtest::solid(100, 80, {});
    SolidFaceplate face(100, 80, kFace);
    const ControlState states[2] = {};
    int draws = 0;
    c.push_overlay(std::make_unique<TestOverlay>(Rect{20, 20, 40, 40}, std::nullopt, &draws));
    (void)c.render(target.as_mut(), face, states);
    draws = 0;
    c.add_damage({10, 10, 15, 15});  // meets the layer
    c.add_damage({50, 50, 20, 20});  // meets the layer
    c.add_damage({80, 0, 5, 5});     // does not
    c.collect_damage();
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{80, 0, 5, 5}, {10, 10, 60, 60}}));
    (void)c.render(target.as_mut(), face, states);
    EXPECT_EQ(draws, 1);
}

TEST(CompositorBadge, BoxAndDamage) {
    EXPECT_EQ(Compositor::char_count("0.3.1"), 5u);
    EXPECT_EQ(Compositor::char_count("\xC3\xA9t\xE2\x82\xAC"), 3u);  // é t €
    EXPECT_EQ(Compositor::char_count("\xFF" "a"), 2u);             // a stray byte counts as one
    const Rect box = Compositor::badge_box(5, 700);
    EXPECT_FLOAT_EQ(box.x, 4);
    EXPECT_FLOAT_EQ(box.y, 682.5f);
    EXPECT_FLOAT_EQ(box.w, 34.5f);
    EXPECT_FLOAT_EQ(box.h, 13.5f);
    EXPECT_FLOAT_EQ(Compositor::badge_box(0, 700).w, 6);
    EXPECT_EQ(Compositor::badge_device_rect(5, 700, 1), (DeviceRect{4, 682, 35, 14}));
    EXPECT_EQ(Compositor::badge_device_rect(5, 700, 1.5f), (DeviceRect{6, 1023, 52, 21}));

    Fixture f;
    Compositor c = f.make();
    auto target = drawtest::solid(100, 80, {});
    SolidFaceplate face(100, 80, kFace);
    const ControlState states[2] = {};
    (void)c.render(target.as_mut(), face, states);
    c.set_badge(std::nullopt);
    EXPECT_TRUE(c.damage().empty());
    c.set_badge("0.3.1");
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{4, 62, 35, 14}}));
    (void)c.render(target.as_mut(), face, states);
    c.set_badge("0.3.1");
    EXPECT_TRUE(c.damage().empty());
    c.set_badge("1");  // the old box, then the new one (inside it: absorbed)
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{4, 62, 35, 14}}));
}

TEST(CompositorBadge, Glyphs) {
    EXPECT_EQ(Compositor::badge_glyph('1'), (std::array<uint8_t, 5>{2, 6, 2, 2, 7}));
    EXPECT_EQ(Compositor::badge_glyph('Q'), Compositor::badge_glyph('q'));
    EXPECT_EQ(Compositor::badge_glyph('q'), (std::array<uint8_t, 5>{2, 5, 5, 6, 3}));
    EXPECT_EQ(Compositor::badge_glyph('+'), (std::array<uint8_t, 5>{0, 2, 7, 2, 0}));
    EXPECT_EQ(Compositor::badge_glyph('z'), (std::array<uint8_t, 5>{7, 1, 2, 4, 7}));
    EXPECT_FALSE(Compositor::badge_glyph(' ').has_value());
    EXPECT_FALSE(Compositor::badge_glyph(',').has_value());  // in range, no glyph
    EXPECT_FALSE(Compositor::badge_glyph('_').has_value());
    EXPECT_FALSE(Compositor::badge_glyph('{').has_value());  // 123: past the range
    EXPECT_FALSE(Compositor::badge_glyph(0x20AC).has_value());
}

// The dots of a drawn text, as rows of '#' and '.'.
std::vector<std::string> dots(std::string_view text, uint32_t w) {
    auto p = drawtest::solid(w, 5, {});
    Compositor::draw_badge_text(p.as_mut(), text, 0, 0, 1, canvas::Color::white(), canvas::Transform::identity());
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < 5; ++y) {
        std::string row;
        for (uint32_t x = 0; x < w; ++x) row += px(p, x, y).a == 255 ? '#' : px(p, x, y).a == 0 ? '.' : '?';
        rows.push_back(row);
    }
    return rows;
}

TEST(CompositorBadge, DrawnDots) {
    // "1", a blank, then "A" drawn as "a": every character advances 4 dots.
    // Each row: "1", the dot after it, a blank character, "a", the dot after it.
    EXPECT_EQ(dots("1 A", 12), (std::vector<std::string>{
                                   ".#." "." "...." ".#." ".",
                                   "##." "." "...." "#.#" ".",
                                   ".#." "." "...." "###" ".",
                                   ".#." "." "...." "#.#" ".",
                                   "###" "." "...." "#.#" ".",
                               }));
    EXPECT_EQ(dots("1 A", 12), dots("1 a", 12));
    // Dots of 1.5 at scale 2 are 3 device pixels, without anti-aliasing.
    auto p = drawtest::solid(12, 16, {});
    Compositor::draw_badge_text(p.as_mut(), ".", 0, 0, 1.5f, canvas::Color::from_rgba8(230, 230, 230),
                                canvas::Transform::from_scale(2, 2));
    // Row 4, column 1: device pixels (3..6, 12..15).
    EXPECT_EQ(px(p, 3, 12), (ColorU8{230, 230, 230, 255}));
    EXPECT_EQ(px(p, 5, 14), (ColorU8{230, 230, 230, 255}));
    EXPECT_EQ(px(p, 2, 12).a, 0);
    EXPECT_EQ(px(p, 6, 12).a, 0);
    EXPECT_EQ(px(p, 4, 11).a, 0);
    EXPECT_EQ(px(p, 4, 15).a, 0);
}

TEST(CompositorBadge, RenderedBox) {
    const Layout layout{{}, {}, 60, 30, {}};
    Compositor c(layout, {});
    c.set_badge("1");
    auto target = drawtest::solid(60, 30, {});
    SolidFaceplate face(60, 30, {255, 255, 255, 255});
    (void)c.render(target.as_mut(), face, {});
    // Box (4, 12.5, 10.5, 13.5): black at alpha 200 over white, half covered on its top row.
    EXPECT_EQ(px(target, 5, 20), (ColorU8{55, 55, 55, 255}));
    EXPECT_EQ(px(target, 3, 20), (ColorU8{255, 255, 255, 255}));
    // The glyph's top dot: column 1 of "1" at (7 + 1.5, 15.5).
    EXPECT_EQ(px(target, 9, 16), (ColorU8{230, 230, 230, 255}));
    EXPECT_EQ(px(target, 7, 16), (ColorU8{55, 55, 55, 255}));
}

// --- page groups ---

struct PagedFixture {
    AssetStore store;
    std::vector<ImageAsset> pages;
    PageGroup groups[1];
    ControlDef defs[2];
    Layout layout;
    PagedFixture() {
        pages = {store.solid3(40, 20, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}),
                 store.solid3(40, 20, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255})};
        groups[0] = {"fx", pages, {10, 5, 20, 10}};
        defs[0] = {{12, 6, 4, 4}, "p0", nullptr, ControlKind::Canvas, 0, ControlPage{0, 0}};
        defs[1] = {{20, 6, 4, 4}, "p1", nullptr, ControlKind::Canvas, 1, ControlPage{0, 1}};
        layout = Layout{defs, groups, 40, 20, {}};
    }
    Compositor make() {
        std::vector<std::unique_ptr<Widget>> ws;
        ws.push_back(std::make_unique<FloodWidget>(ColorU8{0, 255, 0, 255}));
        ws.push_back(std::make_unique<FloodWidget>(ColorU8{255, 255, 0, 255}));
        return Compositor(layout, std::move(ws));
    }
};

TEST(CompositorPages, RegionShowsTheShownPageAndIsCachedPerScale) {
    PagedFixture f;
    Compositor c = f.make();
    auto target = drawtest::solid(40, 20, {});
    SolidFaceplate face(40, 20, kFace);
    const ControlState states[2] = {};
    // Only the region and its controls: keep the widgets out of the way.
    c.add_damage({});
    (void)c.render(target.as_mut(), face, states);
    EXPECT_TRUE(c.page_cached(0, 0));
    EXPECT_FALSE(c.page_cached(0, 1));
    EXPECT_EQ(px(target, 0, 0), (ColorU8{0, 255, 0, 255}));  // p0 floods the full-frame tile

    c.set_page(0, 0);  // already shown
    EXPECT_TRUE(c.damage().empty());
    c.set_page(0, 1);
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{10, 5, 20, 10}}));
    EXPECT_FALSE(c.is_control_damaged(0));  // not shown on page 1
    EXPECT_TRUE(c.is_control_damaged(1));
    (void)c.render(target.as_mut(), face, states);
    EXPECT_TRUE(c.page_cached(0, 1));
    EXPECT_EQ(c.shown_pages()[0], 1);

    c.set_scale(2);
    EXPECT_FALSE(c.page_cached(0, 0));
    EXPECT_FALSE(c.page_cached(0, 1));
    expect_fault([&] { c.set_page(0, 2); }, "page group fx has no page 2");
    expect_fault([&] { c.set_page(1, 0); }, "page group 1 is out of range (1 groups)");
}

TEST(CompositorPages, PageRasterUnderTheControls) {
    PagedFixture f;
    // Painters that draw nothing, to see the page.
    std::vector<std::unique_ptr<Widget>> ws;
    ws.push_back(std::make_unique<EmptyPainter>());
    ws.push_back(std::make_unique<EmptyPainter>());
    Compositor c(f.layout, std::move(ws));
    c.set_scale(1.5f);
    auto target = drawtest::solid(60, 30, {});
    SolidFaceplate face(40, 20, kFace);
    const ControlState states[2] = {};
    (void)c.render(target.as_mut(), face, states);
    EXPECT_EQ(px(target, 14, 7), kFace);                      // left of (15, 7.5 .. 45, 22.5)
    EXPECT_EQ(px(target, 15, 7), (ColorU8{255, 0, 0, 255}));  // floor(7.5) = 7
    EXPECT_EQ(px(target, 44, 22), (ColorU8{255, 0, 0, 255}));
    EXPECT_EQ(px(target, 45, 22), kFace);
    c.set_page(0, 1);
    (void)c.render(target.as_mut(), face, states);
    EXPECT_EQ(px(target, 30, 15), (ColorU8{0, 0, 255, 255}));
}

TEST(CompositorPages, RegionOffTheFrameIsFatal) {
    PagedFixture f;
    f.groups[0].rect = {50, 50, 10, 10};
    Compositor c = f.make();
    auto target = drawtest::solid(40, 20, {});
    SolidFaceplate face(40, 20, kFace);
    const ControlState states[2] = {};
    expect_fault([&] { (void)c.render(target.as_mut(), face, states); }, "a page group's region is on the faceplate");
}

TEST(CompositorPages, MissingNamedPageExpiresWithTheGeneration) {
    AssetStore store;
    const std::string name = "page/expiring#" + std::to_string(AssetRegistry::current_generation());
    const std::vector<ImageAsset> pages = {store.named(40, 20, {{1, name}})};
    const PageGroup groups[1] = {{"fx", pages, {10, 5, 20, 10}}};
    const Layout layout{{}, groups, 40, 20, {}};
    Compositor c(layout, {});
    auto target = drawtest::solid(40, 20, {});
    SolidFaceplate face(40, 20, kFace);
    (void)c.render(target.as_mut(), face, {});
    EXPECT_EQ(px(target, 15, 10), (ColorU8{32, 32, 36, 255}));  // the fallback colour
    EXPECT_TRUE(c.page_cached(0, 0));
    c.collect_damage();
    EXPECT_TRUE(c.damage().empty());  // same generation: kept

    AssetRegistry::current().borrow_mut()->add(name, drawtest::solid_png(40, 20, {9, 9, 9, 255}));
    c.collect_damage();
    EXPECT_FALSE(c.page_cached(0, 0));
    EXPECT_EQ(list(c.damage()), (std::vector<DeviceRect>{{10, 5, 20, 10}}));
    (void)c.render(target.as_mut(), face, {});
    EXPECT_EQ(px(target, 15, 10), (ColorU8{9, 9, 9, 255}));
    c.collect_damage();
    EXPECT_TRUE(c.damage().empty());  // no longer tied to a generation
}

}  // namespace

// --- a small scene: embedded PNG faceplate and skins, drawn through the painters ---

namespace scene {

constexpr ColorU8 kLeft{40, 60, 80, 255}, kRight{200, 180, 160, 255};
constexpr ColorU8 kOff{0, 0, 120, 255}, kOn{250, 220, 0, 255};
constexpr ColorU8 kDown{255, 0, 0, 255}, kMiddle{0, 255, 0, 255}, kUp{0, 0, 255, 255};

// The faceplate's left half and right half in two colours, drawn natively per scale.
std::vector<uint8_t> faceplate_png(uint32_t w, uint32_t h) {
    auto p = drawtest::solid(w, h, kLeft);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = w / 2; x < w; ++x) {
            uint8_t* q = p.pixel(x, y);
            q[0] = kRight.r, q[1] = kRight.g, q[2] = kRight.b, q[3] = kRight.a;
        }
    return drawtest::png_of(p);
}

struct Scene {
    AssetStore store;
    std::vector<ImageAsset> button_frames, toggle_frames;
    Skin button, toggle3;
    ControlDef defs[4];
    Layout layout;

    const ImageAsset& frame(ColorU8 c) { return store.solid3(10, 10, c, c, c); }

    Scene() {
        button_frames = {frame(kOff), frame(kOn)};
        toggle_frames = {frame(kDown), frame(kMiddle), frame(kUp)};
        button = {"button", button_frames, 270, 0};
        toggle3 = {"toggle3", toggle_frames, 270, 0};
        defs[0] = {{5, 5, 10, 10}, "on", &button, ControlKind::Button, 0, std::nullopt};
        defs[1] = {{25, 5, 10, 10}, "stereo", &toggle3, ControlKind::Toggle, 1, std::nullopt};
        defs[2] = {{5, 16, 10, 10}, "solo", &button, ControlKind::Button, 2, std::nullopt};
        defs[3] = {{25, 16, 10, 10}, "plain", nullptr, ControlKind::Button, 3, std::nullopt};
        const ImageAsset& face = store.embedded(40, 30, {{1, faceplate_png(40, 30)},
                                                         {1.5f, faceplate_png(60, 45)},
                                                         {2, faceplate_png(80, 60)}});
        layout = Layout{defs, {}, 40, 30, face};
    }

    Compositor make(std::vector<Shared<RasterCache>>& caches) {
        std::vector<std::unique_ptr<Widget>> ws;
        for (const ControlDef& d : defs) ws.push_back(widget::skin_widget(d, caches));
        return Compositor(layout, std::move(ws));
    }
};

}  // namespace scene

TEST(CompositorScene, SkinsOverTheFaceplateAtEachScale) {
    using namespace scene;
    Scene sc;
    std::vector<Shared<RasterCache>> caches;
    Compositor c = sc.make(caches);
    EXPECT_EQ(caches.size(), 2u);  // "on" and "solo" share the button's rasters
    ImageFaceplate face(sc.layout.faceplate);
    EXPECT_EQ(face.size(), (std::pair<float, float>{sc.layout.faceplate.width, sc.layout.faceplate.height}));
    ControlState states[4] = {};
    states[0].value = 1;     // on
    states[1].value = 0.5f;  // middle
    states[2].value = 1;
    states[2].inactive = true;
    states[3].value = 1;  // the vector button, on

    for (float s : {1.0f, 1.25f, 2.0f}) {
        SCOPED_TRACE(s);
        c.set_scale(s);
        const auto [w, h] = c.frame_size();
        auto target = drawtest::solid(w, h, {});
        const auto drawn = c.render(target.as_mut(), face, states);
        EXPECT_EQ(list(drawn), (std::vector<DeviceRect>{{0, 0, int32_t(w), int32_t(h)}}));
        auto at = [&](float lx, float ly) { return px(target, uint32_t(lx * s), uint32_t(ly * s)); };
        EXPECT_EQ(at(2, 2), kLeft);
        EXPECT_EQ(at(38, 28), kRight);
        EXPECT_EQ(at(10, 10), kOn);
        EXPECT_EQ(at(30, 10), kMiddle);
        // Greyed out: 40 % of the on frame over 60 % of the faceplate, byte by byte.
        const ColorU8 grey{Compositor::inactive_blend(kOn.r, kLeft.r), Compositor::inactive_blend(kOn.g, kLeft.g),
                           Compositor::inactive_blend(kOn.b, kLeft.b), 255};
        EXPECT_EQ(at(10, 21), grey);
        EXPECT_EQ(at(30, 21), (ColorU8{255, 154, 46, 255}));
        EXPECT_EQ(at(30, 16.5f), kRight);  // the vector button's inset
    }
}

TEST(CompositorScene, OneControlsDamage) {
    using namespace scene;
    Scene sc;
    std::vector<Shared<RasterCache>> caches;
    Compositor c = sc.make(caches);
    ImageFaceplate face(sc.layout.faceplate);
    c.set_scale(2);
    auto target = drawtest::solid(80, 60, {});
    ControlState states[4] = {};
    (void)c.render(target.as_mut(), face, states);
    EXPECT_EQ(px(target, 60, 20), kDown);

    states[1].value = 1;
    c.damage_control(1);
    EXPECT_FALSE(c.is_control_damaged(0));
    EXPECT_TRUE(c.is_control_damaged(1));
    EXPECT_EQ(list(c.render(target.as_mut(), face, states)), (std::vector<DeviceRect>{{50, 10, 20, 20}}));
    EXPECT_EQ(px(target, 60, 20), kUp);
    EXPECT_EQ(px(target, 49, 20), kRight);
    EXPECT_EQ(face.raster().rasters_made(), 1u);
}
