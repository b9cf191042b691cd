/*
 * Opens the plug-in's editor in a popup window the host makes, drives it with real mouse input and
 * plays the host's part of parameter traffic. It runs in three states, in order: inactive,
 * processing with blocks, and processing with the blocks held. HostEditsCheck owns the window, the
 * view and a Blocks audio thread. take_edits drains each performEdit the handler records into
 * host_, the host's view of the values. Once processing is on, it also goes to the Blocks queue,
 * so the processor sees the host's values and the plug-in's edits in the order the host had them.
 * Each case compares host_, getParamNormalized and the decoded getState bytes through agree, and
 * checks the handler's log through balanced.
 */
#include "tools/vst3host/host_edits.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst3/view.h"
#include "tools/vst3host/host_objects.h"

namespace vst3host {

namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

// Morvex's Mid Level knob on the faceplate (logical pixels at editor scale 1).
constexpr int kKnobX = 486, kKnobY = 512;
// The parameter id the knob is expected to edit; move, undo_after_drag and balanced all compare
// against it.
constexpr ParamID kKnob = 19;
constexpr int kQuietX = 3, kQuietY = 3;  // on no control
// The editor's width at scale 1; at() divides the child window's client width by it to get the
// scale.
constexpr int32 kBaseWidth = 972;
// Samples per block and sample rate, given to with_instance and used in every process call.
constexpr uint32 kBlock = 512;
constexpr double kRate = 48000;
// Two ticks of the adapter's timer and some room for a loaded machine.
constexpr uint32_t kTwoTicks = 60;

// A popup host window for the editor. Its window class is registered once per process through a
// function-local static, and the editor's own window is found as its first child.
class Window {
public:
    Window() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"MorvexVst3HostEditsWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, L"MorvexVst3HostEditsWindow", L"morvex_vst3host host-edits",
                               WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1000, 760, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    ~Window() {
        if (hwnd) DestroyWindow(hwnd);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // The window the view created inside hwnd at attached(); at() and post() aim at it, so its
    // client size sets the scale.
    HWND child() const { return GetWindow(hwnd, GW_CHILD); }
    HWND hwnd = nullptr;
};

// The host's audio thread: while running, a block every 10 ms with what the host queued
// for the processor since the last one (its own values and the plug-in's performEdit
// values, in the order it had them); while held, no process call at all, processing on.
class Blocks {
public:
    explicit Blocks(IAudioProcessor* processor) : processor_(processor) {}
    ~Blocks() { stop(); }

    // running_ is set before the thread starts so run()'s loop does not exit at once; assigning to
    // a std::thread that is still joinable terminates, so start needs a stopped thread.
    void start() {
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    // Joins the thread, which switches processing off on its way out; a second call finds nothing
    // to join.
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    // While held, run() sleeps in 2 ms steps without calling process or touching the queue, so
    // sends pile up until released.
    void hold(bool held) { held_ = held; }
    void send(ParamID id, double value) {
        std::lock_guard lock(mutex_);
        queue_.push_back({id, value});
    }
    void forget() {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }
    size_t count() const { return count_.load(); }
    uint32_t failures() const { return failures_.load(); }

private:
    // setProcessing(1) comes from the audio thread before the first block and setProcessing(0)
    // after the last, so processing stays on through every hold; a failed setProcessing(1) counts
    // as a failure like a failed process.
    void run() {
        std::vector<float> l(kBlock), r(kBlock);
        float* channels[2] = {l.data(), r.data()};
        auto in = std::make_unique<ParameterChanges>();
        auto out = std::make_unique<ParameterChanges>();
        auto events = std::make_unique<EventList>();
        auto out_events = std::make_unique<EventList>();
        if (processor_->setProcessing(1) != kResultOk) ++failures_;
        while (running_) {
            if (held_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // Every point goes at offset 0, and ParamValueQueue::addPoint replaces a point already
            // queued at that offset, so within one block a parameter sent twice carries only its
            // later value; add fails, leaving the rest queued, only when no new parameter queue is
            // left.
            in->clear();
            out->clear();
            {
                // A queue takes 64 points; the rest waits for the next block, in order.
                std::lock_guard lock(mutex_);
                while (!queue_.empty() && in->add(queue_.front().first, 0, queue_.front().second)) queue_.pop_front();
            }
            // Refilled every block because inputs and outputs share the same two channels, and the
            // plug-in may have written into them.
            std::fill(l.begin(), l.end(), 0.1f);
            std::fill(r.begin(), r.end(), -0.1f);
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
            d.input_events = events.get();
            d.output_events = out_events.get();
            if (processor_->process(d) != kResultOk) ++failures_;
            ++count_;
            // Roughly 10 ms plus process time between blocks; wait_blocks relies on count_
            // advancing.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        processor_->setProcessing(0);
    }

    IAudioProcessor* processor_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> held_{false};
    std::mutex mutex_;
    std::deque<std::pair<ParamID, double>> queue_;
    std::atomic<size_t> count_{0};
    std::atomic<uint32_t> failures_{0};
};

enum class HostState { Inactive, Blocks, NoBlocks };
// Prefixes every check message with the state it ran in.
const char* name_of(HostState s) {
    switch (s) {
        case HostState::Inactive: return "inactive";
        case HostState::Blocks: return "processing with blocks";
        case HostState::NoBlocks: return "processing without blocks";
    }
    return "?";
}

// Runs the cases against one opened instance. It keeps the handler by reference, so the handler
// must outlive it, and it owns the reference createView returned.
class HostEditsCheck {
public:
    HostEditsCheck(const Opened& in, ComponentHandler& handler, const ModuleApi& api, Report& r)
        : api_(api), r_(r), handler_(handler), component_(in.component), controller_(in.controller),
          blocks_(in.processor) {}
    // Stops the audio thread before the view goes, and removes the view only if run() has not
    // already closed it; the body runs before members are destroyed, so window_ still exists while
    // the view is removed.
    ~HostEditsCheck() {
        blocks_.stop();
        if (view_) {
            if (attached_) view_->removed();
            view_->release();
        }
    }
    HostEditsCheck(const HostEditsCheck&) = delete;
    HostEditsCheck& operator=(const HostEditsCheck&) = delete;

    // The parameter list is read first because agree and some_params walk params_. A missing
    // editor or a state that does not decode ends the check as passed with a note, not as a
    // failure.
    bool run() {
        for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
            ParameterInfo p{};
            if (controller_->getParameterInfo(i, p) == kResultOk) params_.push_back(p);
        }
        view_ = controller_->createView(kEditorViewType);
        if (!view_) {
            r_.info("the plug-in offers no editor view: no host-edits check");
            return true;
        }
        attached_ = view_->attached(window_.hwnd, kPlatformTypeHWND) == kResultOk;
        if (!r_.check(attached_, "the editor opens in the host's window")) return false;
        // Serves the main thread for 100 ms after attaching, before the state is first read.
        idle(100);
        const auto saved = state_values();
        if (!saved) {
            r_.info("the plug-in's state is not Morvex's: no host-edits check");
            return true;
        }
        // The host's view starts as the decoded saved state.
        host_ = *saved;
        bool ok = agree("at the start");

        state_ = HostState::Inactive;
        ok &= r_.check(component_->setActive(0) == kResultOk, "inactive: setActive(false)");
        ok &= cases();
        ok &= many_moves();

        state_ = HostState::Blocks;
        ok &= r_.check(component_->setActive(1) == kResultOk, "processing with blocks: setActive(true)");
        blocks_.start();
        // Five blocks go through with processing on before the cases start.
        wait_blocks(5);
        ok &= cases();

        state_ = HostState::NoBlocks;
        blocks_.hold(true);
        // Two ticks let a block already inside process finish and sleep before the count is taken;
        // from then on count() must not move.
        idle(kTwoTicks);
        const size_t held_at = blocks_.count();
        ok &= cases();
        ok &= r_.check(blocks_.count() == held_at, "processing without blocks: no process call came meanwhile");
        // The blocks resume with everything the host queued while there were none.
        const size_t told = handler_.edits().size();
        blocks_.hold(false);
        wait_blocks(10);
        ok &= agree("when the blocks resume");
        ok &= r_.check(handler_.edits().size() == told, "when the blocks resume: nothing reaches the host twice",
                       fmt::format("{} more edits", handler_.edits().size() - told));
        // Stopped before failures and count are read, so both are final.
        blocks_.stop();
        ok &= r_.check(blocks_.failures() == 0, fmt::format("{} process calls answer kResultOk", blocks_.count()));
        const auto summary = handler_.summary();
        ok &= r_.check(summary.problems.empty() && summary.open.empty(),
                       fmt::format("every edit came inside begin/end ({} performEdit calls)", summary.edits),
                       summary.problems.empty() ? fmt::format("{} edit(s) left open", summary.open.size())
                                                : summary.problems.front());
        // Cleared first so the destructor does not call removed a second time.
        attached_ = false;
        ok &= r_.check(view_->removed() == kResultOk, "the editor closes");
        return ok;
    }

private:
    // --- the host's side ---

    // Serves the main thread; the plug-in's performEdit values go to the host's queue
    // for the processor as they come, and into its view of the values.
    void idle(uint32_t ms) {
        // The loop runs at least once, so idle(0) still serves and drains once; without api_.idle
        // it only drains.
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        do {
            if (api_.idle) api_.idle(5);
            take_edits();
        } while (Clock::now() < end);
    }
    // take_performed empties the handler's list, so each performEdit is taken once; in the held
    // state it still goes to the queue and waits there for the blocks to resume.
    void take_edits() {
        for (const ComponentHandler::Edit& e : handler_.take_performed()) {
            host_[e.id] = e.value;
            if (state_ != HostState::Inactive) blocks_.send(e.id, e.value);
        }
    }
    void wait_blocks(size_t n) {
        // A stalled audio thread ends the wait after three seconds instead of hanging the check.
        const size_t target = blocks_.count() + n;
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (blocks_.count() < target && Clock::now() < end) idle(5);
    }
    // The host sets a value, as its own editor, automation or undo does: the controller,
    // and the processor with the next block.
    void set(ParamID id, double v) {
        // Pending performEdits are drained first, so they are queued ahead of the host's value;
        // sent last, the host's value is the one the processor ends with.
        take_edits();
        controller_->setParamNormalized(id, v);
        host_[id] = v;
        if (state_ != HostState::Inactive) blocks_.send(id, v);
    }
    bool load(const std::vector<uint8_t>& bytes) {
        take_edits();
        // Two streams over the same bytes because each reader moves its own position; the
        // component loads before the controller. host_ takes the decoded values even when a load
        // fails, so agree then reports the mismatch.
        MemoryStream a(bytes), b(bytes);
        const bool ok = component_->setState(&a) == kResultOk && controller_->setComponentState(&b) == kResultOk;
        if (auto v = values_of(bytes)) host_ = *v;
        return ok;
    }
    // getState's result is not checked; bytes it leaves empty do not decode, and values_of then
    // returns none.
    std::vector<uint8_t> state() {
        MemoryStream s;
        component_->getState(&s);
        return s.bytes();
    }
    // Morvex's state: "CRVN", version, n, then n pairs of id and plain f32 value; the
    // values as normalized ones. None for another plug-in's state.
    std::optional<std::map<ParamID, double>> values_of(const std::vector<uint8_t>& b) const {
        // Reads four bytes at any offset in the machine's byte order; memcpy needs no alignment.
        auto u32 = [&](size_t at) {
            uint32_t v = 0;
            std::memcpy(&v, b.data() + at, 4);
            return v;
        };
        // Twelve bytes cover tag, version and count. The count is tested by division, so a huge n
        // cannot overflow: 28 bytes leave 16, room for n up to 2.
        if (b.size() < 12 || std::memcmp(b.data(), "CRVN", 4) != 0) return std::nullopt;
        const uint32_t n = u32(8);
        if ((b.size() - 12) / 8 < n) return std::nullopt;
        std::map<ParamID, double> out;
        for (uint32_t i = 0; i < n; ++i) {
            float plain = 0;
            std::memcpy(&plain, b.data() + 16 + 8 * i, 4);
            // Pair i holds its id at 12 + 8i and its float plain value at 16 + 8i; the controller
            // turns the plain value into a normalized one.
            out[u32(12 + 8 * i)] = controller_->plainParamToNormalized(u32(12 + 8 * i), plain);
        }
        return out;
    }
    std::optional<std::map<ParamID, double>> state_values() { return values_of(state()); }

    // The host's view, getParamNormalized and the saved state hold the same values.
    bool agree(std::string_view step) {
        // Drains first so host_ holds every performEdit so far. A value missing from host_ or the
        // state counts as -1 and never agrees; the 1e-4 tolerance covers the float precision of
        // saved plain values. Only the first mismatch is reported.
        take_edits();
        std::string why;
        const auto saved = state_values();
        for (const ParameterInfo& p : params_) {
            const double host = host_.count(p.id) ? host_[p.id] : -1;
            const double read = controller_->getParamNormalized(p.id);
            const double stored = saved && saved->count(p.id) ? saved->at(p.id) : -1;
            if (std::fabs(host - read) > 1e-4 || std::fabs(host - stored) > 1e-4) {
                why = fmt::format("id {}: the host has {:.5f}, getParamNormalized {:.5f}, the state {:.5f}", p.id, host,
                                  read, stored);
                break;
            }
        }
        return r_.check(why.empty(), fmt::format("{}: {}: the host's view, getParamNormalized and the state agree",
                                                 name_of(state_), step),
                        why);
    }
    // The edits since `first`: begin/end pairs of `id` only (none at all when id is 0).
    bool balanced(size_t first, ParamID id, std::string_view what) {
        const auto all = handler_.edits();
        std::string why;
        int open = 0, begins = 0;
        // Each begin must find the count at 0, each end must bring it back to 0, and each perform
        // must find it at 1. Example: b p p e b p e passes with two begins; b p b fails at the
        // second b.
        for (size_t k = first; k < all.size() && why.empty(); ++k) {
            const auto& e = all[k];
            if (e.id != id) why = fmt::format("an edit of id {}", e.id);
            else if (e.kind == 'b' && open++ != 0) why = "a second beginEdit inside the gesture";
            else if (e.kind == 'e' && --open != 0) why = "endEdit without beginEdit";
            else if (e.kind == 'p' && open != 1) why = "performEdit outside the gesture";
            begins += e.kind == 'b';
        }
        if (why.empty() && open != 0) why = "the gesture is still open";
        if (why.empty() && id != 0 && begins == 0) why = "no gesture";
        return r_.check(why.empty(),
                        fmt::format("{}: {}: {} gesture(s) of id {}, none stray", name_of(state_), what, begins, id),
                        why);
    }

    // --- the editor ---
    LPARAM at(int x, int y) const {
        // A child 1944 px wide gives a scale of 2, and the knob at (486, 512) becomes (972, 1024).
        RECT c{};
        GetClientRect(window_.child(), &c);
        const double s = double(c.right) / kBaseWidth;
        return MAKELPARAM(int(std::lround(x * s)), int(std::lround(y * s)));
    }
    // Moves are posted, one message each as a fast mouse makes them (the system would
    // merge moves it makes itself); the button goes down and up through the system's
    // input, so the moves the system makes up from the cursor carry it as a user's do,
    // and the window does not take them for a lost capture.
    void post(UINT msg, WPARAM wp, int x, int y) const {
        const LPARAM where = at(x, y);
        // The casts to short keep negative client coordinates from turning into large positive
        // ones.
        POINT screen{int(short(LOWORD(where))), int(short(HIWORD(where)))};
        ClientToScreen(window_.child(), &screen);
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) {
            button(msg == WM_LBUTTONDOWN, screen);
            return;
        }
        // The cursor is placed where the posted move says, so the position the system reports
        // agrees with the message.
        SetCursorPos(screen.x, screen.y);
        PostMessageW(window_.child(), msg, wp, where);
    }
    static void button(bool down, POINT screen) {
        // Absolute positions are 0..65535 over the screen; this one maps back to the pixel.
        const int sw = std::max(1, GetSystemMetrics(SM_CXSCREEN)), sh = std::max(1, GetSystemMetrics(SM_CYSCREEN));
        INPUT in{};
        in.type = INPUT_MOUSE;
        // Rounding up picks the absolute value that maps back onto the pixel: on a 1920-wide
        // screen, x = 960 gives (960 × 65536 + 1919) / 1920 = 32768, and 32768 × 1920 / 65536 =
        // 960.
        in.mi.dx = LONG((int64_t(screen.x) * 65536 + sw - 1) / sw);
        in.mi.dy = LONG((int64_t(screen.y) * 65536 + sh - 1) / sh);
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
        SendInput(1, &in, sizeof in);
    }
    void press() {
        // A move without the button first puts the cursor on the knob, so the system's button-down
        // lands there.
        post(WM_MOUSEMOVE, 0, kKnobX, kKnobY);
        post(WM_LBUTTONDOWN, MK_LBUTTON, kKnobX, kKnobY);
        idle(20);  // the press arrives before the moves posted after it
    }
    // One move up by dy; within two ticks the host has been told the knob's new value.
    bool move(int dy, std::string_view what) {
        post(WM_MOUSEMOVE, MK_LBUTTON, kKnobX, kKnobY - dy);
        idle(kTwoTicks);
        // Passes only when the latest performEdit in the whole log is of the knob and equals what
        // the controller now reads; a later edit of another parameter or a stale value fails it.
        const auto all = handler_.edits();
        const double now = controller_->getParamNormalized(kKnob);
        auto last = std::find_if(all.rbegin(), all.rend(), [](const ComponentHandler::Edit& e) { return e.kind == 'p'; });
        const bool told = last != all.rend() && last->id == kKnob && std::fabs(last->value - now) < 1e-6;
        return r_.check(told, fmt::format("{}: {}: the move to {} px reached the host within two ticks", name_of(state_),
                                          what, dy),
                        last == all.rend() ? std::string("no performEdit")
                                           : fmt::format("the host has {:.5f}, the plug-in {:.5f}", last->value, now));
    }
    // The last move goes to a spot on no control with no button held, and two tick spans give the
    // editor time to send its endEdit before balanced reads the log.
    void release(int dy) {
        post(WM_LBUTTONUP, 0, kKnobX, kKnobY - dy);
        idle(20);  // the release arrives before the move posted after it
        post(WM_MOUSEMOVE, 0, kQuietX, kQuietY);
        idle(2 * kTwoTicks);
    }

    // --- the cases ---
    bool cases() {
        // The same five cases run in each state; &= keeps every case running after an earlier one
        // fails.
        bool ok = set_then_get();
        ok &= set_then_state();
        ok &= drag();
        ok &= undo_after_drag();
        ok &= load_mid_drag();
        return ok;
    }
    // A value away from the present one that the parameter can hold.
    double away(const ParameterInfo& p, double from) const {
        // Example: a parameter with step_count 4, starting from 0.2, gets round(3.6) / 4 = 1.0;
        // with step_count 0 the value stays 0.9.
        double v = from < 0.5 ? 0.9 : 0.1;
        if (p.step_count > 0) v = std::round(v * p.step_count) / p.step_count;
        return v;
    }
    // Fixed indexes into the parameter list; those past its end are left out, so a shorter list
    // tests fewer parameters.
    std::vector<const ParameterInfo*> some_params() const {
        std::vector<const ParameterInfo*> out;
        for (size_t i : {size_t(0), size_t(5), size_t(18), size_t(35)})
            if (i < params_.size()) out.push_back(&params_[i]);
        return out;
    }

    // Each read comes straight after its set, before any idling, and must match within 1e-9.
    // Afterwards the log must not have grown, since a value the host sets must not come back as an
    // edit.
    bool set_then_get() {
        const size_t first = handler_.edits().size();
        std::string why;
        for (const ParameterInfo* p : some_params()) {
            const double v = away(*p, controller_->getParamNormalized(p->id));
            set(p->id, v);
            const double read = controller_->getParamNormalized(p->id);
            if (std::fabs(read - v) > 1e-9 && why.empty())
                why = fmt::format("id {}: set {:.5f}, read {:.5f}", p->id, v, read);
        }
        bool ok = r_.check(why.empty(), fmt::format("{}: set then get at once: the value set is read back", name_of(state_)),
                           why);
        idle(kTwoTicks);
        ok &= agree("set then get at once");
        ok &= r_.check(handler_.edits().size() == first,
                       fmt::format("{}: set then get at once: no edit comes back", name_of(state_)));
        return ok;
    }

    bool set_then_state() {
        const size_t first = handler_.edits().size();
        std::string why;
        for (const ParameterInfo* p : some_params()) {
            const double v = away(*p, controller_->getParamNormalized(p->id));
            set(p->id, v);
            // getState is asked straight after set, with no block in between, so this passes only
            // if a value set on the controller already shows in the component's state.
            const auto saved = state_values();
            const double stored = saved && saved->count(p->id) ? saved->at(p->id) : -1;
            if (std::fabs(stored - v) > 1e-4 && why.empty())
                why = fmt::format("id {}: set {:.5f}, the state has {:.5f}", p->id, v, stored);
        }
        bool ok = r_.check(why.empty(),
                           fmt::format("{}: set then getState at once: the state holds the value", name_of(state_)), why);
        ok &= agree("set then getState at once");
        idle(kTwoTicks);
        ok &= agree("set then getState, two ticks on");
        ok &= r_.check(handler_.edits().size() == first,
                       fmt::format("{}: set then getState at once: no edit comes back", name_of(state_)));
        return ok;
    }

    // Four moves of 6 px each; every one must reach the host within two ticks, and the log since
    // first must then hold knob gestures only.
    bool drag() {
        const size_t first = handler_.edits().size();
        press();
        bool ok = true;
        for (int dy : {6, 12, 18, 24}) ok &= move(dy, "a drag");
        release(24);
        ok &= balanced(first, kKnob, "a drag");
        ok &= agree("a drag");
        return ok;
    }

    // Up and back down past where it started, then the host's undo back to the start.
    bool undo_after_drag() {
        // start is read before the press; the drag peaks 18 px up and ends 12 px below its start,
        // and set(kKnob, start) plays the host's undo.
        const double start = controller_->getParamNormalized(kKnob);
        const size_t first = handler_.edits().size();
        press();
        bool ok = true;
        for (int dy : {6, 12, 18, 12, 6, 0, -6, -12}) ok &= move(dy, "a drag up and back");
        release(-12);
        ok &= balanced(first, kKnob, "a drag up and back");
        ok &= agree("a drag up and back");
        set(kKnob, start);
        ok &= r_.check(std::fabs(controller_->getParamNormalized(kKnob) - start) < 1e-9,
                       fmt::format("{}: the host's undo is read back at once", name_of(state_)));
        idle(kTwoTicks);
        ok &= agree("a host undo after a drag up and back");
        const auto saved = state_values();
        ok &= r_.check(saved && std::fabs(saved->at(kKnob) - start) < 1e-4,
                       fmt::format("{}: the plug-in took the host's undo", name_of(state_)));
        return ok;
    }

    bool load_mid_drag() {
        // before is the state from before the press. It is loaded again between the second and
        // third moves while the button stays down, so the later moves continue the same gesture,
        // and balanced still expects knob pairs only.
        const std::vector<uint8_t> before = state();
        const size_t first = handler_.edits().size();
        press();
        bool ok = true;
        for (int dy : {-10, -20}) ok &= move(dy, "a state load mid-drag");
        ok &= r_.check(load(before), fmt::format("{}: the state loads in the middle of the drag", name_of(state_)));
        idle(kTwoTicks);
        ok &= agree("a state load mid-drag, just loaded");
        for (int dy : {-30, -40}) ok &= move(dy, "a state load mid-drag");
        release(-40);
        ok &= balanced(first, kKnob, "a state load mid-drag");
        ok &= agree("a state load mid-drag");
        return ok;
    }

    // 5,000 moves posted within a second to an instance that is not processing.
    bool many_moves() {
        const size_t first = handler_.edits().size();
        press();
        int k = 0;
        for (int burst = 0; burst < 4; ++burst) {
            // k runs from 0 to 4999, and each move sits 1 to 120 px above the knob in a repeating
            // cycle, so the value keeps changing.
            for (int i = 0; i < 1250; ++i, ++k) post(WM_MOUSEMOVE, MK_LBUTTON, kKnobX, kKnobY - 1 - k % 120);
            idle(250);
        }
        // Releases at the last move's height: k is 5000 here, and 1 + 4999 % 120 = 80, the offset
        // of move 4999.
        release(1 + (k - 1) % 120);
        idle(200);
        bool ok = balanced(first, kKnob, "5,000 moves within a second");
        const auto all = handler_.edits();
        // Counts begins of any id in the new part of the log; exactly one gesture is required.
        const auto begins = std::count_if(all.begin() + ptrdiff_t(first), all.end(),
                                          [](const ComponentHandler::Edit& e) { return e.kind == 'b'; });
        ok &= r_.check(begins == 1, fmt::format("{}: 5,000 moves within a second: one gesture", name_of(state_)),
                       fmt::format("{} gestures", begins));
        ok &= agree("5,000 moves within a second");
        return ok;
    }

    const ModuleApi& api_;
    Report& r_;
    ComponentHandler& handler_;
    IComponent* component_;
    IEditController* controller_;
    Window window_;
    IPlugView* view_ = nullptr;
    bool attached_ = false;
    std::vector<ParameterInfo> params_;
    std::map<ParamID, double> host_;  // the host's view of every value
    HostState state_ = HostState::Inactive;
    Blocks blocks_;
};

}  // namespace

bool host_edits_check(const ModuleApi& api, const Options& options, Report& report) {
    // A desktop of its own: no other program's window takes the focus, and with it a
    // drag in progress.
    HDESK previous = GetThreadDesktop(GetCurrentThreadId());
    // The desktop is made and set for this thread before the instance opens, so the window is
    // created on it; the thread goes back to its previous desktop before the new one is closed.
    HDESK own = CreateDesktopW(L"MorvexVst3HostEdits", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    const bool switched = own && SetThreadDesktop(own);
    // Declared outside with_instance because the check object keeps a reference to it.
    ComponentHandler handler;
    const bool ok = with_instance(api, options, report, handler, kRate, kBlock, [&](const Opened& in) {
        HostEditsCheck check(in, handler, api, report);
        return check.run();
    });
    if (switched) SetThreadDesktop(previous);
    if (own) CloseDesktop(own);
    return ok;
}

}  // namespace vst3host
