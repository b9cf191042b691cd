#include "core/widget.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/assets.h"
#include "core/telemetry.h"
#include "draw_support.h"

using drawtest::AssetStore;
using drawtest::ColorU8;
using drawtest::expect_fault;
using drawtest::px;

namespace {

constexpr ColorU8 kClear{0, 0, 0, 0};

// --- frame choices ---

TEST(KnobFrames, BodyFrameAndCapAngle) {
    struct Case {
        const char* name;
        float value;
        uint32_t body;
        float angle;
    };
    // The product's knob skin: 7 frames, sweep 270, period 15.
    const Case cases[] = {
        {"centre: cap unrotated, body 1", 0.5f, 1, 0},
        {"zero: -135 degrees, fmod gives -0, body 1", 0, 1, -135},
        {"one: +135, a multiple of 15", 1, 1, 135},
        {"0.51: 2.7 degrees, round(1.08) + 1", 0.51f, 2, 2.7f},
        {"one period further: body 2 again", 0.51f + 15.0f / 270.0f, 2, 17.7f},
        {"below 0 draws like 0", -3, 1, -135},
        {"above 1 draws like 1", 7, 1, 135},
        {"7.5 degrees in: round(3) + 1", 0.5f + 7.5f / 270.0f, 4, 7.5f},
        {"14 degrees in: round(5.6) = 6 wraps to body 1", 0.5f + 14.0f / 270.0f, 1, 14},
        {"negative angle wraps up: -5 is 10 into the period", 0.5f - 5.0f / 270.0f, 5, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = widget::knob_frames(c.value, 270, 15, 7);
        EXPECT_EQ(f.body, c.body);
        EXPECT_TRUE(f.rotated_cap);
        EXPECT_EQ(f.cap, 0u);
        EXPECT_NEAR(f.angle, c.angle, 1e-3);
    }
    // A one-frame skin with a period asks for frame 1, which is missing.
    EXPECT_EQ(widget::knob_frames(0.5f, 270, 15, 1).body, 1u);
    // No period: a film strip from three frames up, else a body and a turning cap.
    EXPECT_EQ(widget::knob_frames(0.5f, 270, 0, 5).body, 2u);
    EXPECT_FALSE(widget::knob_frames(0.5f, 270, 0, 5).rotated_cap);
    EXPECT_EQ(widget::knob_frames(1, 270, 0, 5).body, 4u);
    const auto two = widget::knob_frames(1, 270, 0, 2);
    EXPECT_EQ(two.body, 0u);
    EXPECT_EQ(two.cap, 1u);
    EXPECT_FLOAT_EQ(two.angle, 135);
}

TEST(SwitchAndTabFrames, Choices) {
    struct Case {
        const char* name;
        float value;
        uint32_t frames, want;
    };
    const Case cases[] = {
        {"toggle3 at 0", 0, 3, 0},          {"toggle3 at 0.25 (round half away)", 0.25f, 3, 1},
        {"toggle3 at 0.24", 0.24f, 3, 0},   {"toggle3 at 0.5", 0.5f, 3, 1},
        {"toggle3 at 1", 1, 3, 2},          {"toggle3 above 1", 4, 3, 2},
        {"two frames at exactly 0.5", 0.5f, 2, 1}, {"two frames below", 0.49f, 2, 0},
        {"NaN", NAN, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widget::switch_frame(c.value, c.frames), c.want);
    }
    EXPECT_EQ(widget::tab_frame(true, 0.7f, 2), 1u);
    EXPECT_EQ(widget::tab_frame(false, 0.7f, 2), 0u);
    EXPECT_EQ(widget::tab_frame(true, 0.7f, 4), 3u);
    EXPECT_EQ(widget::tab_frame(false, 0.7f, 4), 1u);
    EXPECT_EQ(widget::tab_frame(true, 0.2f, 4), 2u);
}

// --- painter choice ---

TEST(SkinWidget, PainterByKind) {
    AssetStore store;
    const auto frames = store.frames({store.solid3(8, 8, {1, 1, 1, 255}, {1, 1, 1, 255}, {1, 1, 1, 255}),
                                      store.solid3(8, 8, {2, 2, 2, 255}, {2, 2, 2, 255}, {2, 2, 2, 255})});
    const Skin skin{"s", frames, 270, 0};
    std::vector<Shared<RasterCache>> caches;
    auto make = [&](ControlKind kind, const Skin* s) {
        const ControlDef def{{0, 0, 8, 8}, "c", s, kind, 0, std::nullopt};
        return widget::skin_widget(def, caches);
    };
    auto is = [](const std::unique_ptr<Widget>& w, auto* type) {
        return dynamic_cast<std::remove_pointer_t<decltype(type)>*>(w.get()) != nullptr;
    };
    EXPECT_TRUE(is(make(ControlKind::Knob, &skin), (KnobImagePainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Fader, &skin), (FaderImagePainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Selector, &skin), (FaderImagePainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Toggle, &skin), (SwitchImagePainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Button, &skin), (SwitchImagePainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::radio(1, "r"), &skin), (SwitchImagePainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::tab(0, "g"), &skin), (TabImagePainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Dropdown, &skin), (DropdownBoxPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Canvas, &skin), (EmptyPainter*)nullptr));
    EXPECT_EQ(caches.size(), 1u);  // every skinned painter shares the one cache

    // Without a skin: the vector painter of the kind.
    EXPECT_TRUE(is(make(ControlKind::Knob, nullptr), (KnobPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Fader, nullptr), (FaderPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Selector, nullptr), (StepFaderPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Toggle, nullptr), (LeverPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Button, nullptr), (ButtonPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::radio(0, "r"), nullptr), (ButtonPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Preset, nullptr), (DropdownBoxPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Action, nullptr), (ActionPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::tab(0, "g"), nullptr), (TabPainter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Scope, nullptr), (HistoryGraph*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Meter, nullptr), (LedMeter*)nullptr));
    EXPECT_TRUE(is(make(ControlKind::Canvas, nullptr), (EmptyPainter*)nullptr));
    EXPECT_EQ(caches.size(), 1u);
    for (auto kind : {ControlKind::Knob, ControlKind::Fader, ControlKind::Meter, ControlKind::Canvas})
        EXPECT_FALSE(widget::default_widget(kind)->draws_inactive_itself());
}

// --- image painters over PNG skins ---

// A knob skin: frame 0 a cap that is clear but for a white bar at the top centre; frames
// 1..6 solid bodies of distinct colours. 16 logical px, variants at 1 and 2.
struct KnobSkin {
    AssetStore store;
    std::vector<ImageAsset> images;
    Skin skin;

    static ColorU8 body_colour(int k) { return {uint8_t(40 * k), 0, uint8_t(255 - 40 * k), 255}; }

    static canvas::Pixmap cap(uint32_t side) {
        auto p = drawtest::solid(side, side, kClear);
        for (uint32_t y = 0; y < side / 4; ++y)
            for (uint32_t x = side / 2 - side / 8; x < side / 2 + side / 8; ++x) {
                uint8_t* q = p.pixel(x, y);
                q[0] = q[1] = q[2] = q[3] = 255;
            }
        return p;
    }

    KnobSkin() {
        images.push_back(store.embedded(16, 16, {{1, drawtest::png_of(cap(16))}, {2, drawtest::png_of(cap(32))}}));
        for (int k = 1; k <= 6; ++k)
            images.push_back(store.embedded(16, 16, {{1, drawtest::solid_png(16, 16, body_colour(k))},
                                                     {2, drawtest::solid_png(32, 32, body_colour(k))}}));
        skin = {"knob", images, 270, 15};
    }
};

canvas::Transform tile_transform(float s) { return canvas::Transform::from_row(s, 0, 0, s, 0, 0); }

TEST(KnobImagePainter, DrawsBodyFrameAndTurnsTheCap) {
    KnobSkin k;
    std::vector<Shared<RasterCache>> caches;
    const ControlDef def{{4, 4, 16, 16}, "gain", &k.skin, ControlKind::Knob, 0, std::nullopt};
    auto w = widget::skin_widget(def, caches);
    for (float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        const uint32_t n = uint32_t(24 * s);
        auto canvas = drawtest::solid(n, n, kClear);
        ControlState st{};
        st.value = 0.51f;  // body frame 2, cap nearly upright
        w->draw(canvas.as_mut(), def.rect, tile_transform(s), st);
        const auto at = [&](float lx, float ly) { return px(canvas, uint32_t(lx * s), uint32_t(ly * s)); };
        EXPECT_EQ(at(5, 18), KnobSkin::body_colour(2));   // a corner of the body
        EXPECT_EQ(at(12, 5), (ColorU8{255, 255, 255, 255}));  // the bar, top centre
        EXPECT_EQ(at(3, 3), kClear);                      // outside the control

        canvas = drawtest::solid(n, n, kClear);
        st.value = 1;  // +135 degrees: the bar points down right
        w->draw(canvas.as_mut(), def.rect, tile_transform(s), st);
        EXPECT_EQ(at(5, 5), KnobSkin::body_colour(1));
        EXPECT_EQ(at(12, 5), KnobSkin::body_colour(1));
        EXPECT_EQ(at(16, 16), (ColorU8{255, 255, 255, 255}));
    }
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_EQ(caches[0].borrow()->last_scale, 2.0f);
}

// A frame's raster is round(size x scale) pixels: at 0.75 and 1.25 a 30 px frame is half a
// pixel larger than its control. What lies past the control's device rectangle would stay
// stale when only the control is damaged, so the painters keep inside it.
TEST(ImagePainters, FramesStayInsideTheControlsDeviceRect) {
    AssetStore store;
    const ColorU8 on{200, 40, 40, 255};
    const auto frames = store.frames({store.solid3(30, 30, on, on, on), store.solid3(30, 30, on, on, on)});
    const Skin skin{"button", frames, 270, 0};
    struct Case {
        ControlKind kind;
        float scale;
    };
    const Case cases[] = {{ControlKind::Button, 0.75f}, {ControlKind::Button, 1.25f}, {ControlKind::Knob, 1.25f},
                          {ControlKind::Fader, 0.75f}, {ControlKind::Tab, 1.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind.tag) << " at " << c.scale);
        std::vector<Shared<RasterCache>> caches;
        const ControlDef def{{7, 9, 30, 30}, "b", &skin, c.kind, 0, std::nullopt};
        auto w = widget::skin_widget(def, caches);
        auto canvas = drawtest::solid(64, 64, kClear);
        ControlState st{};
        st.value = 0.5f;
        // A tile whose corner is (3, 2): the rect must hold in the tile's pixels too.
        w->draw(canvas.as_mut(), def.rect, tile_transform(c.scale).shifted(-3, -2), st);
        const DeviceRect d = layout::device_rect(def.rect, c.scale);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const int fx = int(x) + 3, fy = int(y) + 2;
                const bool inside = fx >= d.x && fx < d.x + d.w && fy >= d.y && fy < d.y + d.h;
                if (!inside) {
                    ASSERT_EQ(px(canvas, x, y), kClear) << x << "," << y;
                }
            }
        EXPECT_NE(px(canvas, uint32_t(d.x + d.w - 4), uint32_t(d.y + d.h - 3)), kClear) << "the frame is drawn";
    }
}

TEST(ImagePainters, PreparePerScaleAndOneRasterPerFrameAndScale) {
    KnobSkin k;
    std::vector<Shared<RasterCache>> caches;
    const ControlDef def{{0, 0, 16, 16}, "gain", &k.skin, ControlKind::Knob, 0, std::nullopt};
    auto a = widget::skin_widget(def, caches);
    auto b = widget::skin_widget(def, caches);
    auto canvas = drawtest::solid(32, 32, kClear);
    ControlState st{};
    const RasterCache* cache = caches[0].borrow().get();
    EXPECT_FALSE(cache->last_scale.has_value());
    for (int i = 0; i < 3; ++i) {
        a->draw(canvas.as_mut(), def.rect, tile_transform(2), st);
        b->draw(canvas.as_mut(), def.rect, tile_transform(2), st);
    }
    EXPECT_EQ(cache->last_scale, 2.0f);
    EXPECT_EQ(cache->images[0].rasters_made(), 1u);  // the cap, shared by both painters
    EXPECT_EQ(cache->images[1].rasters_made(), 1u);  // body 1
    EXPECT_EQ(cache->images[2].rasters_made(), 0u);  // never shown
    a->draw(canvas.as_mut(), def.rect, tile_transform(1), st);
    EXPECT_EQ(cache->last_scale, 1.0f);
    EXPECT_EQ(cache->images[0].rasters_made(), 2u);
}

TEST(ImagePainters, NestedBorrowAndMissingFramesAreFatal) {
    KnobSkin k;
    std::vector<Shared<RasterCache>> caches;
    const ControlDef def{{0, 0, 16, 16}, "gain", &k.skin, ControlKind::Knob, 0, std::nullopt};
    auto w = widget::skin_widget(def, caches);
    auto canvas = drawtest::solid(16, 16, kClear);
    {
        auto held = caches[0].borrow_mut();
        EXPECT_THROW(w->draw(canvas.as_mut(), def.rect, tile_transform(1), {}), Fault);
    }
    // A one-frame knob skin with a period: body frame 1 does not exist.
    const Skin lone{"lone", std::span(k.images).first(1), 270, 15};
    const ControlDef d1{{0, 0, 16, 16}, "g", &lone, ControlKind::Knob, 0, std::nullopt};
    auto w1 = widget::skin_widget(d1, caches);
    expect_fault([&] { w1->draw(canvas.as_mut(), d1.rect, tile_transform(1), {}); },
                 "skin \"lone\" has no frame 1 (1 frames)");
    // A two-frame switch skin asked for its third frame by a three-step value is fine
    // (n <= 2 follows value >= 0.5); a tab skin of one frame while selected is not.
    const ControlDef d2{{0, 0, 16, 16}, "t", &lone, ControlKind::tab(0, "g"), 0, std::nullopt};
    auto w2 = widget::skin_widget(d2, caches);
    ControlState selected{};
    selected.selected = true;
    expect_fault([&] { w2->draw(canvas.as_mut(), d2.rect, tile_transform(1), selected); },
                 "skin \"lone\" has no frame 1 (1 frames)");
}

// Fader skins: frame colours mark the track, fill, thumb and inactive thumb.
struct FaderSkin {
    static constexpr ColorU8 kTrack{10, 10, 10, 255}, kFill{200, 100, 0, 255}, kThumb{250, 250, 250, 255},
        kInactiveThumb{90, 90, 90, 255};
    AssetStore store;
    std::vector<ImageAsset> images;
    Skin skin;
    // Frames are 20 x 100 logical (the track and fill) or 20 x 25 (thumbs); scale 1 only.
    explicit FaderSkin(int frames) {
        const auto track = store.embedded(20, 100, {{1, drawtest::solid_png(20, 100, kTrack)}});
        const auto fill = store.embedded(20, 100, {{1, drawtest::solid_png(20, 100, kFill)}});
        const auto thumb = store.embedded(20, 25, {{1, drawtest::solid_png(20, 25, kThumb)}});
        const auto idle = store.embedded(20, 25, {{1, drawtest::solid_png(20, 25, kInactiveThumb)}});
        if (frames == 1) images = {thumb};
        if (frames == 2) images = {track, thumb};
        if (frames == 3) images = {track, fill, thumb};
        if (frames == 4) images = {track, fill, thumb, idle};
        skin = {"fader", images, 270, 0};
    }
};

TEST(FaderImagePainter, ThumbTravelFillAndOwnInactiveLook) {
    // Control (0, 0, 20, 100): th = min(12, 25) = 12; travel max(100 - 12, 1) = 88.
    const Rect rect{0, 0, 20, 100};
    auto draw = [&](int frames, float value, bool inactive) {
        FaderSkin f(frames);
        std::vector<Shared<RasterCache>> caches;
        const ControlDef def{rect, "f", &f.skin, ControlKind::Fader, 0, std::nullopt};
        auto w = widget::skin_widget(def, caches);
        EXPECT_EQ(w->draws_inactive_itself(), frames == 4);
        auto canvas = drawtest::solid(20, 100, kClear);
        ControlState st{};
        st.value = value;
        st.inactive = inactive;
        w->draw(canvas.as_mut(), rect, tile_transform(1), st);
        return canvas;
    };
    {
        const auto c = draw(2, 1, false);  // thumb top at y
        EXPECT_EQ(px(c, 10, 0), FaderSkin::kThumb);
        EXPECT_EQ(px(c, 10, 24), FaderSkin::kThumb);
        EXPECT_EQ(px(c, 10, 25), FaderSkin::kTrack);
    }
    {
        const auto c = draw(2, 0, false);  // thumb top at 88
        EXPECT_EQ(px(c, 10, 87), FaderSkin::kTrack);
        EXPECT_EQ(px(c, 10, 88), FaderSkin::kThumb);
    }
    {
        const auto c = draw(3, 0.5f, false);  // thumb at 44; fill from its centre (50) down
        EXPECT_EQ(px(c, 10, 40), FaderSkin::kTrack);
        EXPECT_EQ(px(c, 10, 44), FaderSkin::kThumb);
        EXPECT_EQ(px(c, 10, 75), FaderSkin::kFill);
        EXPECT_EQ(px(c, 10, 99), FaderSkin::kFill);
    }
    {
        const auto c = draw(4, 0.5f, false);
        EXPECT_EQ(px(c, 10, 75), FaderSkin::kFill);
        EXPECT_EQ(px(c, 10, 50), FaderSkin::kThumb);
    }
    {
        const auto c = draw(4, 0.5f, true);  // no fill, the inactive thumb
        EXPECT_EQ(px(c, 10, 75), FaderSkin::kTrack);
        EXPECT_EQ(px(c, 10, 50), FaderSkin::kInactiveThumb);
    }
    {
        // One frame: the vector track (8.2 .. 11.8 wide) and fill under the thumb.
        const auto c = draw(1, 0, false);
        EXPECT_EQ(px(c, 10, 60), (ColorU8{70, 70, 74, 255}));
        EXPECT_EQ(px(c, 10, 90), FaderSkin::kThumb);
        EXPECT_EQ(px(c, 1, 60), kClear);
        const auto full = draw(1, 1, false);
        EXPECT_EQ(px(full, 10, 60), (ColorU8{255, 154, 46, 255}));
        EXPECT_EQ(px(full, 10, 10), FaderSkin::kThumb);
    }
}

// --- vector painters ---

canvas::Pixmap paint(Widget& w, uint32_t side, const Rect& rect, const ControlState& st, float scale = 1) {
    auto canvas = drawtest::solid(side, side, kClear);
    w.draw(canvas.as_mut(), rect, tile_transform(scale), st);
    return canvas;
}

TEST(KnobPainter, ValueArcFromTheOrigin) {
    KnobPainter k;
    // 64 x 64 at the origin: g = 32, arc radius 28.16, stroke 3.84.
    const Rect rect{0, 0, 64, 64};
    auto arc_point = [](float deg) {
        const float a = deg * 0.017453292f;
        return std::pair<uint32_t, uint32_t>{uint32_t(32 + std::sin(a) * 28.16f), uint32_t(32 - std::cos(a) * 28.16f)};
    };
    ControlState st{};
    st.origin = 0.5f;
    st.value = 0.25f;  // the arc runs from -67.5 to 0 degrees
    const auto c = paint(k, 64, rect, st);
    const ColorU8 orange{255, 154, 46, 255}, track{70, 70, 74, 255};
    auto [x1, y1] = arc_point(-40);
    EXPECT_EQ(px(c, x1, y1), orange);
    auto [x2, y2] = arc_point(40);
    EXPECT_EQ(px(c, x2, y2), track);
    auto [x3, y3] = arc_point(-100);
    EXPECT_EQ(px(c, x3, y3), track);
    EXPECT_EQ(px(c, 32, 45), (ColorU8{38, 38, 42, 255}));  // the body below the pointer
    EXPECT_EQ(px(c, 32, 63), kClear);                      // the gap at the bottom

    st.value = 0.5f;  // equal to the origin: no value arc
    const auto d = paint(k, 64, rect, st);
    EXPECT_EQ(px(d, x1, y1), track);
    // Pointer straight up, 0.18 g .. 0.56 g above the centre; the hot body around it.
    st.hovered = true;
    const auto e = paint(k, 64, rect, st);
    EXPECT_EQ(px(e, 32, 20), (ColorU8{236, 236, 236, 255}));
    EXPECT_EQ(px(e, 32, 45), (ColorU8{52, 52, 58, 255}));
}

TEST(ButtonPainter, InsetAndColours) {
    ButtonPainter b;
    const Rect rect{0, 0, 30, 30};  // inset 3.6: (3.6, 3.6, 22.8, 22.8), radius 4.56
    ControlState st{};
    auto c = paint(b, 30, rect, st);
    EXPECT_EQ(px(c, 2, 15), kClear);
    EXPECT_EQ(px(c, 4, 15), (ColorU8{70, 70, 76, 255}));
    EXPECT_EQ(px(c, 25, 15), (ColorU8{70, 70, 76, 255}));
    EXPECT_EQ(px(c, 26, 15).a, 102);  // 0.4 of the last pixel column
    EXPECT_EQ(px(c, 27, 15), kClear);
    EXPECT_LT(px(c, 4, 4).a, 128);  // the rounded corner (a square one would cover it)
    st.pressed = true;
    EXPECT_EQ(px(paint(b, 30, rect, st), 15, 15), (ColorU8{88, 88, 96, 255}));
    st.value = 0.5f;
    EXPECT_EQ(px(paint(b, 30, rect, st), 15, 15), (ColorU8{255, 154, 46, 255}));
}

// Runs of tick-coloured pixels down column x.
int tick_rows(const canvas::Pixmap& c, uint32_t x) {
    int runs = 0;
    bool in = false;
    for (uint32_t y = 0; y < c.height(); ++y) {
        const bool on = px(c, x, y).a > 0;
        if (on && !in) ++runs;
        in = on;
    }
    return runs;
}

TEST(StepFaderPainter, TickPairsPerStep) {
    StepFaderPainter p;
    // Only the track and ticks: the thumb and grip drawn clear.
    p.colours[1] = p.colours[2] = p.colours[3] = p.colours[4] = canvas::Color::transparent();
    const Rect rect{0, 0, 40, 200};  // tw 7.2, ticks 12.8 wide on each side
    struct Case {
        uint16_t steps;
        int pairs;
    };
    for (const Case& k : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{5, 5}}) {
        SCOPED_TRACE(k.steps);
        ControlState st{};
        st.steps = k.steps;
        const auto c = paint(p, 200, rect, st);
        EXPECT_EQ(tick_rows(c, 5), k.pairs);   // left ticks
        EXPECT_EQ(tick_rows(c, 35), k.pairs);  // right ticks
        EXPECT_EQ(tick_rows(c, 20), 1);        // the track
    }
}

TEST(LeverPainter, ThreeWayDotAndLever) {
    LeverPainter l;
    const Rect rect{0, 0, 40, 40};  // r = 20, plate radius 9, lever 17 long and 4.4 wide
    const ColorU8 plate{70, 70, 74, 255}, lever{236, 236, 236, 255};
    ControlState st{};
    st.steps = 3;
    st.value = 0.5f;  // the dot, radius 3.52
    auto c = paint(l, 40, rect, st);
    EXPECT_EQ(px(c, 20, 20), lever);
    EXPECT_EQ(px(c, 20, 25), plate);
    EXPECT_EQ(px(c, 20, 33), kClear);
    st.value = 0;  // down
    c = paint(l, 40, rect, st);
    EXPECT_EQ(px(c, 20, 33), lever);
    EXPECT_EQ(px(c, 20, 6), kClear);
    st.value = 1;  // up, pressed
    st.pressed = true;
    c = paint(l, 40, rect, st);
    EXPECT_EQ(px(c, 20, 6), (ColorU8{255, 154, 46, 255}));
    EXPECT_EQ(px(c, 20, 33), kClear);
}

TEST(ActionPainter, UntouchedUnlessHoveredOrPressed) {
    ActionPainter a;
    const Rect rect{0, 0, 20, 10};
    auto c = drawtest::solid(20, 10, {1, 2, 3, 4});
    a.draw(c.as_mut(), rect, tile_transform(1), {});
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 20; ++x) ASSERT_EQ(px(c, x, y), (ColorU8{1, 2, 3, 4}));
    ControlState st{};
    st.hovered = true;
    EXPECT_EQ(px(paint(a, 20, rect, st), 10, 5), (ColorU8{22, 22, 22, 22}));
    st.pressed = true;
    EXPECT_EQ(px(paint(a, 20, rect, st), 10, 5), (ColorU8{48, 48, 48, 48}));
}

TEST(DropdownBoxPainter, HairlineBorderAtTheDeviceScale) {
    DropdownBoxPainter d;
    const Rect rect{0, 0, 60, 20};
    // At scale 1.5 the box is inset by 1/3 logical px (half a device pixel) and the border
    // is 1/1.5 logical px wide: the outermost device row holds the whole border over half
    // of the fill, and the next row is pure fill.
    const auto c = paint(d, 90, rect, {}, 1.5f);
    const ColorU8 top = px(c, 45, 0);
    EXPECT_EQ(px(c, 45, 1), (ColorU8{24, 24, 27, 255}));
    // (0.5 x fill) under alpha 90: a = 90 + 127.5 x 165 / 255, r = 77.6 + 12 x 165 / 255.
    EXPECT_NEAR(top.a, 173, 1);
    EXPECT_NEAR(top.r, 86, 1);
    // The chevron, centred 8 px from the right end.
    const auto d1 = paint(d, 60, rect, {});
    EXPECT_GT(px(d1, 52, 10).r, 120);
    EXPECT_EQ(px(d1, 40, 10), (ColorU8{24, 24, 27, 255}));
}

TEST(TabPainter, SelectedFillAndDot) {
    TabPainter t;
    const Rect rect{0, 0, 60, 20};  // dot b = 6 at (49.2, 7, 6, 6)
    ControlState st{};
    auto c = paint(t, 60, rect, st);
    EXPECT_EQ(px(c, 20, 10), (ColorU8{24, 24, 27, 255}));
    EXPECT_EQ(px(c, 52, 10), (ColorU8{70, 70, 76, 255}));
    st.selected = true;
    st.value = 1;
    c = paint(t, 60, rect, st);
    EXPECT_EQ(px(c, 20, 10), (ColorU8{58, 58, 64, 255}));
    EXPECT_EQ(px(c, 52, 10), (ColorU8{255, 154, 46, 255}));
}

TEST(VectorPainters, DegenerateShapesAreSkipped) {
    auto c = drawtest::solid(8, 8, kClear);
    for (auto kind : {ControlKind::Knob, ControlKind::Fader, ControlKind::Selector, ControlKind::Toggle,
                      ControlKind::Button, ControlKind::Dropdown, ControlKind::Action, ControlKind::Meter,
                      ControlKind::Scope, ControlKind::Canvas}) {
        ControlState st{};
        st.hovered = true;
        widget::default_widget(kind)->draw(c.as_mut(), {2, 2, 0, 0}, tile_transform(1), st);
        widget::default_widget(kind)->draw(c.as_mut(), {NAN, 2, 4, 4}, tile_transform(1), st);
    }
    SUCCEED();
}

}  // namespace
