// The live editor's costs at editor scale 2, through the whole road a window drives:
// one knob-drag step (the pointer event, the tick, the paint of the damage only: the
// knob, the band display it moves and the tooltip that follows it), a tick with nothing
// to do, and opening a value popup (the action, the tick and its first paint).
// Goals: a drag step within 0.2 ms, an idle tick within 10 us, a popup within 2 ms.
#include <benchmark/benchmark.h>

#include "product/editor.h"
#include "product/params.h"
#include "tools/render/offscreen.h"

namespace {

constexpr uint16_t kMidBits = 21, kStereo = 41;

struct Session {
    offscreen::OffscreenEditor e{2.0f};
    double now = 1000;

    Session() { e.paint(); }
    void send(InputEvent::Kind k) {
        now += 1;
        e.editor().on_window_event(e.state(), {std::move(k), now});
    }
    void tick() {
        now += 16;
        e.editor().tick(e.state(), now);
    }
};

float centre_x(uint16_t c) {
    const Rect& r = morvex::editor_layout().controls[c].rect;
    return r.x + r.w / 2;
}
float centre_y(uint16_t c) {
    const Rect& r = morvex::editor_layout().controls[c].rect;
    return r.y + r.h / 2;
}

void knob_drag_step(benchmark::State& st) {
    Session s;
    const float x = centre_x(kMidBits), y = centre_y(kMidBits);
    s.send(InputEvent::Moved{{}, x, y});
    s.send(InputEvent::ButtonDown{{}, x, y, MouseButton::Left});
    s.send(InputEvent::Moved{{}, x, y + 5});
    s.tick();
    s.e.paint();
    size_t rects = 0;
    int step = 0;
    for (auto _ : st) {
        // One pixel further down each step, back to the top after 90: every step a value
        // the last hundred did not have (nothing drawn before can be reused), and most
        // steps a new tooltip text.
        step = step == 90 ? 0 : step + 1;
        s.send(InputEvent::Moved{{}, x, y + 5 + float(step)});
        s.tick();
        rects = s.e.paint().size();
    }
    st.counters["rects"] = double(rects);
}
BENCHMARK(knob_drag_step)->Name("editor/scale2/knob_drag_step_with_band_display_and_tooltip")->Unit(benchmark::kMicrosecond);

void idle_tick(benchmark::State& st) {
    Session s;
    s.tick();
    s.e.paint();
    for (auto _ : st) {
        s.tick();
        benchmark::DoNotOptimize(s.e.paint().size());
    }
}
BENCHMARK(idle_tick)->Name("editor/scale2/idle_tick")->Unit(benchmark::kMicrosecond);

void open_value_popup(benchmark::State& st) {
    Session s;
    for (auto _ : st) {
        s.e.state().model.queue_action({EditorActionKind::ValuePopup, 0, kStereo, morvex::kParamStereo});
        s.tick();
        benchmark::DoNotOptimize(s.e.paint().size());
        st.PauseTiming();
        s.send(InputEvent::Key{KeyCode::Escape, {}, true});
        s.e.paint();
        st.ResumeTiming();
    }
}
BENCHMARK(open_value_popup)->Name("editor/scale2/open_value_popup")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
