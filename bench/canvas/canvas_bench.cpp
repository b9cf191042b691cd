// Speed of the draws the compositor leans on: a full 1944 x 1400 frame (972 x 700 at
// scale 2) must compose within 8 ms, one knob's damage within 0.2 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/canvas/draw.h"

namespace {

using namespace canvas;

constexpr uint32_t kFrameW = 1944, kFrameH = 1400;

// A round, anti-aliased knob-like raster: opaque disc, transparent corners.
Pixmap knob_raster(uint32_t size) {
    auto p = Pixmap::create(size, size);
    const float r = float(size) * 0.5f;
    fill_path(p->as_mut(), *PathBuilder::from_circle(r, r, r - 1), Paint::from_color(Color::from_rgba8(38, 38, 42)),
              FillRule::NonZero);
    Stroke s;
    s.width = float(size) * 0.06f;
    s.line_cap = LineCap::Round;
    PathBuilder b;
    b.move_to(r, r * 0.4f);
    b.line_to(r, r * 0.9f);
    stroke_path(p->as_mut(), *b.finish(), Paint::from_color(Color::from_rgba8(236, 236, 236)), s);
    return std::move(*p);
}

Pixmap faceplate() {
    auto p = Pixmap::create(kFrameW, kFrameH);
    for (uint32_t y = 0; y < kFrameH; ++y)
        for (uint32_t x = 0; x < kFrameW; ++x) {
            uint8_t* q = p->pixel(x, y);
            q[0] = uint8_t(x);
            q[1] = uint8_t(y);
            q[2] = uint8_t(x ^ y);
            q[3] = 255;
        }
    return std::move(*p);
}

void BM_FillRectFullFrame(benchmark::State& state) {
    auto frame = Pixmap::create(kFrameW, kFrameH);
    const Paint paint = Paint::from_color(Color::from_rgba8(32, 32, 36, uint8_t(state.range(0))));
    const Rect r = *Rect::from_xywh(0, 0, 972, 700);
    const Transform ts = Transform::from_scale(2, 2);
    for (auto _ : state) {
        fill_rect(frame->as_mut(), r, paint, ts);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillRectFullFrame)->Arg(255)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_DrawFullFramePixmapWholePixels(benchmark::State& state) {
    const Pixmap face = faceplate();
    auto frame = Pixmap::create(kFrameW, kFrameH);
    const PixmapPaint paint{1, state.range(0) ? BlendMode::SourceOver : BlendMode::Source, FilterQuality::Bilinear};
    for (auto _ : state) {
        draw_pixmap(frame->as_mut(), face.as_ref(), paint, Transform::from_translate(0, 0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawFullFramePixmapWholePixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 64 x 64 skin frame drawn at scale 2 with bilinear filtering (a rescale on the fly).
void BM_Knob64AtScale2Bilinear(benchmark::State& state) {
    const Pixmap knob = knob_raster(64);
    auto tile = Pixmap::create(140, 140);
    const PixmapPaint paint{1, BlendMode::SourceOver, FilterQuality::Bilinear};
    const Transform ts = Transform::from_translate(5, 6).pre_scale(2, 2);
    for (auto _ : state) {
        draw_pixmap(tile->as_mut(), knob.as_ref(), paint, ts);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Knob64AtScale2Bilinear)->Unit(benchmark::kMicrosecond);

// One knob's damage at scale 2 as the skin painter does it: the body raster at whole
// pixels, then the cap raster rotated about the centre, both bilinear.
void BM_KnobDamageAtScale2(benchmark::State& state) {
    const Pixmap body = knob_raster(128), cap = knob_raster(128);
    auto tile = Pixmap::create(130, 130);
    const PixmapPaint paint{1, BlendMode::SourceOver, FilterQuality::Bilinear};
    const Transform T = Transform::from_row(2, 0, 0, 2, -199, -99);  // tile at (199, 99)
    const Transform place = T.pre_translate(100, 50).pre_scale(0.5f, 0.5f);
    const Transform turned = T.pre_rotate_at(37.5f, 132, 82).pre_translate(100, 50).pre_scale(0.5f, 0.5f);
    for (auto _ : state) {
        draw_pixmap(tile->as_mut(), body.as_ref(), paint, place);
        draw_pixmap(tile->as_mut(), cap.as_ref(), paint, turned);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KnobDamageAtScale2)->Unit(benchmark::kMicrosecond);

void BM_CircleFill(benchmark::State& state) {
    auto tile = Pixmap::create(140, 140);
    const Path circle = *PathBuilder::from_circle(32, 32, 21.12f);  // a 64 px knob body
    const Paint paint = Paint::from_color(Color::from_rgba8(52, 52, 58));
    const Transform ts = Transform::from_scale(2, 2);
    for (auto _ : state) {
        fill_path(tile->as_mut(), circle, paint, FillRule::NonZero, ts);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CircleFill)->Unit(benchmark::kMicrosecond);

void BM_CircleStroke(benchmark::State& state) {
    auto tile = Pixmap::create(140, 140);
    const Path circle = *PathBuilder::from_circle(32, 32, 28.16f);
    const Paint paint = Paint::from_color(Color::from_rgba8(70, 70, 74));
    Stroke s;
    s.width = 3.84f;
    const Transform ts = Transform::from_scale(2, 2);
    for (auto _ : state) {
        stroke_path(tile->as_mut(), circle, paint, s, ts);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CircleStroke)->Unit(benchmark::kMicrosecond);

// The vector knob's track: a 270-degree polyline of 89 segments with round caps.
void BM_KnobArcStroke(benchmark::State& state) {
    auto tile = Pixmap::create(140, 140);
    PathBuilder b;
    for (int t = 0; t <= 89; ++t) {
        const float a = (-135.0f + 270.0f * float(t) / 89) * 0.017453292f;
        const float x = 32 + std::sin(a) * 28.16f, y = 32 - std::cos(a) * 28.16f;
        if (t == 0)
            b.move_to(x, y);
        else
            b.line_to(x, y);
    }
    const Path arc = *b.finish();
    const Paint paint = Paint::from_color(Color::from_rgba8(255, 154, 46));
    Stroke s;
    s.width = 3.84f;
    s.line_cap = LineCap::Round;
    const Transform ts = Transform::from_scale(2, 2);
    for (auto _ : state) {
        stroke_path(tile->as_mut(), arc, paint, s, ts);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KnobArcStroke)->Unit(benchmark::kMicrosecond);

// A whole frame at scale 2: faceplate rows, then 36 skinned knobs (body and turned cap)
// and 12 two-frame switches, as a full-frame damage would draw them.
void BM_FullFrameComposeAtScale2(benchmark::State& state) {
    const Pixmap face = faceplate();
    const Pixmap body = knob_raster(128), cap = knob_raster(128), sw = knob_raster(64);
    auto frame = Pixmap::create(kFrameW, kFrameH);
    const PixmapPaint paint{1, BlendMode::SourceOver, FilterQuality::Bilinear};
    const Transform T = Transform::from_scale(2, 2);
    for (auto _ : state) {
        draw_pixmap(frame->as_mut(), face.as_ref(), {1, BlendMode::Source, FilterQuality::Bilinear}, {});
        for (int k = 0; k < 36; ++k) {
            const float x = 40 + float(k % 9) * 100, y = 60 + float(k / 9) * 150;
            draw_pixmap(frame->as_mut(), body.as_ref(), paint, T.pre_translate(x, y).pre_scale(0.5f, 0.5f));
            draw_pixmap(frame->as_mut(), cap.as_ref(), paint,
                        T.pre_rotate_at(float(k) * 7.5f - 135, x + 32, y + 32).pre_translate(x, y).pre_scale(0.5f, 0.5f));
        }
        for (int k = 0; k < 12; ++k)
            draw_pixmap(frame->as_mut(), sw.as_ref(), paint,
                        T.pre_translate(60 + float(k) * 70, 640).pre_scale(0.5f, 0.5f));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullFrameComposeAtScale2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
