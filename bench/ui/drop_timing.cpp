// Huge and hostile files dropped on the editor: a sparse file of 2 GiB named
// "huge.preset" (no real writes; the disk holds nothing of it), and a library of
// 100,000 short presets. Prints how long the drop kept the editor thread and how far
// the process's peak resident memory rose. Plain timing, not a test (Linux: the peak
// is read from /proc/self/status after resetting it through /proc/self/clear_refs).
//
//   drop_timing [MiB]   the sparse file's size, 2048 unless given
#include <fcntl.h>
#include <unistd.h>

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

// The peak resident set since the last reset, in MiB; -1 where the system does not say.
double peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Figures {
    double ms, peak_rise_mib;
    std::string status;
};

Figures drop(EditorState& state, const fs::path& file) {
    reset_peak();
    const double before = peak_mib();
    const auto start = Clock::now();
    (void)state.import_dropped_files({InputEvent::FilesDropped{{file.string()}, 486, 350}, 0});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {ms, peak_mib() - before, state.status.value_or("")};
}

void print(const char* what, const Figures& f) {
    std::string shown = f.status.substr(0, 160);
    if (shown.size() < f.status.size()) shown += "...";
    std::printf("%s: %.1f ms, peak memory +%.1f MiB, status %zu bytes: %s\n", what, f.ms, f.peak_rise_mib,
                f.status.size(), shown.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, std::atol(argv[1])) : 2048;
    const fs::path dir = fs::temp_directory_path() / ("morvex-drop-timing-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    EditorState state = morvex::build_editor_state(std::make_unique<NullHostLink>());
    state.product_name = morvex::kName;
    state.product_version = morvex::kVersion;
    state.set_presets(std::make_unique<FilePresetStore>(dir / "Presets"), {});

    const fs::path huge = dir / "huge.preset";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t(mib) << 20) != 0) {
            std::perror("drop_timing: the sparse file");
            return 1;
        }
        ::close(fd);
    }
    char what[64];
    std::snprintf(what, sizeof what, "sparse %ld MiB drop", mib);
    print(what, drop(state, huge));

    const fs::path bank = dir / "hostile.presetbank";
    {
        const std::string id = std::string("product = ") + morvex::kName + "\nversion = " + morvex::kVersion + "\n";
        std::string text = "# corvane preset library\nlibrary = 1\n" + id;
        for (int i = 1; i <= 100000; ++i) text += "\n[Pad " + std::to_string(i) + "]\nname = Pad\n" + id + "p1 = 3\n";
        std::ofstream(bank, std::ios::binary) << text;
    }
    print("100,000-preset library drop", drop(state, bank));

    fs::remove_all(dir);
    return 0;
}
