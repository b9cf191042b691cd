// The product editor's drawing costs: a whole frame at device scale 2 (1944 x 1400) and
// 1, the damage of one knob during a drag at scale 2 (with and without the band display
// that follows the knob), and text drawn from a warm glyph cache.
// Goals: a whole frame at scale 2 within 8 ms, one knob's damage within 0.2 ms.
#include <benchmark/benchmark.h>

#include "product/params.h"
#include "text/text.h"
#include "tools/render/offscreen.h"

namespace {

void full_frame(benchmark::State& st, float scale) {
    offscreen::OffscreenEditor editor(scale);
    editor.paint();
    for (auto _ : st) {
        editor.compositor().damage_all();
        benchmark::DoNotOptimize(editor.paint().data());
    }
    st.counters["pixels"] = double(editor.frame().width()) * editor.frame().height();
}
BENCHMARK_CAPTURE(full_frame, scale2, 2.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_frame, scale1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_frame, scale1.5, 1.5f)->Unit(benchmark::kMillisecond);

// One drag step: a new value, the binding's view, the damaged rect redrawn. The values
// run through 90 steps between a and b, so no step repeats a recent one.
void knob_drag(benchmark::State& st, uint32_t param, float a, float b) {
    offscreen::OffscreenEditor editor(2.0f);
    editor.paint();
    int step = 0;
    size_t rects = 0;
    for (auto _ : st) {
        step = step == 90 ? 0 : step + 1;
        editor.set_value(param, a + (b - a) * float(step) / 90.0f);
        rects = editor.paint().size();
    }
    st.counters["rects"] = double(rects);
}
void knob_only(benchmark::State& st) { knob_drag(st, morvex::band_param(1, morvex::kSlotLevel), -3, 3); }
void knob_and_display(benchmark::State& st) { knob_drag(st, morvex::band_param(1, morvex::kSlotBitDepth), 2, 8); }
BENCHMARK(knob_only)->Name("knob_drag/scale2/knob_only")->Unit(benchmark::kMicrosecond);
BENCHMARK(knob_and_display)->Name("knob_drag/scale2/knob_and_band_display")->Unit(benchmark::kMicrosecond);

// A control label and a value text into a tile, every glyph already cached.
void warm_text(benchmark::State& st, float scale) {
    const TextEngine text = TextEngine::current();
    canvas::Pixmap tile = *canvas::Pixmap::create(uint32_t(200 * scale), uint32_t(40 * scale));
    const TextStyle style{text.font(), 0.9f, 0.9f, 0.9f, 1, 11};
    const canvas::Transform ts = canvas::Transform::from_scale(scale, scale);
    text.draw_unclipped(tile.as_mut(), "High Smoothing 42.5 %", 4, 20, style, ts);
    for (auto _ : st) {
        benchmark::DoNotOptimize(text.draw_unclipped(tile.as_mut(), "High Smoothing 42.5 %", 4, 20, style, ts));
    }
    st.counters["glyphs/s"] = benchmark::Counter(21.0 * double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(warm_text, scale1, 1.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(warm_text, scale2, 2.0f)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
