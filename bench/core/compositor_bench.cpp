// Compositing a product-sized editor: a 972 x 700 faceplate and 43 knob-sized skinned
// controls (64 x 64, 7 frames: a turning cap over six body frames), from embedded PNGs at
// scales 1, 1.5 and 2. Goals: a full frame at scale 2 (1944 x 1400) within 8 ms, one
// knob's damage within 0.2 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <vector>

#include "core/compositor.h"
#include "core/raster.h"
#include "core/widget.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/png.h"

namespace {

using namespace canvas;

std::vector<uint8_t> png(const Pixmap& p) { return *encode_png(p.as_ref()); }

// A faceplate with some texture: a vertical gradient and panel rectangles.
Pixmap faceplate(float s) {
    auto p = Pixmap::create(uint32_t(std::lround(972 * s)), uint32_t(std::lround(700 * s)));
    for (uint32_t y = 0; y < p->height(); ++y)
        for (uint32_t x = 0; x < p->width(); ++x) {
            uint8_t* q = p->pixel(x, y);
            q[0] = uint8_t(30 + y * 20 / p->height()), q[1] = uint8_t(32 + (x ^ y) % 3), q[2] = 38, q[3] = 255;
        }
    for (int band = 0; band < 3; ++band) {
        const auto r = canvas::Rect::from_xywh(16 + band * 316.0f, 60, 300, 600);
        fill_rect(p->as_mut(), *r, Paint::from_color(Color::from_rgba8(44, 44, 50)), Transform::from_scale(s, s));
    }
    return std::move(*p);
}

// A body frame: a shaded disc with a lit notch whose place turns with k.
Pixmap body(float s, int k) {
    const uint32_t n = uint32_t(std::lround(64 * s));
    auto p = Pixmap::create(n, n);
    const Transform ts = Transform::from_scale(s, s);
    fill_path(p->as_mut(), *PathBuilder::from_circle(32, 32, 27), Paint::from_color(Color::from_rgba8(38, 38, 42)),
              FillRule::NonZero, ts);
    const float a = float(k) * 2.5f * 0.0174533f;
    fill_path(p->as_mut(), *PathBuilder::from_circle(32 + 20 * std::sin(a), 32 - 20 * std::cos(a), 3),
              Paint::from_color(Color::from_rgba8(90, 90, 100)), FillRule::NonZero, ts);
    return std::move(*p);
}

// The cap: a pointer line on a transparent ground.
Pixmap cap(float s) {
    const uint32_t n = uint32_t(std::lround(64 * s));
    auto p = Pixmap::create(n, n);
    Stroke st;
    st.width = 4;
    st.line_cap = LineCap::Round;
    PathBuilder b;
    b.move_to(32, 10);
    b.line_to(32, 26);
    stroke_path(p->as_mut(), *b.finish(), Paint::from_color(Color::from_rgba8(236, 236, 236)), st,
                Transform::from_scale(s, s));
    return std::move(*p);
}

struct Product {
    std::deque<std::vector<uint8_t>> bytes;
    std::deque<std::vector<ImageVariant>> variants;
    std::vector<ImageAsset> frames;
    Skin knob;
    std::vector<ControlDef> defs;
    Layout layout;

    const ImageAsset& asset(float w, float h, Pixmap (*make)(float, int), int k) {
        auto& vs = variants.emplace_back();
        for (float s : {1.0f, 1.5f, 2.0f}) vs.push_back({s, bytes.emplace_back(png(make(s, k)))});
        return frames.emplace_back(ImageAsset{ImageAsset::Embedded, vs, w, h});
    }

    Product() {
        frames.reserve(8);
        asset(64, 64, [](float s, int) { return cap(s); }, 0);
        for (int k = 1; k <= 6; ++k) asset(64, 64, body, k);
        knob = {"knob", std::span(frames).first(7), 270, 15};
        const ImageAsset& face = asset(972, 700, [](float s, int) { return faceplate(s); }, 0);
        // 3 bands of 14 knobs (2 columns x 7 rows, 4 a row), and one more.
        for (uint16_t i = 0; i < 43; ++i) {
            const float x = 30 + float(i % 14) * 68, y = 90 + float(i / 14) * 150;
            defs.push_back({{x, y, 64, 64}, "knob", &knob, ControlKind::Knob, i, std::nullopt});
        }
        layout = Layout{defs, {}, 972, 700, face};
    }
};

struct Editor {
    Product product;
    std::vector<Shared<RasterCache>> caches;
    Compositor compositor;
    ImageFaceplate face;
    std::vector<ControlState> states;
    std::optional<Pixmap> frame;

    static std::vector<std::unique_ptr<Widget>> widgets(const Product& p, std::vector<Shared<RasterCache>>& caches) {
        std::vector<std::unique_ptr<Widget>> ws;
        for (const ControlDef& d : p.defs) ws.push_back(widget::skin_widget(d, caches));
        return ws;
    }

    explicit Editor(float scale)
        : compositor(product.layout, widgets(product, caches)), face(product.layout.faceplate),
          states(product.defs.size()) {
        for (size_t i = 0; i < states.size(); ++i) states[i].value = float(i) / float(states.size());
        compositor.set_scale(scale);
        const auto [w, h] = compositor.frame_size();
        frame = Pixmap::create(w, h);
        (void)compositor.render(frame->as_mut(), face, states);  // warm: decodes every raster once
    }
};

void BM_FullFrame(benchmark::State& state) {
    Editor e(float(state.range(0)) / 100);
    float v = 0;
    for (auto _ : state) {
        v = v > 1 ? 0 : v + 0.01f;
        for (auto& s : e.states) s.value = v;
        e.compositor.damage_all();
        benchmark::DoNotOptimize(e.compositor.render(e.frame->as_mut(), e.face, e.states).data());
    }
    state.SetLabel(std::to_string(e.frame->width()) + " x " + std::to_string(e.frame->height()));
}
BENCHMARK(BM_FullFrame)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

// A band switched off: its 14 knobs get the inactive blend.
void BM_FullFrameOneBandOff(benchmark::State& state) {
    Editor e(float(state.range(0)) / 100);
    for (size_t i = 0; i < 14; ++i) e.states[i].inactive = true;
    for (auto _ : state) {
        e.compositor.damage_all();
        benchmark::DoNotOptimize(e.compositor.render(e.frame->as_mut(), e.face, e.states).data());
    }
}
BENCHMARK(BM_FullFrameOneBandOff)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_OneKnobDamage(benchmark::State& state) {
    Editor e(float(state.range(0)) / 100);
    float v = 0;
    for (auto _ : state) {
        v = v > 1 ? 0 : v + 0.01f;  // a drag step: the cap turns
        e.states[20].value = v;
        e.compositor.damage_control(20);
        benchmark::DoNotOptimize(e.compositor.render(e.frame->as_mut(), e.face, e.states).data());
    }
}
BENCHMARK(BM_OneKnobDamage)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
