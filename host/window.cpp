#include "host/window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/per_thread.h"
#include "host/preset_io.h"

#if defined(_WIN32)
#include "host/clipboard.h"
#include "host/prompt.h"
#endif

namespace {

constexpr uint64_t kFramePeriodNs = 16'000'000;
constexpr double kMinTickGapMs = 8.0;
constexpr float kDigitScales[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

constexpr const char* kBuiltElsewhere =
    "corvane: the window builder ran on another thread; embedded editors are not supported on this platform yet";
constexpr const char* kHandoffMismatch = "corvane: window handoff type mismatch";

std::function<double()>& clock_source() {
    static std::function<double()> source;
    return source;
}

// What open() leaves for the builder on this thread.
struct Handoff {
    Shared<EditorState> state;
    std::unique_ptr<FaceplateProvider> background;
};
const char kHandoffType = 0;

struct Installed {
    shell::Window window;
    WeakShared<WindowState> state;
};

// The hand-off travels through slots of the opening thread: a builder that runs
// elsewhere finds them empty.
struct Slots {
    std::optional<window::Boxed> handoff;
    std::optional<Installed> installed;
    std::deque<uint8_t> history;  // undo (0) and redo (1) requests
};

Slots& slots() {
    static PerThread<Slots> per_thread;
    return per_thread.get();
}

canvas::Pixmap pixmap(uint32_t w, uint32_t h, const char* what) {
    auto p = canvas::Pixmap::create(w, h);
    if (!p) fault(what);
    return std::move(*p);
}

// --- the steps the handler and the EditorWindow share ---------------------------------

Status apply_scale(WindowState& ws, double system_scale) {
    ws.device_scale = double(ws.editor_scale) * system_scale;
    ws.system_scale = system_scale;
    ws.last_pointer = PointerPosition{};
    ws.editor->set_scale(float(ws.device_scale));
    const auto [w, h] = ws.editor->compositor().frame_size();
    ws.frame = pixmap(w, h, "non-empty editor");
    if (Status s = present::resize_surface(*ws.surface, w, h); !s) return s;
    ws.present_state = WindowState::WholeFrame;
    return {};
}

Status present_frame(WindowState& ws, std::vector<DeviceRect>& rects) {
    rects.clear();
    if (auto s = ws.editor_state.try_borrow_mut()) {
        const std::span<const DeviceRect> drawn = ws.editor->paint(*s, ws.frame.as_mut());
        rects.assign(drawn.begin(), drawn.end());
    }
    const auto whole = present::present(*ws.surface, ws.frame.as_ref(), rects,
                                        ws.present_state == WindowState::WholeFrame,
                                        ws.present_state == WindowState::WholeSurface);
    if (!whole) return Error{whole.error()};
    if (*whole || ws.present_state == WindowState::WholeSurface) ws.present_state = WindowState::DamageOnly;
    return {};
}

void tick_editor(WindowState& ws) {
    const double now = editor_time();
    if (ws.last_tick && now - *ws.last_tick < kMinTickGapMs) return;
    ws.last_tick = now;
    // A busy EditorState skips the tick, which still counts.
    if (auto s = ws.editor_state.try_borrow_mut()) ws.editor->tick(*s, now);
}

shell::ScalePolicy scale_policy(double host_scale) {
    return host_scale > 0 ? shell::ScalePolicy::fixed(host_scale) : shell::ScalePolicy::system_dpi();
}

// The window to its frame's size where the shell's own rounding of a logical size came
// out a pixel off. The caller must not hold the state: the shell may report the resize.
void fit_window(const shell::Window& window, uint32_t frame_w, uint32_t frame_h, double system_scale,
                double host_scale) {
    const auto g = window.geometry();
    if (g.physical_width == frame_w && g.physical_height == frame_h) return;
    (void)window.resize(frame_w / system_scale, frame_h / system_scale, scale_policy(host_scale));
}

void request_frame(const WindowState& ws, const shell::Window& window) {
    if (ws.present_state == WindowState::WholeFrame || !ws.editor->compositor().damage().empty())
        (void)window.request_redraw();
}

// --- the handler the shell owns ----------------------------------------------------

class Handler final : public shell::WindowHandler {
public:
    Handler(shell::Window window, Shared<WindowState> state, std::function<void()> display_changed)
        : window_(std::move(window)), state_(std::move(state)), display_changed_(std::move(display_changed)) {}

    const Shared<WindowState>& state() const { return state_; }

    Status on_paint() override {
        auto ws = state_.try_borrow_mut();
        if (!ws) {
            paint_missed_ = true;
            return {};
        }
        return present_frame(*ws, rects_);
    }

    void invalidate() override {
        if (auto ws = state_.try_borrow_mut())
            ws->present_state = std::max<uint8_t>(ws->present_state, WindowState::WholeSurface);
    }

    void on_resize(const shell::WindowGeometry& geometry) override {
        auto ws = state_.try_borrow_mut();
        if (!ws) {
            pending_resize_ = geometry;
            return;
        }
        if (apply_scale(*ws, geometry.scale)) request_frame(*ws, window_);
    }

    // The frame followed in on_resize; the owner tells the host the new size.
    void on_display_change(const shell::WindowGeometry& geometry) override {
        std::optional<std::pair<uint32_t, uint32_t>> size;
        double host_scale = 0;
        if (auto ws = state_.try_borrow()) {
            size = {physical_size(ws->base_width, ws->editor_scale, geometry.scale),
                    physical_size(ws->base_height, ws->editor_scale, geometry.scale)};
            host_scale = ws->host_scale;
        }
        if (size) fit_window(window_, size->first, size->second, geometry.scale, host_scale);
        if (display_changed_) display_changed_();
    }

    shell::EventStatus on_event(const shell::Event& event) override {
        auto ws = state_.try_borrow_mut();
        if (!ws) return shell::EventStatus::Ignored;
        const auto* key = std::get_if<shell::Key>(&event);

        if (key && ws->digit_key_scaling && key->is_down && key->is_character && ws->editor->overlay_count() == 0 &&
            !key->text.empty() && key->text[0] >= '1' && key->text[0] <= '5') {
            const float s = kDigitScales[key->text[0] - '1'];
            if (s != ws->editor_scale) {
                ws->editor_scale = s;
                // The device scale follows when the shell reports the new size.
                (void)window_.resize(double(ws->base_width * s), double(ws->base_height * s));
            }
            return shell::EventStatus::Captured;
        }
        // The host keeps the keyboard unless a panel takes keys.
        if (key && ws->host_keyboard && !ws->editor->overlay_wants_keys()) return shell::EventStatus::Ignored;

        if (auto input = input::translate_event(event, ws->device_scale, ws->system_scale, ws->last_pointer)) {
            input->time = editor_time();
            if (auto s = ws->editor_state.try_borrow_mut()) {
                ws->editor->on_window_event(*s, *input);
                const CursorKind cursor = ws->editor->cursor_at(*s);
                if (uint8_t(cursor) != ws->last_cursor) {
                    ws->last_cursor = uint8_t(cursor);
                    (void)window_.set_cursor(cursor);
                }
            }
        }
        request_frame(*ws, window_);
        if (std::holds_alternative<shell::DragEntered>(event) || std::holds_alternative<shell::DragMoved>(event))
            return shell::EventStatus::AcceptDropCopy;
        return shell::EventStatus::Captured;
    }

    void on_frame() override {
        auto ws = state_.try_borrow_mut();
        if (!ws) return;
        if (pending_resize_) {
            const shell::WindowGeometry g = *std::exchange(pending_resize_, std::nullopt);
            if (apply_scale(*ws, g.scale)) request_frame(*ws, window_);
        }
        if (paint_missed_) {
            paint_missed_ = false;
            ws->present_state = WindowState::WholeFrame;
        }
        auto& history = slots().history;
        while (!history.empty()) {
            const uint8_t request = history.front();
            history.pop_front();
            if (auto s = ws->editor_state.try_borrow_mut()) request == 1 ? s->redo() : s->undo();
        }
        tick_editor(*ws);
        request_frame(*ws, window_);
    }

private:
    std::optional<shell::WindowGeometry> pending_resize_;
    shell::Window window_;
    Shared<WindowState> state_;
    std::function<void()> display_changed_;
    bool paint_missed_ = false;
    std::vector<DeviceRect> rects_;  // the paint's damage, kept so paints do not allocate
};

// EditorWindow::new: the surface, the services, the timer, the state, the first frame.
Result<std::unique_ptr<Handler>> make_handler(const shell::Window& window, Shared<EditorState> state,
                                              std::unique_ptr<Editor> editor, const WindowOptions& options) {
    auto surface = present::create_surface(window.raw_handle());
    if (!surface) return Error{surface.error()};

    state.borrow_mut()->set_preset_io(
        Shared<PresetIo>(Shared<NativePresetIo>::make([window] { return window.raw_handle().hwnd; })));
#if defined(_WIN32)
    state.borrow_mut()->set_clipboard(Shared<ClipboardReader>(Shared<clipboard::Reader>::make()));
    if (options.host_keyboard && window.raw_handle().hwnd)
        state.borrow_mut()->set_prompt_opener(
            Shared<TextPrompt>(Shared<prompt::TextPrompt>::make(window.raw_handle().hwnd)));
#endif

    auto timer = window.start_timer(kFramePeriodNs);
    if (!timer) return Error{timer.error()};

    const double system_scale = window.scale_factor();
    auto ws = Shared<WindowState>::make(std::move(editor), pixmap(1, 1, "1x1"), state, std::move(*surface), options);
    {
        auto w = ws.borrow_mut();
        w->timer = *timer;
        w->device_scale = double(options.editor_scale) * system_scale;
        w->system_scale = system_scale;
        w->host_scale = options.host_scale;
    }
    auto handler = std::make_unique<Handler>(window, ws, options.on_display_change);
    {
        auto w = ws.borrow_mut();
        if (Status s = apply_scale(*w, system_scale); !s) return Error{s.error()};
        // The shell has no handler yet: nothing is reported back while the state is held.
        const auto [fw, fh] = w->editor->compositor().frame_size();
        fit_window(window, fw, fh, system_scale, options.host_scale);
        std::vector<DeviceRect> rects;
        if (Status s = present_frame(*w, rects); !s) return Error{s.error()};
    }
    return handler;
}

}  // namespace

uint32_t physical_size(float base, float editor_scale, double system_scale) {
    // Compositor::set_scale's frame side at the device scale apply_scale gives the Editor.
    const float r = std::round(base * float(double(editor_scale) * system_scale));
    if (!(r > 1)) return 1;
    if (r >= 4294967296.0f) return UINT32_MAX;
    return uint32_t(r);
}

// --- editor time ----------------------------------------------------------------------

double editor_time() {
    if (const auto& source = clock_source()) return source();
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now();
    return std::max(0.0, std::chrono::duration<double, std::milli>(Clock::now() - origin).count());
}

void set_editor_clock(std::function<double()> source) { clock_source() = std::move(source); }

void queue_history_request(uint8_t request) { slots().history.push_back(request); }

// --- WindowState ------------------------------------------------------------------------

WindowState::WindowState(std::unique_ptr<Editor> editor_, canvas::Pixmap frame_, Shared<EditorState> state,
                         present::Surface surface_, const WindowOptions& options)
    : editor(std::move(editor_)),
      frame(std::move(frame_)),
      editor_state(std::move(state)),
      surface(std::move(surface_)),
      base_width(options.base_width),
      base_height(options.base_height),
      editor_scale(options.editor_scale),
      digit_key_scaling(options.digit_key_scaling),
      host_keyboard(options.host_keyboard) {}

WindowState::~WindowState() {
    // A drag in progress ends, so its gesture reaches the host.
    if (editor && editor_state)
        if (auto s = editor_state.try_borrow_mut()) editor->cancel_gesture(*s);
    editor_state = Shared<EditorState>();
    editor.reset();
    surface.reset();
}

// --- hand-off -----------------------------------------------------------------------------

namespace window {

void put_handoff(Boxed box) { slots().handoff = std::move(box); }

Boxed take_handoff() { return std::exchange(slots().handoff, std::nullopt).value_or(Boxed{}); }

void install_handler(shell::Window w, WeakShared<WindowState> state) {
    slots().installed = Installed{std::move(w), std::move(state)};
}

}  // namespace window

// --- EditorWindow ----------------------------------------------------------------------

Result<EditorWindow> EditorWindow::open(const ParentWindow& parent, const WindowOptions& options,
                                        Shared<EditorState> state, std::unique_ptr<FaceplateProvider> background) {
    if (parent.system != ParentWindow::System::Win32)
        return Error{parent.system == ParentWindow::System::X11 ? "the editor embeds only in Win32 windows, not X11"
                                                                : "the editor embeds only in Win32 windows, not Cocoa"};
    window::put_handoff(
        {&kHandoffType, std::make_shared<Handoff>(Handoff{std::move(state), std::move(background)})});

    shell::OpenOptions o;
    o.title = options.title;
    o.width = double(options.base_width * options.editor_scale);
    o.height = double(options.base_height * options.editor_scale);
    if (const double s = options.host_scale; s > 0) {
        // Exactly the rule's physical size at the host's scale.
        o.width = physical_size(options.base_width, options.editor_scale, s) / s;
        o.height = physical_size(options.base_height, options.editor_scale, s) / s;
    }
    o.scale = scale_policy(options.host_scale);

    // Whatever happens inside, nothing of this opening stays in the slots.
    struct Clear {
        ~Clear() {
            slots().handoff.reset();
            slots().installed.reset();
        }
    };
    std::optional<Installed> installed;
    Result<shell::Window> opened = Error{""};
    {
        const Clear clear;
        opened = shell::open_child(parent.handle, o,
                                   [options](const shell::Window& w) { return EditorWindow::build(w, options); });
        installed = std::exchange(slots().installed, std::nullopt);
    }
    if (!opened) return Error{opened.error()};
    if (!installed) return EditorWindow(*opened, std::nullopt, {});
    return EditorWindow(*opened, std::move(installed->window), std::move(installed->state));
}

Result<std::unique_ptr<shell::WindowHandler>> EditorWindow::build(const shell::Window& w,
                                                                  const WindowOptions& options) {
    window::Boxed box = window::take_handoff();
    if (!box.value) return Error{kBuiltElsewhere};
    if (box.type != &kHandoffType) return Error{kHandoffMismatch};
    const auto handoff = std::static_pointer_cast<Handoff>(box.value);

    std::unique_ptr<Editor> editor;
    {
        auto s = handoff->state.borrow_mut();
        editor = std::make_unique<Editor>(*s, std::move(handoff->background));
    }
    auto handler = make_handler(w, handoff->state, std::move(editor), options);
    if (!handler) return Error{handler.error()};
    window::install_handler(w, (*handler)->state().downgrade());
    return std::unique_ptr<shell::WindowHandler>(std::move(*handler));
}

void EditorWindow::show() const { (void)shell_.show(); }

void EditorWindow::hide() const { (void)shell_.hide(); }

void EditorWindow::tick() const {
    if (!window_) return;
    const Shared<WindowState> st = state_.upgrade();
    if (!st) return;
    auto ws = st.try_borrow_mut();
    if (!ws) return;
    tick_editor(*ws);
    request_frame(*ws, *window_);
}

void EditorWindow::set_scale(float editor_scale) const {
    const Shared<WindowState> st = state_.upgrade();
    if (!st) return;
    double host_scale = 0;
    if (auto ws = st.try_borrow()) host_scale = ws->host_scale;
    set_scales(editor_scale, host_scale);
}

void EditorWindow::set_scales(float editor_scale, double host_scale) const {
    if (!window_) return;
    const Shared<WindowState> st = state_.upgrade();
    if (!st) return;
    auto ws = st.try_borrow_mut();
    if (!ws || (editor_scale == ws->editor_scale && host_scale == ws->host_scale)) return;
    ws->editor_scale = editor_scale;
    ws->host_scale = host_scale;
    const double s = host_scale > 0 ? host_scale : window_->display_scale();
    const double w = physical_size(ws->base_width, editor_scale, s) / s;
    const double h = physical_size(ws->base_height, editor_scale, s) / s;
    ws.release();
    // The shell reports the new size (on_resize), and the frame follows it.
    (void)window_->resize(w, h, scale_policy(host_scale));
    (void)window_->request_redraw();
}

void EditorWindow::set_badge_text(std::string text) const {
    if (!window_) return;
    const Shared<WindowState> st = state_.upgrade();
    if (!st) return;
    auto ws = st.try_borrow_mut();
    if (!ws) return;
    ws->editor->set_badge_text(std::move(text));
    if (!ws->editor->compositor().damage().empty()) (void)window_->request_redraw();
}

void EditorWindow::close() {
    window_.reset();
    state_ = WeakShared<WindowState>();
    (void)shell_.close();
}
