// The editor thread's longest hold for files of one long line, dropped on the editor and
// imported a slice per tick: a preset whose name line is 16 MiB, a library whose section
// name is 16 MiB, a file of 31 MiB without a line end (as a preset and as a library), and
// a preset of 16 MiB in the user folder opened as the browser opens it; and for scale, a
// library of the same two short presets (what saving and flushing them costs here). For
// each: the longest call on the editor thread (the drop, a tick's import slice, the open),
// the number of ticks after the drop and the status. Plain timing, not a test; the goal
// is one frame (16 ms) at most. HOLD_TICKS=1 prints every call.
//
//   hold_timing [runs]   each case this many times (3 unless given), the worst run shown
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/native.h"
#include "product/editor.h"
#include "product/params.h"
#include "ui/editor.h"
#include "ui/presets/file_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Hold {
    double longest_ms = 0;
    int ticks = 0;
    std::string status;
};

Hold drop(EditorState& state, const fs::path& file) {
    Hold h;
    auto start = Clock::now();
    (void)state.import_dropped_files({InputEvent::FilesDropped{{files::display(file)}, 486, 350}, 0});
    h.longest_ms = ms_since(start);
    if (std::getenv("HOLD_TICKS")) std::printf("  drop: %.2f ms\n", h.longest_ms);
    while (!state.imports.empty()) {
        start = Clock::now();
        state.continue_imports(Clock::now() + Editor::kImportSlice);
        h.longest_ms = std::max(h.longest_ms, ms_since(start));
        if (std::getenv("HOLD_TICKS")) std::printf("  tick %d: %.2f ms\n", h.ticks, ms_since(start));
        ++h.ticks;
    }
    h.status = state.status.value_or("");
    return h;
}

void print(const char* what, const Hold& h) {
    std::string shown = h.status.substr(0, 120);
    if (shown.size() < h.status.size()) shown += "...";
    std::printf("%-44s longest hold %6.2f ms (goal 16), %3d ticks: %s\n", what, h.longest_ms, h.ticks, shown.c_str());
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path dir = fs::temp_directory_path() / ("morvex-hold-timing-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    EditorState state = morvex::build_editor_state(std::make_unique<NullHostLink>());
    state.product_name = morvex::kName;
    state.product_version = morvex::kVersion;
    auto owned = std::make_unique<FilePresetStore>(dir / "Presets");
    FilePresetStore* store = owned.get();
    state.set_presets(std::move(owned), {});

    const std::string id = std::string("product = ") + morvex::kName + "\nversion = " + morvex::kVersion + "\n";
    const std::string mib16(size_t(16) << 20, 'n');
    const std::string library = "# corvane preset library\nlibrary = 1\n" + id;
    struct Case {
        const char* what;
        fs::path file;
    };
    const Case cases[] = {
        {"16 MiB name line, preset", dir / "long name.preset"},
        {"16 MiB section name, library", dir / "long section.presetbank"},
        {"31 MiB without a line end, preset", dir / "no end.preset"},
        {"31 MiB without a line end, library", dir / "no end.presetbank"},
        // The same two presets as the section case, without the long one: what the saves
        // and their flush to the disk cost on this machine, whatever the lines.
        {"two short presets, library (the saves alone)", dir / "short.presetbank"},
    };
    put(cases[0].file, "# corvane preset\nformat = 1\n" + id + "name = " + mib16 + "\np1 = 3\n");
    put(cases[1].file, library + "\n[Good]\nname = Good\n" + id + "\n[" + mib16 + "]\nname = x\n" + id +
                           "\n[Also good]\nname = Also good\n" + id);
    put(cases[2].file, std::string(size_t(31) << 20, 'x'));
    put(cases[4].file, library + "\n[Good]\nname = Good\n" + id + "\n[Also good]\nname = Also good\n" + id);
    put(cases[3].file, library + "\n[Pad]\nname = Pad\n" + std::string(size_t(31) << 20, 'x'));

    for (const Case& c : cases) {
        Hold worst;
        for (int r = 0; r < runs; ++r) {
            const Hold h = drop(state, c.file);
            if (h.longest_ms >= worst.longest_ms) worst = h;
        }
        print(c.what, worst);
    }

    // A preset of the user folder with a 16 MiB name line, opened as the browser opens it.
    (void)files::create_directories(store->root());
    put(store->root() / "Long.preset", "name = " + mib16 + "\n");
    Hold open;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        const Result<Preset> p = load_listed_preset(state.presets->store, {}, PresetPlace::user(std::nullopt), "Long");
        open.longest_ms = std::max(open.longest_ms, ms_since(start));
        open.status = p ? p->name : p.error();
    }
    print("16 MiB name line, opened from the folder", open);

    fs::remove_all(dir);
    return 0;
}
