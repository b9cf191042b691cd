// The preset browser over a busy user's library, 5,000 presets in 100 folders on disk,
// in the live editor at editor scale 2: opening it (editor action 1, the tick that
// builds it, the first paint of it) and one keystroke of search over every folder (the
// key event, which reads the store and filters, and the paint that follows).
// Goals: opening within 30 ms, a keystroke within 5 ms.
//   build/native/bench/ui/browser_bench
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/files/files.h"
#include "product/params.h"
#include "tools/render/offscreen.h"
#include "ui/presets/file_store.h"

namespace {

namespace fs = std::filesystem;

// A full preset as the editor writes it: all 38 parameters, product and version.
std::string full_preset(const std::string& name, uint32_t seed) {
    const ParamTable table = morvex::param_table();
    Preset p;
    p.name = name;
    p.product = morvex::kName;
    p.version = morvex::kVersion;
    uint32_t x = seed * 2654435761u + 1;
    for (const ParamSpec& s : table) {
        x = x * 1664525u + 1013904223u;
        p.values.emplace_back(s.id, s.sanitize(s.min + (s.max - s.min) * float(x >> 8) / float(1u << 24)));
    }
    return p.to_text(table);
}

// Made once per run, removed at exit.
struct Library {
    fs::path root = fs::temp_directory_path() / ("morvex-bench-browser-" + std::to_string(::getpid()));
    Library() {
        fs::remove_all(root);
        FilePresetStore store(root);
        for (int f = 0; f < 100; ++f)
            for (int i = 0; i < 50; ++i) {
                const std::string name = "Preset " + std::to_string(f * 50 + i);
                const std::string text = full_preset(name, uint32_t(f * 50 + i));
                (void)store.save(PresetRef("Folder " + std::to_string(f), name),
                                 {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            }
    }
    ~Library() { fs::remove_all(root); }
};

const Library& library() {
    static const Library l;
    return l;
}

struct Session {
    offscreen::OffscreenEditor e{2.0f};
    double now = 1000;

    Session() {
        e.state().set_presets(std::make_unique<FilePresetStore>(library().root), {});
        // The current preset in a middle folder, so the browser opens on 50 rows.
        e.state().preset_name = "Preset 2525";
        e.state().preset_place = PresetPlace::user("Folder 50");
        e.paint();
    }
    void send(InputEvent::Kind k) {
        now += 1;
        e.editor().on_window_event(e.state(), {std::move(k), now});
    }
    void tick() {
        now += 16;
        e.editor().tick(e.state(), now);
    }
    void key(KeyCode k) {
        send(InputEvent::Key{k, {}, true});
        send(InputEvent::Key{k, {}, false});
    }
};

void open_browser(benchmark::State& st) {
    Session s;
    size_t rects = 0;
    for (auto _ : st) {
        s.e.state().model.queue_action({.kind = EditorActionKind::PresetBrowser});
        s.tick();
        rects = s.e.paint().size();
        st.PauseTiming();
        if (s.e.editor().overlay_count() != 1) st.SkipWithError("the browser did not open");
        s.key(KeyCode::Escape);
        s.tick();
        s.e.paint();
        st.ResumeTiming();
    }
    st.counters["rects"] = double(rects);
}

void search_keystroke(benchmark::State& st) {
    Session s;
    s.e.state().model.queue_action({.kind = EditorActionKind::PresetBrowser});
    s.tick();
    s.e.paint();
    if (s.e.editor().overlay_count() != 1) st.SkipWithError("the browser did not open");
    // "Preset 1" searched over all 5,000, one more character at a time, then back: every
    // keystroke changes the filter (from 1,111 matches down to 1 and up again).
    const std::string typed = "Preset 1234";
    size_t at = 0;
    bool adding = true;
    for (auto _ : st) {
        if (adding) {
            s.key(KeyCode(char32_t(typed[at])));
            if (++at == typed.size()) adding = false;
        } else {
            s.key(KeyCode::Backspace);
            if (--at == 0) adding = true;
        }
        s.e.paint();
    }
}

BENCHMARK(open_browser)->Unit(benchmark::kMillisecond);
BENCHMARK(search_keystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
