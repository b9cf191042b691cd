// A library of full presets dropped on the offscreen editor (scale 1), imported a slice
// per tick into an empty user folder: how long the drop held the editor's thread (reading,
// parsing and the first slice), the longest tick after it (the tick and its paint), how
// many ticks the import took and the time from the drop to the report, with the ticks at
// the window timer's pace (one every 16 ms; the rest of each 16 ms is slept), and the time
// the ticks themselves took. Plain timing, not a test; natively and under Wine (the
// Windows build has it too).
//
// Then, one after the other, a bare creation of as many files of the same size in one
// folder (create, write, close: no flush), and the import's time as a ratio of it.
//
//   import_timing [presets] [folders]   10000 presets in 1 folder unless given; 0 folders: the root
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <time.h>
#endif

#include "platform/files/files.h"
#include "product/params.h"
#include "tools/render/offscreen.h"
#include "ui/presets/file_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time this thread has run, in ms: on a busy machine a tick's wall time also counts
// the time others ran, and this tells the two apart.
double thread_ms() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 1e4;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
#endif
}

// A preset as the editor writes it: all 38 parameters, product and version.
std::string full_preset(const std::string& name, uint32_t seed) {
    const ParamTable table = morvex::param_table();
    Preset p;
    p.name = name;
    p.product = morvex::kName;
    p.version = morvex::kVersion;
    p.comment = "made for the timing";
    uint32_t x = seed * 2654435761u + 1;
    for (const ParamSpec& s : table) {
        x = x * 1664525u + 1013904223u;
        p.values.emplace_back(s.id, s.sanitize(s.min + (s.max - s.min) * float(x >> 8) / float(1u << 24)));
    }
    return p.to_text(table);
}

}  // namespace

int main(int argc, char** argv) {
    const int presets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int folders = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1;
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("morvex-import-timing-" + std::to_string(Clock::now().time_since_epoch().count()));
    (void)files::create_directories(dir);

    std::string text = std::string("# corvane preset library\nlibrary = 1\nproduct = ") + morvex::kName +
                       "\nversion = " + morvex::kVersion + "\n";
    for (int i = 0; i < presets; ++i) {
        const std::string name = "Preset " + std::to_string(i);
        const std::string ref = folders == 0 ? name : "Folder " + std::to_string(i % folders) + "/" + name;
        text += "\n[" + ref + "]\n" + full_preset(name, uint32_t(i));
    }
    const fs::path bank = dir / "Library.presetbank";
    if (auto s = files::write_file(bank, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}); !s) {
        std::fprintf(stderr, "import_timing: %s\n", s.error().c_str());
        return 1;
    }

    offscreen::OffscreenEditor e(1.0f);
    EditorState& state = e.state();
    state.product_name = morvex::kName;
    state.product_version = morvex::kVersion;
    state.set_presets(std::make_unique<FilePresetStore>(dir / "Presets"), {});
    e.paint();

    double now = 1000;
    const auto start = Clock::now();
    const double start_cpu = thread_ms();
    e.editor().on_window_event(state, {InputEvent::FilesDropped{{files::display(bank)}, 486, 350}, now});
    e.paint();
    const double drop_ms = ms_since(start), drop_cpu = thread_ms() - start_cpu;
    double longest = 0, longest_cpu = 0, busy = drop_ms;
    int ticks = 0, over_a_frame = 0;
    auto next = start + std::chrono::milliseconds(16);
    while (!state.imports.empty()) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(16);
        const auto t = Clock::now();
        const double cpu = thread_ms();
        e.editor().tick(state, now += 16);
        e.paint();
        const double took = ms_since(t);
        busy += took;
        longest = std::max(longest, took);
        over_a_frame += took > 16 ? 1 : 0;
        longest_cpu = std::max(longest_cpu, thread_ms() - cpu);
        ++ticks;
        if (Clock::now() > next) next = Clock::now();  // a late tick does not make the next ones early
    }
    const double total_ms = ms_since(start);
    std::printf("%d presets (%.1f MiB) into %d folder(s): drop %.1f ms (thread %.1f), longest tick %.1f ms "
                "(longest thread time of a tick %.1f) over %d ticks (%d over 16 ms), import %.2f s at 16 ms a tick "
                "(%.2f s of it in the ticks): %s\n",
                presets, double(text.size()) / (1 << 20), folders, drop_ms, drop_cpu, longest, longest_cpu, ticks,
                over_a_frame, total_ms / 1000, busy / 1000, state.status.value_or("(no status)").c_str());
    // What a browser opened now reads: every new entry opened once (where a listing can
    // hide a link), then the same listing from what the store has seen.
    for (const char* when : {"first", "again"}) {
        const auto t = Clock::now();
        size_t listed = 0;
        for (const FolderListing& l : state.presets->store.list()) listed += l.names.size();
        std::printf("list %s: %zu presets in %.1f ms\n", when, listed, ms_since(t));
    }
    const fs::path bare = dir / "Bare";
    (void)files::create_directories(bare);
    const std::string one = full_preset("Preset", 1);
    const auto bare_start = Clock::now();
    for (int i = 0; i < presets; ++i) {
        (void)files::create_file(bare / ("Preset " + std::to_string(i) + ".preset"),
                                 {reinterpret_cast<const uint8_t*>(one.data()), one.size()}, files::Flush::Later);
    }
    const double bare_ms = ms_since(bare_start);
    std::printf("bare creation of %d files in one folder: %.2f s; import / bare = %.2f\n", presets, bare_ms / 1000,
                total_ms / bare_ms);
    (void)files::remove_tree(dir);
    return 0;
}
