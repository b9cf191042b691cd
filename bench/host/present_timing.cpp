// The presenter's cost on a real window (built for Windows, run under Wine or on
// Windows): a damage-only present of one knob at editor scale 2 (a 130 x 130 device
// rectangle) and a full present of the whole 1944 x 1400 frame, both on a 1944 x 1400
// surface in a shell child window. Per case the best of several rounds of about a
// quarter second each; plain timing, not a test.
//
//   present_timing [rounds]   prints one line per case: name, microseconds per present,
//                             presents per second
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/host/host_window.h"
#include "host/present.h"
#include "platform/win32/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1944, kHeight = 1400;

class Idle final : public shell::WindowHandler {
public:
    Status on_paint() override { return {}; }
    void invalidate() override {}
    void on_resize(const shell::WindowGeometry&) override {}
    shell::EventStatus on_event(const shell::Event&) override { return shell::EventStatus::Captured; }
    void on_frame() override {}
};

template <class F>
double best_microseconds(int rounds, F&& present_once) {
    for (int i = 0; i < 20; ++i) present_once();  // warm up
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        int n = 0;
        double elapsed = 0;
        do {
            for (int i = 0; i < 8; ++i) present_once();
            n += 8;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.25);
        best = std::min(best, elapsed / n * 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    HWND host = timing::open_host_window();
    shell::OpenOptions options;
    options.title = "Morvex";
    options.width = kWidth;
    options.height = kHeight;
    options.scale = shell::ScalePolicy::fixed(1);
    auto window = shell::open_child(host, options, [](const shell::Window&) {
        return Result<std::unique_ptr<shell::WindowHandler>>(std::unique_ptr<shell::WindowHandler>(new Idle));
    });
    if (!window) {
        std::fprintf(stderr, "present_timing: %s\n", window.error().c_str());
        return 1;
    }
    auto surface = present::create_surface(window->raw_handle());
    if (!surface || !present::resize_surface(*surface, kWidth, kHeight)) {
        std::fprintf(stderr, "present_timing: no surface\n");
        return 1;
    }
    auto frame = *canvas::Pixmap::create(kWidth, kHeight);
    for (size_t i = 0; i < frame.data().size(); ++i) frame.data()[i] = uint8_t(i * 31 / 7);
    bool failed = false;
    auto run = [&](std::span<const DeviceRect> damage, bool full) {
        if (!present::present(*surface, frame.as_ref(), damage, full, false)) failed = true;
    };
    (void)present::present(*surface, frame.as_ref(), {}, true, false);

    const DeviceRect knob[] = {{812, 540, 130, 130}};
    const double knob_us = best_microseconds(rounds, [&] { run(knob, false); });
    const double full_us = best_microseconds(rounds, [&] { run({}, true); });
    std::vector<uint32_t> words(size_t(kWidth) * kHeight);
    const double convert_us =
        best_microseconds(rounds, [&] { present::convert(frame.data().data(), words.data(), words.size()); });
    if (failed) {
        std::fprintf(stderr, "present_timing: a present failed\n");
        return 1;
    }
    std::printf("%-42s %9.1f us  %8.0f /s\n", "damage-only present, one 130x130 knob", knob_us, 1e6 / knob_us);
    std::printf("%-42s %9.1f us  %8.0f /s\n", "full present, 1944x1400", full_us, 1e6 / full_us);
    std::printf("%-42s %9.1f us  %8.0f /s\n", "  of which pixel conversion", convert_us, 1e6 / convert_us);
    (void)window->close();
    DestroyWindow(host);
    return 0;
}
