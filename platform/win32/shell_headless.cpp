// The shell's API over in-memory windows, for builds without Win32 (see headless.h).
// It keeps the real shell's rules where callers can see them: the builder runs inside
// the open, a second redraw request before the paint adds nothing, resizes report
// on_resize at once (as WM_SIZE does inside SetWindowPos), Closing is delivered at
// teardown and the handler is dropped after its outermost call returns.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/win32/headless.h"

namespace shell {

namespace {

constexpr const char* kNoWindow = "no window";
constexpr const char* kClosed = "the window is closed";
constexpr const char* kOtherThread = "the window belongs to another thread";

bool valid_size(double w, double h) { return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0; }

uint32_t physical(double logical, double scale) {
    return uint32_t(std::clamp(std::round(logical * scale), 1.0, 32767.0));
}

int g_timers = 0;
double g_system_scale = 1.0;

}  // namespace

namespace detail {

struct Core {
    std::thread::id thread;
    std::shared_ptr<Core> self;
    std::unique_ptr<WindowHandler> handler;
    std::unique_ptr<WindowHandler> doomed;
    int depth = 0;
    bool closing = false;
    bool gone = false;

    void* parent = nullptr;
    double scale = 1;
    double display = 1;  // the scale of the display the window is on
    bool follow_display = true;
    WindowGeometry reported;
    CursorKind cursor = CursorKind::Arrow;
    bool visible = true;
    std::vector<TimerId> timers;
    TimerId next_timer = 1;
    bool redraw_pending = false;
    int redraw_requests = 0;

    static Window window_of(const std::shared_ptr<Core>& core) { return Window(core); }
    static std::shared_ptr<Core> core_of(const Window& w) { return w.core_.lock(); }

    WindowGeometry geometry_for(uint32_t pw, uint32_t ph) const { return {pw / scale, ph / scale, pw, ph, scale}; }

    // One on_resize when the physical size or the scale changed.
    void rescale(double new_scale, double logical_width, double logical_height);

    void teardown();
};

}  // namespace detail

namespace {

using detail::Core;

std::mutex g_mutex;
std::vector<std::shared_ptr<Core>>& registry() {
    static std::vector<std::shared_ptr<Core>> cores;
    return cores;
}

// Counts the calls of a window on the stack; a handler dropped during them goes when
// the outermost one ends.
struct Dispatch {
    explicit Dispatch(Core& c) : core(c) { ++core.depth; }
    ~Dispatch() {
        if (--core.depth == 0) core.doomed.reset();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    Core& core;
};

bool live(const Core& c) { return !c.gone && !c.closing; }

}  // namespace

void detail::Core::teardown() {
    if (gone) return;
    const std::shared_ptr<Core> keep = self;
    const Dispatch dispatch(*this);
    closing = true;
    if (handler) handler->on_event(Closing{});
    g_timers -= int(timers.size());
    timers.clear();
    redraw_pending = false;
    gone = true;
    doomed = std::move(handler);
    {
        std::lock_guard lock(g_mutex);
        std::erase(registry(), keep);
    }
    self.reset();
}

void detail::Core::rescale(double new_scale, double logical_width, double logical_height) {
    const uint32_t pw = physical(logical_width, new_scale), ph = physical(logical_height, new_scale);
    if (pw == reported.physical_width && ph == reported.physical_height && new_scale == scale) return;
    scale = new_scale;
    reported = geometry_for(pw, ph);
    const Dispatch dispatch(*this);
    if (handler) handler->on_resize(reported);
}

std::shared_ptr<detail::Core> Window::reach(std::string& error) const {
    auto core = core_.lock();
    if (!core || !live(*core)) {
        error = opened_ ? kClosed : kNoWindow;
        return nullptr;
    }
    if (core->thread != std::this_thread::get_id()) {
        error = kOtherThread;
        return nullptr;
    }
    return core;
}

bool Window::is_open() const {
    auto core = core_.lock();
    return core && live(*core);
}

Status Window::show() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    core->visible = true;
    return {};
}

Status Window::hide() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    core->visible = false;
    return {};
}

Status Window::close() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    core->teardown();
    return {};
}

Status Window::request_redraw() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    ++core->redraw_requests;
    core->redraw_pending = true;
    return {};
}

Status Window::set_cursor(CursorKind kind) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    core->cursor = kind;
    return {};
}

Status Window::resize(double logical_width, double logical_height) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    if (!valid_size(logical_width, logical_height)) return Error{"the window size must be positive and finite"};
    core->rescale(core->scale, logical_width, logical_height);
    return {};
}

Status Window::resize(double logical_width, double logical_height, ScalePolicy policy) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    if (!valid_size(logical_width, logical_height)) return Error{"the window size must be positive and finite"};
    const double scale = policy.system ? core->display : policy.factor;
    if (!std::isfinite(scale) || scale <= 0) return Error{"the scale factor must be positive and finite"};
    core->follow_display = policy.system;
    core->rescale(scale, logical_width, logical_height);
    return {};
}

Result<TimerId> Window::start_timer(uint64_t) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    const TimerId id = core->next_timer++;
    core->timers.push_back(id);
    ++g_timers;
    return id;
}

Status Window::stop_timer(TimerId id) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    auto it = std::find(core->timers.begin(), core->timers.end(), id);
    if (it == core->timers.end()) return Error{"no such timer"};
    core->timers.erase(it);
    --g_timers;
    return {};
}

double Window::scale_factor() const {
    auto core = core_.lock();
    return core && !core->gone ? core->scale : 1.0;
}

double Window::display_scale() const {
    auto core = core_.lock();
    return core && !core->gone ? core->display : 1.0;
}

WindowGeometry Window::geometry() const {
    auto core = core_.lock();
    return core && !core->gone ? core->reported : WindowGeometry{};
}

win32::RawHandle Window::raw_handle() const {
    auto core = core_.lock();
    if (!core || core->gone) return {};
    return {core.get(), nullptr};
}

void* Window::drop_target() const { return nullptr; }

Result<Window> open_child(void* parent, const OpenOptions& options, const Builder& builder) {
    if (!parent) return Error{"no parent window"};
    if (!valid_size(options.width, options.height)) return Error{"the window size must be positive and finite"};
    if (!builder) return Error{"no window builder"};
    const double scale = options.scale.system ? g_system_scale : options.scale.factor;
    if (!std::isfinite(scale) || scale <= 0) return Error{"the scale factor must be positive and finite"};

    auto core = std::make_shared<Core>();
    core->self = core;
    core->thread = std::this_thread::get_id();
    core->parent = parent;
    core->scale = scale;
    core->display = g_system_scale;
    core->follow_display = options.scale.system;
    core->reported = core->geometry_for(physical(options.width, scale), physical(options.height, scale));
    {
        std::lock_guard lock(g_mutex);
        registry().push_back(core);
    }
    // A builder that fails or faults leaves no window behind.
    auto forget = [&] {
        core->gone = true;
        g_timers -= int(core->timers.size());
        core->timers.clear();
        std::lock_guard lock(g_mutex);
        std::erase(registry(), core);
        core->self.reset();
    };
    Result<std::unique_ptr<WindowHandler>> built = Error{""};
    try {
        const Dispatch dispatch(*core);
        built = builder(Core::window_of(core));
    } catch (...) {
        forget();
        throw;
    }
    if (!built || !*built) {
        forget();
        return Error{built ? "the window builder returned no handler" : built.error()};
    }
    core->handler = std::move(*built);
    return Core::window_of(core);
}

double system_dpi_scale() { return g_system_scale; }

namespace diagnostics {
int live_windows() {
    std::lock_guard lock(g_mutex);
    return int(registry().size());
}
int live_timers() { return g_timers; }
int live_drop_targets() { return 0; }
bool class_registered() { return live_windows() > 0; }
}  // namespace diagnostics

namespace headless {

namespace {

std::shared_ptr<Core> open_core(const Window& w) {
    auto core = Core::core_of(w);
    return core && live(*core) ? core : nullptr;
}

}  // namespace

std::vector<Window> windows() {
    std::lock_guard lock(g_mutex);
    std::vector<Window> out;
    for (const auto& c : registry())
        if (live(*c)) out.push_back(Core::window_of(c));
    return out;
}

std::optional<Window> find(const void* hwnd) {
    for (const Window& w : windows())
        if (w.raw_handle().hwnd == hwnd) return w;
    return std::nullopt;
}

void* parent_of(const Window& window) {
    auto core = open_core(window);
    return core ? core->parent : nullptr;
}

EventStatus send(const Window& window, const Event& event) {
    auto core = open_core(window);
    if (!core || !core->handler) return EventStatus::Ignored;
    const Dispatch dispatch(*core);
    return core->handler->on_event(event);
}

int fire_timers(const Window& window) {
    auto core = open_core(window);
    if (!core) return 0;
    const std::vector<TimerId> running = core->timers;
    int fired = 0;
    for (TimerId id : running) {
        if (!live(*core) || std::find(core->timers.begin(), core->timers.end(), id) == core->timers.end()) continue;
        const Dispatch dispatch(*core);
        if (core->handler) core->handler->on_frame();
        ++fired;
    }
    return fired;
}

bool redraw_requested(const Window& window) {
    auto core = open_core(window);
    return core && core->redraw_pending;
}

Status paint_requested(const Window& window) {
    auto core = open_core(window);
    if (!core || !core->redraw_pending) return {};
    core->redraw_pending = false;
    const Dispatch dispatch(*core);
    return core->handler ? core->handler->on_paint() : Status{};
}

Status system_repaint(const Window& window) {
    auto core = open_core(window);
    if (!core || !core->handler) return {};
    const Dispatch dispatch(*core);
    core->handler->invalidate();
    if (core->handler) core->handler->pre_paint();
    core->redraw_pending = false;
    return core->handler ? core->handler->on_paint() : Status{};
}

void change_scale(const Window& window, double scale) {
    auto core = open_core(window);
    if (!core || !(scale > 0) || !std::isfinite(scale) || scale == core->display) return;
    core->display = scale;
    if (!core->follow_display || scale == core->scale) return;
    const Dispatch dispatch(*core);
    core->rescale(scale, core->reported.logical_width, core->reported.logical_height);
    if (core->handler) core->handler->on_display_change(core->reported);
}

void set_system_scale(double scale) { g_system_scale = scale; }

void destroy_parent(void* parent) {
    for (const Window& w : windows()) {
        auto core = Core::core_of(w);
        if (core && core->parent == parent) core->teardown();
    }
}

CursorKind cursor(const Window& window) {
    auto core = open_core(window);
    return core ? core->cursor : CursorKind::Arrow;
}

bool visible(const Window& window) {
    auto core = open_core(window);
    return core && core->visible;
}

int redraw_requests(const Window& window) {
    auto core = open_core(window);
    return core ? core->redraw_requests : 0;
}

}  // namespace headless

}  // namespace shell
