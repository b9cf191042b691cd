#include "tools/vst3host/editor.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "platform/canvas/png.h"
#include "platform/vst3/view.h"
#include "tools/vst3host/host_objects.h"

namespace vst3host {

namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

// Where the check reaches on Morvex's faceplate (logical pixels at editor scale 1).
struct Target {
    int x, y;
    ParamID id;
    const char* name;
};
constexpr Target kKnob{486, 512, 19, "Mid Level"};
constexpr Target kToggle{82, 34, 9, "Low On"};
constexpr int kQuietX = 3, kQuietY = 3;  // on no control
constexpr int32 kBaseWidth = 972, kBaseHeight = 700;

constexpr uint32 kBlock = 512;
constexpr double kRate = 48000;

// --- the host's window and frame -------------------------------------------------------

class HostWindow {
public:
    static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN;

    HostWindow() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            // What the child leaves uncovered is cleared, so the screen never shows
            // an earlier frame of it beside the one it draws.
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            wc.lpszClassName = L"MorvexVst3HostWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, L"MorvexVst3HostWindow", L"morvex_vst3host", kStyle, 0, 0, 1100, 800, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~HostWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void fit(int32 w, int32 h) const {
        RECT r{0, 0, w, h};
        AdjustWindowRect(&r, kStyle, FALSE);
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HWND child() const { return GetWindow(hwnd, GW_CHILD); }

    // What the screen shows of the client area, in screen coordinates: a child draws
    // only there (Wine's screen is 1024 x 768 with the null driver, the virtual
    // desktop's size with X11).
    RECT shown() const {
        RECT c{};
        GetClientRect(hwnd, &c);
        MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&c), 2);
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        RECT out{};
        IntersectRect(&out, &c, &screen);
        return out;
    }
    bool child_at_home() const {
        POINT corner{0, 0};
        MapWindowPoints(child(), hwnd, &corner, 1);
        return corner.x == 0 && corner.y == 0;
    }

    // Moves the child inside the window so that its client point (x, y) is at the
    // screen's (sx, sy), a point of shown(): hosts place views where they like.
    void place(int x, int y, int sx, int sy) const {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        SetWindowPos(child(), nullptr, sx - x - origin.x, sy - y - origin.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
        // What comes onto the screen was never drawn there: the editor repaints it all.
        RedrawWindow(child(), nullptr, nullptr, RDW_INVALIDATE);
    }
    // The child back at the window's corner.
    void home() const {
        SetWindowPos(child(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
        RedrawWindow(child(), nullptr, nullptr, RDW_INVALIDATE);
    }

    HWND hwnd = nullptr;

private:
    // The frame takes the view's size even beyond the screen (Wine's is 1024 x 768).
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_GETMINMAXINFO) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            info->ptMaxTrackSize = {16384, 16384};
            info->ptMaxSize = {16384, 16384};
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
};

// A host's frame: it resizes its window to what the view asks for, then tells the view.
class Frame final : public HostObject<IPlugFrame> {
public:
    explicit Frame(const HostWindow& host) : host_(host) {}
    tresult VST3_API resizeView(IPlugView* view, ViewRect* r) override {
        if (!view || !r) return kInvalidArgument;
        requests.push_back(*r);
        host_.fit(r->width(), r->height());
        return view->onSize(r);
    }
    std::vector<ViewRect> requests;

private:
    const HostWindow& host_;
};

// --- the audio thread ------------------------------------------------------------------

// Processes a 1 kHz tone block by block at about real time, sending what the handler
// was given through performEdit back as the next block's parameter changes.
class AudioRun {
public:
    AudioRun(IAudioProcessor* processor, ComponentHandler& handler) : processor_(processor), handler_(handler) {}
    ~AudioRun() { stop(); }

    void start() {
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    size_t blocks() const {
        std::lock_guard lock(mutex_);
        return rms_.size();
    }
    // RMS of each block from `first` on.
    std::vector<double> rms_from(size_t first) const {
        std::lock_guard lock(mutex_);
        return {rms_.begin() + ptrdiff_t(std::min(first, rms_.size())), rms_.end()};
    }
    uint32_t echoes() const { return echoes_.load(); }
    uint32_t failures() const { return failures_.load(); }

private:
    void run() {
        std::vector<float> l(kBlock), r(kBlock);
        float* channels[2] = {l.data(), r.data()};
        auto in = std::make_unique<ParameterChanges>();
        auto out = std::make_unique<ParameterChanges>();
        auto in_events = std::make_unique<EventList>();
        auto out_events = std::make_unique<EventList>();
        if (processor_->setProcessing(1) != kResultOk) failures_++;
        const auto start = Clock::now();
        uint64_t phase = 0;
        for (uint64_t block = 0; running_; ++block) {
            for (uint32 i = 0; i < kBlock; ++i, ++phase)
                l[i] = r[i] = 0.25f * float(std::sin(2 * 3.141592653589793 * 1000.0 * double(phase) / kRate));
            in->clear();
            out->clear();
            for (const auto& e : handler_.take_performed())
                if (in->add(e.id, 0, e.value)) ++echoes_;
            AudioBusBuffers in_bus{}, out_bus{};
            in_bus.num_channels = out_bus.num_channels = 2;
            in_bus.channel_buffers32 = out_bus.channel_buffers32 = channels;
            ProcessData d{};
            d.process_mode = kRealtime;
            d.symbolic_sample_size = kSample32;
            d.num_samples = int32(kBlock);
            d.num_inputs = d.num_outputs = 1;
            d.inputs = &in_bus;
            d.outputs = &out_bus;
            d.input_parameter_changes = in.get();
            d.output_parameter_changes = out.get();
            d.input_events = in_events.get();
            d.output_events = out_events.get();
            if (processor_->process(d) != kResultOk) failures_++;
            double sum = 0;
            for (float x : l) sum += double(x) * x;
            {
                std::lock_guard lock(mutex_);
                rms_.push_back(std::sqrt(sum / kBlock));
            }
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(double(block + 1) * kBlock / kRate * 1e6)));
        }
        processor_->setProcessing(0);
    }

    IAudioProcessor* processor_;
    ComponentHandler& handler_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::vector<double> rms_;
    std::atomic<uint32_t> echoes_{0};
    std::atomic<uint32_t> failures_{0};
};

// --- what the host sees of the window ----------------------------------------------------

struct ClientSize {
    int32 w = 0, h = 0;
};
ClientSize client(HWND hwnd) {
    RECT r{};
    if (!hwnd || !GetClientRect(hwnd, &r)) return {};
    return {r.right - r.left, r.bottom - r.top};
}

// The pixels of the child's client rectangle (x, y, w, h) that are on the screen now,
// copied out of its DC into `out` at the same place.
void copy_shown(HWND hwnd, canvas::Pixmap& out, int x, int y, int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC window_dc = GetDC(hwnd);
    HDC dc = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, w, h, window_dc, x, y, SRCCOPY);
    GdiFlush();
    const auto* words = static_cast<const uint32_t*>(bits);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const uint32_t word = words[size_t(row) * size_t(w) + size_t(col)];
            uint8_t* p = out.data().data() + (size_t(y + row) * out.width() + size_t(x + col)) * 4;
            p[0] = uint8_t(word >> 16);
            p[1] = uint8_t(word >> 8);
            p[2] = uint8_t(word);
            p[3] = 255;
        }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(hwnd, window_dc);
}

int thread_windows() {
    int n = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM p) -> BOOL {
            ++*reinterpret_cast<int*>(p);
            EnumChildWindows(
                top, [](HWND, LPARAM q) -> BOOL { return ++*reinterpret_cast<int*>(q), TRUE; }, p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    return n;
}

// Wine's GetGuiResources answers 0 and its GDI accepts a handle's low word: count those.
int gdi_objects() {
    if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return int(n);
    int n = 0;
    for (uintptr_t h = 1; h < 0x10000; ++h)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(h))) ++n;
    return n;
}

double mean(const std::vector<double>& v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}
double db(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -999.0; }

// --- the check ---------------------------------------------------------------------------

class EditorCheck {
public:
    EditorCheck(const Opened& in, ComponentHandler& handler, const ModuleApi& api, const Options& o, Report& r)
        : api_(api), o_(o), r_(r), handler_(handler), processor_(in.processor), controller_(in.controller),
          frame_(host_) {}
    ~EditorCheck() {
        if (audio_) audio_->stop();
        if (view_) {
            if (attached_) view_->removed();
            view_->release();
        }
    }
    EditorCheck(const EditorCheck&) = delete;
    EditorCheck& operator=(const EditorCheck&) = delete;

    bool run() {
        HDC screen = GetDC(nullptr);
        dpi_ = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        work_scale_ = o_.content_scale > 0 ? double(o_.content_scale) : dpi_ / 96.0;
        r_.info(fmt::format("display at {} DPI{}, {}: the editor at scale 1 is {} x {}", dpi_,
                            o_.dpi_aware ? " (DPI-aware)" : "",
                            o_.content_scale > 0 ? fmt::format("content scale {}", o_.content_scale) : "no content scale",
                            pixels(1, kBaseWidth), pixels(1, kBaseHeight)));
        const std::string* want = expected(o_, "editor");
        const bool required = want && *want == "yes";
        for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
            ParameterInfo p{};
            if (controller_->getParameterInfo(i, p) == kResultOk && p.id == kKnob.id) knob_default_ = p.default_normalized_value;
        }
        view_ = controller_->createView(kEditorViewType);
        if (!view_) {
            if (required) return r_.check(false, "createView(\"editor\") gives a view");
            r_.info("the plug-in offers no editor view");
            return true;
        }
        r_.check(true, "createView(\"editor\") gives a view");
        bool ok = before_attaching();
        ok = attach() && ok;
        if (!ok) return false;
        audio_.emplace(processor_, handler_);
        audio_->start();
        wait_blocks(8);
        ok &= drag();
        ok &= picture();
        ok &= click_toggle();
        ok &= reset_by_double_click();
        ok &= resize();
        ok &= content_scale();
        ok &= reattach();
        ok &= close_mid_drag();
        audio_->stop();
        r_.check(audio_->failures() == 0, fmt::format("{} process calls answer kResultOk", audio_->blocks()));
        ok &= leaks();
        const auto summary = handler_.summary();
        ok &= r_.check(summary.problems.empty() && summary.open.empty(),
                       fmt::format("every edit came inside begin/end for a known id ({} performEdit calls)", summary.edits),
                       summary.problems.empty() ? fmt::format("{} edit(s) left open", summary.open.size())
                                                : summary.problems.front());
        return ok;
    }

private:
    // --- the steps ---
    void idle(uint32_t ms) const {
        if (api_.idle) api_.idle(ms);
    }
    void wait_blocks(size_t n) {
        const size_t target = audio_->blocks() + n;
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (audio_->blocks() < target && Clock::now() < end) idle(5);
    }
    // The host's pixels of a faceplate length at an editor scale, as the plug-in must
    // size its window: round(f64(length x editor scale) x the scale the host works in).
    int32 pixels(float editor_scale, int32 length) const { return pixels_at(editor_scale, length, work_scale_); }
    static int32 pixels_at(float editor_scale, int32 length, double work_scale) {
        return int32(std::lround(double(float(length) * editor_scale) * work_scale));
    }
    bool sized(const ViewRect& r, float editor_scale, double work_scale) const {
        return r.width() == pixels_at(editor_scale, kBaseWidth, work_scale) &&
               r.height() == pixels_at(editor_scale, kBaseHeight, work_scale);
    }
    // Physical pixels of a logical point of the faceplate at the window's scale.
    LPARAM at(int x, int y) const {
        const double s = double(client(host_.child()).w) / kBaseWidth;
        return MAKELPARAM(int(std::lround(x * s)), int(std::lround(y * s)));
    }
    // Before a gesture at a logical point: unless the point, and what a drag from it
    // reaches, is well inside what the screen shows of the host's window (a window can
    // be larger than Wine's screen), the child moves so that the point is in the middle
    // of that. The point stays inside the host's window, so the system's input reaches
    // the child. Answers whether the child moved; end_gesture takes it back.
    bool bring_into_view(int x, int y) const {
        const LPARAM where = at(x, y);
        POINT p{GET_X(where), GET_Y(where)};
        ClientToScreen(host_.child(), &p);
        const RECT shown = host_.shown();
        const int margin = std::min({150, int(shown.right - shown.left) / 4, int(shown.bottom - shown.top) / 4});
        if (p.x >= shown.left + margin && p.y >= shown.top + margin && p.x < shown.right - margin &&
            p.y < shown.bottom - margin)
            return false;
        host_.place(GET_X(where), GET_Y(where), (shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2);
        idle(60);
        return true;
    }
    // After a gesture: the child back at the window's corner if it moved, and the
    // pointer on no control. The system's input is delivered with the next messages,
    // and placed by where the child is then: it must arrive before the child moves.
    void end_gesture(bool moved) const {
        if (moved) {
            idle(60);
            host_.home();
            idle(30);
        }
        post(WM_MOUSEMOVE, kQuietX, kQuietY);
    }
    // What the child window shows. At the window's corner and all on the screen, it is
    // read where it is; else in pieces the size of what the screen shows of the host's
    // window: the child moves so that each piece is there, repaints it, and goes back
    // to the corner.
    canvas::Pixmap capture() const {
        const HWND child = host_.child();
        const ClientSize s = client(child);
        auto out = *canvas::Pixmap::create(uint32_t(std::max(s.w, 1)), uint32_t(std::max(s.h, 1)));
        const RECT shown = host_.shown();
        POINT origin{0, 0};
        ClientToScreen(host_.hwnd, &origin);
        const int sw = std::max(1, int(shown.right - shown.left)), sh = std::max(1, int(shown.bottom - shown.top));
        const bool moved = !host_.child_at_home() || origin.x < shown.left || origin.y < shown.top ||
                           origin.x + s.w > shown.right || origin.y + s.h > shown.bottom;
        for (int y = 0; y < s.h; y += sh)
            for (int x = 0; x < s.w; x += sw) {
                if (moved) {
                    host_.place(x, y, shown.left, shown.top);
                    idle(80);
                }
                copy_shown(child, out, x, y, std::min(sw, s.w - x), std::min(sh, s.h - y));
            }
        if (moved) {
            host_.home();
            idle(60);
        }
        return out;
    }
    // The share of a region's pixels (logical rectangle) that are not black.
    static double lit(const canvas::Pixmap& p, double device_scale, int x, int y, int w, int h) {
        size_t n = 0, on = 0;
        const auto x1 = uint32_t(std::min<double>(p.width(), std::ceil((x + w) * device_scale)));
        const auto y1 = uint32_t(std::min<double>(p.height(), std::ceil((y + h) * device_scale)));
        for (auto py = uint32_t(y * device_scale); py < y1; ++py)
            for (auto px = uint32_t(x * device_scale); px < x1; ++px, ++n) {
                const uint8_t* c = p.pixel(px, py);
                on += (c[0] | c[1] | c[2]) ? 1 : 0;
            }
        return n ? double(on) / double(n) : 0.0;
    }
    // As a mouse does it, through the system's input: the window under the cursor (or
    // the one with the capture) gets the messages, and every move, those the system
    // makes up included, carries the buttons held. msg: WM_MOUSEMOVE, WM_LBUTTONDOWN or
    // WM_LBUTTONUP, at a logical point of the faceplate.
    void post(UINT msg, int x, int y) const {
        const LPARAM where = at(x, y);
        POINT screen{GET_X(where), GET_Y(where)};
        ClientToScreen(host_.child(), &screen);
        send_mouse(msg, screen);
    }
    static void send_mouse(UINT msg, POINT screen) {
        // Absolute positions are 0..65535 over the screen; this one maps back to the pixel.
        const int sw = std::max(1, GetSystemMetrics(SM_CXSCREEN)), sh = std::max(1, GetSystemMetrics(SM_CYSCREEN));
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = LONG((int64_t(screen.x) * 65536 + sw - 1) / sw);
        in.mi.dy = LONG((int64_t(screen.y) * 65536 + sh - 1) / sh);
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        if (msg == WM_LBUTTONDOWN) in.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
        if (msg == WM_LBUTTONUP) in.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof in);
    }
    // The button up again wherever the cursor is (after a drag whose window went).
    static void release_button() {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof in);
    }
    static int GET_X(LPARAM p) { return int(short(LOWORD(p))); }
    static int GET_Y(LPARAM p) { return int(short(HIWORD(p))); }
    double value(ParamID id) const { return controller_->getParamNormalized(id); }
    std::vector<ComponentHandler::Edit> edits_from(size_t first) const {
        auto all = handler_.edits();
        return {all.begin() + ptrdiff_t(std::min(first, all.size())), all.end()};
    }

    bool before_attaching() {
        bool ok = r_.check(view_->isPlatformTypeSupported(kPlatformTypeHWND) == kResultTrue,
                           "isPlatformTypeSupported(\"HWND\")");
        ok &= r_.check(view_->isPlatformTypeSupported("NSView") == kResultFalse, "isPlatformTypeSupported(\"NSView\") is refused");
        ViewRect rect{0, 0, kBaseWidth, kBaseHeight};
        const int windows = thread_windows();
        ok &= r_.check(view_->onSize(&rect) == kResultFalse, "onSize before attached fails");
        ok &= r_.check(view_->attached(nullptr, kPlatformTypeHWND) == kInvalidArgument, "attached with a null parent fails");
        ok &= r_.check(view_->attached(host_.hwnd, "NSView") == kResultFalse, "attached with an NSView fails");
        ok &= r_.check(view_->removed() == kResultFalse, "removed before attached fails");
        ok &= r_.check(thread_windows() == windows, "and none of them opened a window");
        ok &= r_.check(view_->setFrame(&frame_) == kResultOk, "setFrame");
        return ok;
    }

    bool attach() {
        bool ok = true;
        if (o_.content_scale > 0) {
            auto* scaled = query<IPlugViewContentScaleSupport>(view_);
            ok &= r_.check(scaled && scaled->setContentScaleFactor(o_.content_scale) == kResultOk,
                           fmt::format("setContentScaleFactor({}) before attaching", o_.content_scale));
            if (scaled) scaled->release();
        }
        ViewRect size{};
        const bool got = view_->getSize(&size) == kResultOk;
        ok &= r_.check(got && sized(size, 1, work_scale_),
                       fmt::format("getSize: {} x {} (the faceplate at {}x)", size.width(), size.height(), work_scale_));
        host_.fit(size.width(), size.height());
        idle(30);
        const size_t requests = frame_.requests.size();
        attached_ = view_->attached(host_.hwnd, kPlatformTypeHWND) == kResultOk;
        if (!r_.check(attached_, "attached to the host's window (HWND)")) return false;
        idle(50);
        const ClientSize c = client(host_.child());
        ViewRect now{};
        view_->getSize(&now);
        ok &= r_.check(c.w == size.width() && c.h == size.height() && now.width() == c.w && now.height() == c.h,
                       fmt::format("the editor's child window is {} x {}, as getSize says", c.w, c.h));
        ok &= r_.check(frame_.requests.size() == requests, "and no resizeView was needed");
        ok &= r_.check(view_->attached(host_.hwnd, kPlatformTypeHWND) == kResultFalse,
                       "a second attached is refused");
        return ok;
    }

    // Drags the knob up in steps while the host processes and echoes.
    bool drag() {
        const size_t first_edit = handler_.edits().size();
        const double before = value(kKnob.id);
        const double plain_before = controller_->normalizedParamToPlain(kKnob.id, before);
        idle(150);
        const size_t base_first = audio_->blocks();
        wait_blocks(10);
        const double base = mean(audio_->rms_from(base_first));
        const size_t drag_first = audio_->blocks();

        const bool moved = bring_into_view(kKnob.x, kKnob.y - 20);
        post(WM_MOUSEMOVE, kKnob.x, kKnob.y);
        post(WM_LBUTTONDOWN, kKnob.x, kKnob.y);
        idle(20);
        std::vector<double> seen;
        for (int step = 1; step <= 8; ++step) {
            post(WM_MOUSEMOVE, kKnob.x, kKnob.y - 5 * step);
            idle(30);
            seen.push_back(value(kKnob.id));
        }
        post(WM_LBUTTONUP, kKnob.x, kKnob.y - 40);
        end_gesture(moved);
        idle(200);
        const size_t drag_last = audio_->blocks();
        wait_blocks(12);
        const double after = mean(audio_->rms_from(drag_last + 2));
        const double now = value(kKnob.id);
        const double plain_now = controller_->normalizedParamToPlain(kKnob.id, now);

        bool ok = r_.check(now > before + 0.1, fmt::format("{} moved up: {:.2f} dB -> {:.2f} dB", kKnob.name, plain_before, plain_now));
        bool rising = std::is_sorted(seen.begin(), seen.end());
        ok &= r_.check(rising && seen.back() <= now + 1e-9, "the knob's value never went back during the drag",
                       fmt::format("values {:.4f} ... {:.4f}", seen.front(), seen.back()));

        auto edits = edits_from(first_edit);
        std::vector<double> performed;
        bool ids_right = !edits.empty();
        for (auto& e : edits) {
            ids_right &= e.id == kKnob.id;
            if (e.kind == 'p') performed.push_back(e.value);
        }
        ok &= r_.check(ids_right && edits.front().kind == 'b' && edits.back().kind == 'e' && performed.size() >= 4 &&
                           std::is_sorted(performed.begin(), performed.end()),
                       fmt::format("the handler got beginEdit, {} rising performEdit values and endEdit for id {}",
                                   performed.size(), kKnob.id));
        ok &= r_.check(audio_->echoes() > 0, fmt::format("the host sent {} performEdit values back to the processor", audio_->echoes()));

        // The tone sits in the mid band: the output follows its level.
        const double want = plain_now - plain_before, got = db(after / base);
        ok &= r_.check(std::fabs(got - want) < 1.0,
                       fmt::format("the output rose by {:.2f} dB for the {:.2f} dB the knob moved", got, want));
        const auto during = audio_->rms_from(drag_first);
        size_t backwards = 0;
        for (size_t i = 1; i < during.size() && i < drag_last - drag_first + 4; ++i)
            if (during[i] < during[i - 1] * 0.97) ++backwards;
        ok &= r_.check(backwards == 0, fmt::format("the output never fell back during the drag ({} blocks)", during.size()),
                       fmt::format("{} block(s) fell", backwards));
        return ok;
    }

    bool picture() {
        if (o_.window_png.empty()) return true;
        const canvas::Pixmap shown = capture();
        bool ok = r_.check(bool(canvas::write_png(o_.window_png.string(), shown.as_ref())),
                           fmt::format("the window's pixels ({} x {}) written", shown.width(), shown.height()));
        if (!o_.window_values.empty()) {
            std::FILE* f = _wfopen(o_.window_values.wstring().c_str(), L"wb");
            ok &= r_.check(f != nullptr, "the values it shows written");
            if (f) {
                for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
                    ParameterInfo p{};
                    if (controller_->getParameterInfo(i, p) != kResultOk) continue;
                    std::fprintf(f, "id:%u=%.9g\n", p.id, controller_->normalizedParamToPlain(p.id, value(p.id)));
                }
                std::fclose(f);
            }
        }
        return ok;
    }

    bool click_toggle() {
        const size_t first = handler_.edits().size();
        const double before = value(kToggle.id);
        const bool moved = bring_into_view(kToggle.x, kToggle.y);
        post(WM_MOUSEMOVE, kToggle.x, kToggle.y);
        post(WM_LBUTTONDOWN, kToggle.x, kToggle.y);
        post(WM_LBUTTONUP, kToggle.x, kToggle.y);
        end_gesture(moved);
        idle(150);
        const auto edits = edits_from(first);
        const bool ok = edits.size() == 3 && edits[0].kind == 'b' && edits[1].kind == 'p' && edits[2].kind == 'e' &&
                        edits[1].id == kToggle.id && std::fabs(edits[1].value - (1 - before)) < 1e-9;
        return r_.check(ok && std::fabs(value(kToggle.id) - (1 - before)) < 1e-9,
                        fmt::format("a click on {} switched it to {} (begin, perform, end for id {})", kToggle.name,
                                    1 - before, kToggle.id));
    }

    bool reset_by_double_click() {
        const size_t first = handler_.edits().size();
        const bool moved = bring_into_view(kKnob.x, kKnob.y);
        post(WM_MOUSEMOVE, kKnob.x, kKnob.y);
        for (int i = 0; i < 2; ++i) {
            post(WM_LBUTTONDOWN, kKnob.x, kKnob.y);
            post(WM_LBUTTONUP, kKnob.x, kKnob.y);
        }
        end_gesture(moved);
        idle(200);
        const auto edits = edits_from(first);
        const bool performed = std::any_of(edits.begin(), edits.end(), [&](const ComponentHandler::Edit& e) {
            return e.kind == 'p' && e.id == kKnob.id && std::fabs(e.value - knob_default_) < 1e-6;
        });
        return r_.check(performed && std::fabs(value(kKnob.id) - knob_default_) < 1e-6,
                        fmt::format("a double click put {} back to its default ({:.4f})", kKnob.name, knob_default_));
    }

    bool resize() {
        bool ok = r_.check(view_->canResize() == kResultTrue, "canResize");
        const int32 w15 = pixels(1.5f, kBaseWidth), h15 = pixels(1.5f, kBaseHeight);
        ViewRect r{0, 0, w15 + 30, h15 + 30};
        const bool fitted = view_->checkSizeConstraint(&r) == kResultTrue;
        ok &= r_.check(fitted && r.width() == w15 && r.height() == h15,
                       fmt::format("checkSizeConstraint({} x {}) gives the 1.5 step: {} x {}", w15 + 30, h15 + 30,
                                   r.width(), r.height()));
        // A host's own size between the steps: the view snaps to the nearest, 1.25.
        const struct {
            ViewRect asked;
            float step;
        } sizes[] = {{r, 1.5f},
                     {{0, 0, int32(1300 * work_scale_), int32(930 * work_scale_)}, 1.25f},
                     {{0, 0, pixels(1, kBaseWidth), pixels(1, kBaseHeight)}, 1.0f}};
        for (auto [asked, step] : sizes) {
            host_.fit(asked.width(), asked.height());
            ok &= r_.check(view_->onSize(&asked) == kResultOk, fmt::format("onSize({} x {})", asked.width(), asked.height()));
            idle(60);
            const ClientSize c = client(host_.child());
            ViewRect now{};
            view_->getSize(&now);
            ok &= r_.check(sized(now, step, work_scale_) && c.w == now.width() && c.h == now.height(),
                           fmt::format("the editor's window takes the {} step: {} x {}, as getSize says", step, c.w, c.h));
        }
        return ok;
    }

    // A host scale change while attached: one resizeView to the size at the new scale,
    // the window and getSize alike, the new frame shown whole; then back.
    bool content_scale() {
        auto* scaled = query<IPlugViewContentScaleSupport>(view_);
        if (!r_.check(scaled != nullptr, "the view has IPlugViewContentScaleSupport")) return false;
        const double home = work_scale_;
        const float other = std::fabs(home - 1.5) < 1e-9 ? 2.0f : 1.5f;
        bool ok = true;
        for (double s : {double(other), home}) {
            const size_t requests = frame_.requests.size();
            ok &= r_.check(scaled->setContentScaleFactor(float(s)) == kResultOk, fmt::format("setContentScaleFactor({})", s));
            idle(60);
            ViewRect size{};
            view_->getSize(&size);
            const ClientSize c = client(host_.child());
            ok &= r_.check(frame_.requests.size() == requests + 1 && sized(frame_.requests.back(), 1, s) &&
                               sized(size, 1, s) && c.w == size.width() && c.h == size.height(),
                           fmt::format("one resizeView to {} x {}; the window is {} x {}, as getSize says",
                                       pixels_at(1, kBaseWidth, s), pixels_at(1, kBaseHeight, s), c.w, c.h),
                           fmt::format("{} resizeView calls", frame_.requests.size() - requests));
            const canvas::Pixmap shown = capture();
            // The faceplate has no black pixel: black is what was never presented. And
            // the global Mix knob in the bottom-right corner, and the top-left corner.
            const double whole = lit(shown, s, 0, 0, kBaseWidth, kBaseHeight);
            ok &= r_.check(whole > 0.999 && lit(shown, s, 812, 612, 64, 64) > 0.9 && lit(shown, s, 0, 0, 64, 64) > 0.9,
                           "the new frame is shown whole", fmt::format("{:.1f} % of it shown", whole * 100));
        }
        ViewRect big{0, 0, pixels(1.5f, kBaseWidth) + 40, pixels(1.5f, kBaseHeight) + 40};
        const bool fitted = view_->checkSizeConstraint(&big) == kResultTrue;
        ok &= r_.check(fitted && sized(big, 1.5f, home),
                       fmt::format("checkSizeConstraint at the first scale again: {} x {}", big.width(), big.height()));
        scaled->release();
        idle(40);
        return ok;
    }

    bool reattach() {
        bool ok = r_.check(view_->removed() == kResultOk && !host_.child(), "removed: the editor's window is gone");
        attached_ = false;
        ok &= r_.check(view_->removed() == kResultFalse, "a second removed is refused");
        attached_ = view_->attached(host_.hwnd, kPlatformTypeHWND) == kResultOk;
        idle(60);
        ok &= r_.check(attached_ && host_.child(), "attached again");
        const canvas::Pixmap shown = capture();
        size_t lit = 0;
        for (size_t i = 0; i < shown.data().size(); i += 4) lit += shown.data()[i] | shown.data()[i + 1] | shown.data()[i + 2] ? 1 : 0;
        ok &= r_.check(lit > shown.data().size() / 8, "and it draws the editor again");
        return ok;
    }

    bool close_mid_drag() {
        const size_t first = handler_.edits().size();
        (void)bring_into_view(kKnob.x, kKnob.y - 10);  // the child goes with the view
        post(WM_MOUSEMOVE, kKnob.x, kKnob.y);
        post(WM_LBUTTONDOWN, kKnob.x, kKnob.y);
        for (int step = 1; step <= 3; ++step) post(WM_MOUSEMOVE, kKnob.x, kKnob.y - 6 * step);
        idle(80);
        bool ok = r_.check(view_->removed() == kResultOk, "removed in the middle of a drag");
        attached_ = false;
        release_button();
        idle(120);
        const auto edits = edits_from(first);
        ok &= r_.check(!edits.empty() && edits.front().kind == 'b' && edits.back().kind == 'e' &&
                           edits.back().id == kKnob.id && handler_.summary().open.empty(),
                       "the drag's edit still ended (endEdit)");
        return ok;
    }

    bool leaks() {
        view_->release();  // one view at a time: the check's own makes room
        view_ = nullptr;
        idle(30);
        const int windows = thread_windows(), gdi = gdi_objects();
        const auto t0 = Clock::now();
        uint32_t opened = 0;
        for (uint32_t i = 0; i < o_.editor_cycles; ++i) {
            IPlugView* v = controller_->createView(kEditorViewType);
            if (!v) break;
            v->setFrame(&frame_);
            if (v->attached(host_.hwnd, kPlatformTypeHWND) == kResultOk) ++opened;
            idle(0);
            v->removed();
            v->release();
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        idle(30);
        bool ok = r_.check(opened == o_.editor_cycles,
                           fmt::format("the editor opened and closed {} times ({:.1f} ms each)", opened,
                                       opened ? ms / opened : 0.0));
        // Wine keeps a DC or region cached now and then; a leak would grow with the count.
        const int windows_after = thread_windows(), gdi_after = gdi_objects();
        ok &= r_.check(windows_after == windows && gdi_after <= gdi + 2,
                       fmt::format("no window or GDI object left behind ({} windows, {} GDI objects before, {} after)",
                                   windows, gdi, gdi_after),
                       fmt::format("{} windows now", windows_after));
        return ok;
    }

    const ModuleApi& api_;
    const Options& o_;
    Report& r_;
    ComponentHandler& handler_;
    IAudioProcessor* processor_;
    IEditController* controller_;
    HostWindow host_;
    Frame frame_;
    bool attached_ = false;
    IPlugView* view_ = nullptr;
    double knob_default_ = 0;
    int dpi_ = 96;
    double work_scale_ = 1;  // the content scale, else the display's DPI / 96
    std::optional<AudioRun> audio_;
};

}  // namespace

bool editor_check(const ModuleApi& api, const Options& options, Report& report) {
    // A desktop of its own: the windows of other programs cannot take the focus (and
    // with it a drag in progress) from the editor.
    HDESK previous = GetThreadDesktop(GetCurrentThreadId());
    HDESK own = CreateDesktopW(L"MorvexVst3HostEditor", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    const bool switched = own && SetThreadDesktop(own);
    ComponentHandler handler;
    const bool ok = with_instance(api, options, report, handler, kRate, kBlock, [&](const Opened& in) {
        EditorCheck check(in, handler, api, options, report);
        return check.run();
    });
    if (switched) SetThreadDesktop(previous);
    if (own) CloseDesktop(own);
    return ok;
}

}  // namespace vst3host
