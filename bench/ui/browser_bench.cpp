// The preset browser over a busy user's library, 5,000 presets in 100 folders on disk,
// in the live editor at editor scale 2: opening it (editor action 1, the tick that
// builds it, the first paint of it) and one keystroke of search over every folder (the
// key event, which filters, and the paint that follows). The same over a hostile store
// of 100,000 presets in the root, as ten libraries of the most an import takes leave it.
// Goals: opening within 30 ms, a keystroke within 5 ms; over the hostile store opening
// within 100 ms, a keystroke within 10 ms.
//   build/native/bench/ui/browser_bench
#include <fcntl.h>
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

// 100,000 short presets in the root, "Pad 1" to "Pad 100000", written straight to disk
// (the store's own saves would take minutes here).
struct HostileStore {
    static constexpr int kCount = 100000;
    fs::path root = fs::temp_directory_path() / ("morvex-bench-hostile-" + std::to_string(::getpid()));
    HostileStore() {
        fs::remove_all(root);
        fs::create_directories(root);
        for (int i = 1; i <= kCount; ++i) {
            const std::string name = "Pad " + std::to_string(i);
            const std::string text = "name = " + name + "\np1 = 3\n";
            const int fd = ::open((root / (name + ".preset")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
            ::close(fd);
        }
    }
    ~HostileStore() { fs::remove_all(root); }
};

const HostileStore& hostile() {
    static const HostileStore h;
    return h;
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
    // Over the hostile store, nothing current: the browser opens on the root's 100,000 rows.
    explicit Session(const HostileStore& h) : Session(h.root) {}
    explicit Session(const fs::path& root) {
        e.state().set_presets(std::make_unique<FilePresetStore>(root), {});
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

void open_browser_in(benchmark::State& st, Session& s) {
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

void open_browser(benchmark::State& st) {
    Session s;
    open_browser_in(st, s);
}

void open_browser_hostile(benchmark::State& st) {
    Session s(hostile());
    open_browser_in(st, s);
}

// Types `typed` into the open browser's search one character at a time, then erases it
// again, a frame painted after every keystroke: each one changes the filter.
void type_and_erase(benchmark::State& st, Session& s, const std::string& typed) {
    s.e.state().model.queue_action({.kind = EditorActionKind::PresetBrowser});
    s.tick();
    s.e.paint();
    if (s.e.editor().overlay_count() != 1) st.SkipWithError("the browser did not open");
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

// "Preset 1234" typed and erased over all 5,000 (1,111 matches at "Preset 1", 1 at the end).
void search_keystroke(benchmark::State& st) {
    Session s;
    type_and_erase(st, s, "Preset 1234");
}

// "Pad 12345" typed and erased over the hostile store (11,112 matches at "Pad 1", 1 at the end).
void search_keystroke_hostile(benchmark::State& st) {
    Session s(hostile());
    type_and_erase(st, s, "Pad 12345");
}

// A frame of the open browser (over an empty store) whose status line is one line of a
// megabyte, as a message quoting a whole bad line once made it: the editor's status set,
// the tick that shows it in the footer, and the paint.
void frame_with_long_status(benchmark::State& st) {
    const fs::path root = fs::temp_directory_path() / ("morvex-bench-empty-" + std::to_string(::getpid()));
    Session s(root);
    s.e.state().model.queue_action({.kind = EditorActionKind::PresetBrowser});
    s.tick();
    s.e.paint();
    if (s.e.editor().overlay_count() != 1) st.SkipWithError("the browser did not open");
    std::string line = "Couldn't import: line 1: expected `key = value`, found \"" + std::string(1 << 20, 'x');
    bool flip = false;
    for (auto _ : st) {
        line.back() = (flip = !flip) ? 'y' : 'z';  // a new text each frame, so each is drawn
        s.e.state().status = line;
        s.tick();
        s.e.paint();
    }
}

BENCHMARK(open_browser)->Unit(benchmark::kMillisecond);
BENCHMARK(search_keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(open_browser_hostile)->Unit(benchmark::kMillisecond);
BENCHMARK(search_keystroke_hostile)->Unit(benchmark::kMillisecond);
BENCHMARK(frame_with_long_status)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
