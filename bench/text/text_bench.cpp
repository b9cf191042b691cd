// Glyph-cache-warm text drawing at the interface's size 11: a knob label and a tooltip line,
// at device scale 1 and 2, into a frame-sized premultiplied pixmap. Also measuring alone.
#include <benchmark/benchmark.h>

#include "text/text.h"

namespace {

constexpr const char* kLabel = "Bit Depth 4.00";
constexpr const char* kTooltip = "Drag to change, Shift+drag for fine steps, double-click to reset";

void draw_text(benchmark::State& state, const char* text) {
    const float scale = float(state.range(0));
    const TextEngine engine = TextEngine::current();
    auto frame = *canvas::Pixmap::create(uint32_t(720 * scale), uint32_t(40 * scale));
    const TextStyle style{engine.font(), 0.9f, 0.9f, 0.9f, 1.0f};
    const auto transform = canvas::Transform::from_scale(scale, scale);
    const TextClip clip{0, 0, 720, 40};
    auto cache = engine.cache().borrow_mut();
    TextEngine::draw(*cache, frame.as_mut(), text, 4, 24, style, transform, clip);  // warm
    for (auto _ : state) {
        float end = TextEngine::draw(*cache, frame.as_mut(), text, 4, 24, style, transform, clip);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(std::char_traits<char>::length(text)));
}

void measure_text(benchmark::State& state, const char* text) {
    const float scale = float(state.range(0));
    const TextEngine engine = TextEngine::current();
    auto cache = engine.cache().borrow_mut();
    (void)TextEngine::measure(*cache, *engine.font(), text, 11, scale);
    for (auto _ : state) benchmark::DoNotOptimize(TextEngine::measure(*cache, *engine.font(), text, 11, scale));
    state.SetItemsProcessed(state.iterations() * int64_t(std::char_traits<char>::length(text)));
}

void BM_DrawLabel(benchmark::State& s) { draw_text(s, kLabel); }
void BM_DrawTooltip(benchmark::State& s) { draw_text(s, kTooltip); }
void BM_MeasureLabel(benchmark::State& s) { measure_text(s, kLabel); }
void BM_MeasureTooltip(benchmark::State& s) { measure_text(s, kTooltip); }

// Opening an editor: the first draw of the label rasterises its glyphs.
void BM_DrawLabelCold(benchmark::State& state) {
    const float scale = float(state.range(0));
    auto frame = *canvas::Pixmap::create(uint32_t(720 * scale), uint32_t(40 * scale));
    const auto transform = canvas::Transform::from_scale(scale, scale);
    for (auto _ : state) {
        state.PauseTiming();
        const TextEngine engine = TextEngine::create();
        const TextStyle style{engine.font(), 0.9f, 0.9f, 0.9f, 1.0f};
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.draw_unclipped(frame.as_mut(), kLabel, 4, 24, style, transform));
    }
}

BENCHMARK(BM_DrawLabel)->Arg(1)->Arg(2);
BENCHMARK(BM_DrawTooltip)->Arg(1)->Arg(2);
BENCHMARK(BM_MeasureLabel)->Arg(1)->Arg(2);
BENCHMARK(BM_MeasureTooltip)->Arg(1)->Arg(2);
BENCHMARK(BM_DrawLabelCold)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
