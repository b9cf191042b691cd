// One knob drag step in the editor window, from the window message to the presented
// pixels, at editor scale 2 on a real shell window (built for Windows, run under Wine
// or on Windows): WM_MOUSEMOVE with the button held is sent to the window, then the
// window's messages are served until the redraw it asked for has been painted and
// presented. The steps are 16 ms apart, as a mouse moves, so no redraw waits out the
// shell's 15 ms pacing; only the work is timed. Plain timing, not a test.
//
//   editor_timing [steps]   prints the median, 90th percentile, mean and worst step, and
//                           the Editor's own share (the same steps without a window)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench/host/host_window.h"
#include "bridge/native.h"
#include "host/window.h"
#include "product/editor.h"

namespace {

using Clock = std::chrono::steady_clock;

using timing::serve;

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    HWND host = timing::open_host_window();
    auto state = Shared<EditorState>::make(morvex::build_editor_state(std::make_unique<NullHostLink>()));
    WindowOptions options;
    options.title = "Morvex";
    options.base_width = morvex::kFaceplateWidth;
    options.base_height = morvex::kFaceplateHeight;
    options.editor_scale = 2.0f;
    auto window = EditorWindow::open({ParentWindow::System::Win32, host}, options, state,
                                     std::make_unique<ImageFaceplate>(morvex::editor_layout().faceplate));
    if (!window) {
        std::fprintf(stderr, "editor_timing: %s\n", window.error().c_str());
        return 1;
    }
    HWND hwnd = static_cast<HWND>(window->raw_handle().hwnd);
    serve();
    const double scale = window->state().upgrade().borrow()->device_scale;

    // The Mid Level knob, in the window's physical pixels.
    const ControlDef& knob = morvex::editor_layout().controls[24];
    const int x = int((knob.rect.x + knob.rect.w / 2) * scale), y = int((knob.rect.y + knob.rect.h / 2) * scale);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    serve();

    std::vector<double> us, event_us;
    us.reserve(size_t(steps));
    event_us.reserve(size_t(steps));
    size_t painted = 0;
    for (int i = 0; i < steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        serve();  // the window timer's tick and anything else due, outside the timing
        // Up and down over 60 device pixels, so every step moves the knob.
        const int phase = i % 60, offset = phase < 30 ? phase : 60 - phase;
        const auto t0 = Clock::now();
        SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 2 * offset - 2));
        const auto tm = Clock::now();
        const bool was = window->state().upgrade().borrow()->editor->compositor().damage().empty();
        serve();
        const auto t1 = Clock::now();
        event_us.push_back(std::chrono::duration<double, std::micro>(tm - t0).count());
        const bool now = window->state().upgrade().borrow()->editor->compositor().damage().empty();
        if (!was && now) ++painted;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    serve();
    window->close();
    DestroyWindow(host);

    std::sort(us.begin(), us.end());
    std::sort(event_us.begin(), event_us.end());
    double mean = 0;
    for (double v : us) mean += v;
    mean /= double(us.size());
    std::printf("knob drag step at editor scale 2 (%.0f x %.0f frame), message to presented pixels, %d steps "
                "(%zu presented):\n",
                morvex::kFaceplateWidth * scale, morvex::kFaceplateHeight * scale, steps, painted);
    std::printf("  median %8.1f us\n  p90    %8.1f us\n  mean   %8.1f us\n  worst  %8.1f us\n", us[us.size() / 2],
                us[us.size() * 9 / 10], mean, us.back());
    std::printf("  of which the message to the editor (median) %8.1f us, the paint and present %8.1f us\n",
                event_us[event_us.size() / 2], us[us.size() / 2] - event_us[event_us.size() / 2]);
    std::printf("  goal   %8.1f us (median)\n", 500.0);

    // The same steps at the same pace on an Editor alone, without a window: the editor's
    // own part (caches are as cold as between mouse messages).
    auto alone_state = Shared<EditorState>::make(morvex::build_editor_state(std::make_unique<NullHostLink>()));
    Editor editor(*alone_state.borrow_mut(), std::make_unique<ImageFaceplate>(morvex::editor_layout().faceplate));
    editor.set_scale(float(scale));
    const auto [fw, fh] = editor.compositor().frame_size();
    auto frame = *canvas::Pixmap::create(fw, fh);
    (void)editor.paint(*alone_state.borrow_mut(), frame.as_mut());
    const float lx = knob.rect.x + knob.rect.w / 2, ly = knob.rect.y + knob.rect.h / 2;
    double now = 1000;
    auto send = [&](InputEvent::Kind k) {
        now += 16;
        editor.on_window_event(*alone_state.borrow_mut(), InputEvent{std::move(k), now});
    };
    send(InputEvent::Moved{{}, lx, ly});
    send(InputEvent::ButtonDown{{}, lx, ly, MouseButton::Left});
    std::vector<double> ev, paint;
    for (int i = 0; i < steps; ++i) {
        const int phase = i % 60, offset = phase < 30 ? phase : 60 - phase;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const auto t0 = Clock::now();
        send(InputEvent::Moved{{}, lx, ly - float(offset + 1) / float(scale) * 2});
        const auto t1 = Clock::now();
        (void)editor.paint(*alone_state.borrow_mut(), frame.as_mut());
        const auto t2 = Clock::now();
        ev.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        paint.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    std::sort(ev.begin(), ev.end());
    std::sort(paint.begin(), paint.end());
    std::printf("the Editor alone, same steps and pace (median): the event %.1f us, its paint %.1f us\n",
                ev[ev.size() / 2], paint[paint.size() / 2]);
    return 0;
}
