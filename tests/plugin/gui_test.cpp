// "clap.gui" and "clap.timer-support" through the in-process host: sizes and scale
// fitting, the refused APIs and handles, the window's life over the shell (the headless
// one natively, the real one under Wine), the timer's registration, ticks and return,
// flush requests for the editor's edits, a state load that asks for a new size, and the
// window at the size the host is told at each display and host scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "plugin/gui.h"
#include "plugin/plugin.h"
#include "plugin/state.h"
#include "product/editor.h"
#include "product/params.h"
#include "tests/host/editor_support.h"
#include "tests/plugin/editor_host.h"
#include "tests/plugin/test_host.h"

namespace {

using testhost::Host;
using testhost::HostWindow;
using testhost::Pointer;
using testhost::at_display_dpi;
using testhost::runs_at_another_dpi;
using testhost::misuse;
using editor_test::kMidLevel;
using editor_test::kMidLevelKnob;

class Gui : public ::testing::Test {
protected:
    PluginMain& main() { return instance_of(plugin.get())->plugin->main; }
    const clap_plugin_gui& gui() { return plugin.gui(); }
    std::pair<uint32_t, uint32_t> size() {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui().get_size(plugin.get(), &w, &h));
        return {w, h};
    }
    std::pair<uint32_t, uint32_t> adjusted(uint32_t w, uint32_t h) {
        EXPECT_TRUE(gui().adjust_size(plugin.get(), &w, &h));
        return {w, h};
    }
    bool open() { return open_in(parent); }
    bool open_in(const HostWindow& in) {
        const clap_window w = in.win32();
        return gui().create(plugin.get(), CLAP_WINDOW_API_WIN32, false) && gui().set_parent(plugin.get(), &w);
    }
    void pointer(Pointer what, int x, int y) { testhost::pointer(main().window->shell_window(), what, x, y); }
    // The window's state, for a look inside.
    Shared<WindowState> window_state() { return main().window ? main().window->state().upgrade() : Shared<WindowState>(); }

    Host host;
    testhost::Plugin plugin{host};
    HostWindow parent;
};

// --- sizes and scales ------------------------------------------------------------

TEST_F(Gui, SizeForTheHostAtEachEditorScale) {
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
        // set_size asks for this, get_size answers that
        {729, 525, 729, 525}, {972, 700, 972, 700}, {1215, 875, 1215, 875}, {1458, 1050, 1458, 1050},
        {1944, 1400, 1944, 1400},
    };
    for (auto [w, h, want_w, want_h] : cases) {
        ASSERT_TRUE(gui().set_size(plugin.get(), w, h));
        EXPECT_EQ(size(), std::make_pair(want_w, want_h)) << w;
    }
    // Both products end in .5 at host scale 1.5 and editor scale 1.25, and round up.
    ASSERT_TRUE(gui().set_size(plugin.get(), 1215, 875));
    ASSERT_TRUE(gui().set_scale(plugin.get(), 1.5));
    EXPECT_EQ(size(), std::make_pair(1823u, 1313u));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Gui, AdjustSizeFitsTheNearestEditorScale) {
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
        {1000, 700, 972, 700},     // 1.0
        {1400, 1000, 1458, 1050},  // 1.5
        {850, 612, 729, 525},      // 0.75
        {1701, 1225, 1458, 1050},  // exactly 1.75: the tie goes to the smaller step
        {0, 0, 729, 525},          // nothing fits best at the smallest
        {100000, 100000, 1944, 1400},
        {4294967295u, 4294967295u, 1944, 1400},
        {972, 0, 729, 525},
    };
    for (auto [w, h, want_w, want_h] : cases) EXPECT_EQ(adjusted(w, h), std::make_pair(want_w, want_h)) << w << " x " << h;
    // adjust_size changes nothing itself.
    EXPECT_EQ(size(), std::make_pair(972u, 700u));
}

TEST_F(Gui, HostScalesEnterTheFitAndTheSize) {
    ASSERT_TRUE(gui().set_scale(plugin.get(), 2.0));
    EXPECT_EQ(adjusted(3000, 2100), std::make_pair(2916u, 2100u));  // 1.5 x 2
    ASSERT_TRUE(gui().set_size(plugin.get(), 3000, 2100));
    EXPECT_EQ(main().editor_scale, 1.5f);
    // No window can take a scale of 0, NaN, a tiny or a huge one: refused, nothing changes.
    for (double bad : {0.0, std::nan(""), 1e-35, 0.49, 4.01, -1.0, HUGE_VAL}) {
        EXPECT_FALSE(gui().set_scale(plugin.get(), bad)) << bad;
        EXPECT_EQ(main().host_scale, 2.0) << bad;
        EXPECT_EQ(size(), std::make_pair(2916u, 2100u)) << bad;
    }
    EXPECT_EQ(main().editor_scale, 1.5f);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Gui, ResizeHintsKeepTheFaceplateRatio) {
    for (double scale : {1.0, 1.5, 3.0}) {
        ASSERT_TRUE(gui().set_scale(plugin.get(), scale));
        ASSERT_TRUE(gui().set_size(plugin.get(), 1944, 1400));
        clap_gui_resize_hints hints{};
        ASSERT_TRUE(gui().get_resize_hints(plugin.get(), &hints));
        EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
        EXPECT_EQ(hints.aspect_ratio_width, 972u);
        EXPECT_EQ(hints.aspect_ratio_height, 700u);
    }
    EXPECT_TRUE(gui().can_resize(plugin.get()));
}

// --- APIs, pointers and handles -------------------------------------------------------

TEST_F(Gui, OnlyEmbeddedWin32) {
    for (bool floating : {false, true}) {
        for (const char* api : {"win32", "x11", "cocoa", "wayland", "win32 ", "Win32", ""}) {
            const bool want = std::string(api) == "win32" && !floating;
            EXPECT_EQ(gui().is_api_supported(plugin.get(), api, floating), want) << api << floating;
            EXPECT_EQ(gui().create(plugin.get(), api, floating), want) << api << floating;
        }
        EXPECT_FALSE(gui().is_api_supported(plugin.get(), nullptr, floating));
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui().get_preferred_api(plugin.get(), &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Gui, NullPointersAreHostMisuse) {
    const char* api = nullptr;
    bool floating = false;
    uint32_t w = 0;
    EXPECT_FALSE(gui().get_preferred_api(plugin.get(), nullptr, &floating));
    EXPECT_FALSE(gui().get_preferred_api(plugin.get(), &api, nullptr));
    EXPECT_FALSE(gui().adjust_size(plugin.get(), &w, nullptr));
    EXPECT_FALSE(gui().get_size(plugin.get(), nullptr, &w));
    EXPECT_FALSE(gui().get_resize_hints(plugin.get(), nullptr));
    EXPECT_FALSE(gui().set_parent(plugin.get(), nullptr));
    EXPECT_FALSE(gui().set_transient(plugin.get(), nullptr));
    gui().suggest_title(plugin.get(), "Bus \xC3");
    const testhost::LogLines want = {
        misuse("Plugin method was called with null get_preferred_api output pointer"),
        misuse("Plugin method was called with null get_preferred_api output pointer"),
        misuse("Plugin method was called with null adjust_size output pointer"),
        misuse("Plugin method was called with null get_size output pointer"),
        misuse("Plugin method was called with null clap_gui_resize_hints pointer"),
        misuse("Plugin method was called with null clap_window pointer"),
        misuse("Plugin method was called with null clap_window pointer"),
        misuse("Encountered string containing invalid UTF-8 at position 4"),
    };
    EXPECT_EQ(host.log, want);
    host.clear();
    const clap_window w32 = parent.win32();
    EXPECT_TRUE(gui().set_transient(plugin.get(), &w32));
    gui().suggest_title(plugin.get(), "Bus 1");
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Gui, UnusableParentsFailQuietly) {
    clap_window none{};
    none.api = CLAP_WINDOW_API_WIN32;  // a null handle
    clap_window x11{};
    x11.api = CLAP_WINDOW_API_X11;
    x11.x11 = 0x1234;
    clap_window wayland{};
    wayland.api = CLAP_WINDOW_API_WAYLAND;
    wayland.ptr = &wayland;
    clap_window no_api{};
    no_api.win32 = parent.handle;
    for (const clap_window* w : {&none, &x11, &wayland, &no_api}) {
        EXPECT_FALSE(gui().set_parent(plugin.get(), w));
        EXPECT_FALSE(main().window.has_value());
    }
    // No report reaches the host; the instance stays closed and usable.
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(host.timers_registered.empty());
    gui().destroy(plugin.get());
    gui().destroy(plugin.get());
    EXPECT_TRUE(host.log.empty());
}

// --- the window and the timer -------------------------------------------------------

TEST_F(Gui, SetParentOpensTheWindowAndTakesOneTimer) {
    ASSERT_TRUE(gui().set_size(plugin.get(), 1458, 1050));
    ASSERT_TRUE(open());
    ASSERT_TRUE(main().window && main().window->has_handler());
    ASSERT_EQ(host.timers_registered.size(), 1u);
    EXPECT_EQ(host.timers_registered[0].period_ms, 16u);
    EXPECT_EQ(main().timer->id, host.timers_registered[0].id);
    {
        auto ws = window_state().borrow();
        EXPECT_EQ(ws->editor_scale, 1.5f);
        EXPECT_EQ(ws->editor->compositor().badge(), build_badge_text());
    }
    // "v0.3.1 <revision> hh:mm"
    const std::string badge = build_badge_text();
    EXPECT_EQ(badge.rfind("v0.3.1 ", 0), 0u) << badge;
    ASSERT_GE(badge.size(), 13u);
    EXPECT_EQ(badge[badge.size() - 3], ':') << badge;

    // A second set_parent replaces the window and keeps the one timer.
    ASSERT_TRUE(open());
    EXPECT_EQ(host.timers_registered.size(), 1u);
    EXPECT_TRUE(host.timers_unregistered.empty());
    EXPECT_EQ(shell::diagnostics::live_windows(), 1);

    EXPECT_TRUE(gui().hide(plugin.get()));
    EXPECT_TRUE(gui().show(plugin.get()));
    gui().destroy(plugin.get());
    gui().destroy(plugin.get());  // twice: nothing more to do
    EXPECT_EQ(host.timers_unregistered, std::vector<clap_id>{host.timers_registered[0].id});
    EXPECT_FALSE(main().window.has_value());
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(shell::diagnostics::live_timers(), 0);
    EXPECT_TRUE(host.log.empty());
}

// The host opens the editor again while it registers the first one's timer.
TEST_F(Gui, ASetParentInsideRegisterTimerLeavesOneTimerGivenBackAtDestroy) {
    host.on_register_timer = [&] { ASSERT_TRUE(open()); };
    ASSERT_TRUE(open());
    EXPECT_EQ(host.timers_registered.size(), 1u);
    EXPECT_EQ(shell::diagnostics::live_windows(), 1);
    gui().destroy(plugin.get());
    EXPECT_TRUE(host.live_timers().empty());
    EXPECT_EQ(host.timers_unregistered.size(), host.timers_registered.size());
    EXPECT_FALSE(main().timer.has_value());
}

// The host destroys the GUI while it registers the timer: the timer it granted goes back.
TEST_F(Gui, ADestroyInsideRegisterTimerLeavesNoTimer) {
    host.on_register_timer = [&] { gui().destroy(plugin.get()); };
    ASSERT_TRUE(open());
    EXPECT_EQ(host.timers_registered.size(), 1u);
    EXPECT_TRUE(host.live_timers().empty());
    EXPECT_FALSE(main().timer.has_value());
    EXPECT_FALSE(main().window.has_value());
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    // The next window takes a timer of its own.
    ASSERT_TRUE(open());
    EXPECT_EQ(host.live_timers().size(), 1u);
    gui().destroy(plugin.get());
    EXPECT_TRUE(host.live_timers().empty());
}

TEST_F(Gui, WithoutTheHostsTimerTheWindowTimerAloneDrives) {
    host.offer_timer = false;
    ASSERT_TRUE(open());
    EXPECT_TRUE(host.timers_registered.empty());
    gui().destroy(plugin.get());
    host.offer_timer = true;
    host.refuse_timer = true;
    ASSERT_TRUE(open());
    EXPECT_FALSE(main().timer.has_value());
    gui().destroy(plugin.get());
    EXPECT_TRUE(host.timers_unregistered.empty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Gui, ShowAndHideWithoutAWindowAnswerTrue) {
    EXPECT_TRUE(gui().show(plugin.get()));
    EXPECT_TRUE(gui().hide(plugin.get()));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Gui, SetSizeWhileOpenResizesTheWindowAndItsFrame) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(gui().set_size(plugin.get(), 1944, 1400));
    EXPECT_EQ(main().editor_scale, 2.0f);
    const auto g = main().window->shell_window().geometry();
    EXPECT_EQ(g.physical_width, 1944u);
    EXPECT_EQ(g.physical_height, 1400u);
    auto ws = window_state().borrow();
    EXPECT_EQ(ws->frame.width(), 1944u);
    EXPECT_EQ(ws->frame.height(), 1400u);
}

TEST_F(Gui, ClosedSetSizeIsTheNextWindowsScale) {
    ASSERT_TRUE(gui().set_size(plugin.get(), 729, 525));
    ASSERT_TRUE(open());
    EXPECT_EQ(main().window->shell_window().geometry().physical_width, 729u);
    gui().destroy(plugin.get());
    EXPECT_EQ(main().editor_scale, 0.75f) << "the scale survives closing";
}

TEST_F(Gui, OnTimerPollsTicksAndAsksForAFlush) {
    ASSERT_TRUE(open());
    // Host automation in a process call is published; the Model takes it at the next poll.
    ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 1, 64));
    testhost::InputList in;
    in.value(0, kMidLevel + 1, -6.0);
    testhost::OutputQueue out;
    testhost::AudioBlock block(2, 2, 64);
    ASSERT_EQ(plugin->process(plugin.get(), &block.process(in, out)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(main().editor.borrow()->model.value(kMidLevel), 0.0f);
    const double ticked = window_state().borrow()->editor->now();
    plugin.timer().on_timer(plugin.get(), 4711);  // an id nobody registered
    EXPECT_EQ(main().editor.borrow()->model.value(kMidLevel), -6.0f);
    EXPECT_NE(window_state().borrow()->editor->now(), ticked) << "the editor ticked";
    EXPECT_EQ(host.flush_requests, 0) << "no edits were made";

    testhost::editor_drag(plugin.get(), kMidLevel, {-3.0f, -2.0f});
    plugin.timer().on_timer(plugin.get(), 4711);
    EXPECT_EQ(host.flush_requests, 1);
    plugin.timer().on_timer(plugin.get(), 4711);
    EXPECT_EQ(host.flush_requests, 1) << "asked once per batch of edits";
    EXPECT_TRUE(host.log.empty());
    plugin->deactivate(plugin.get());
}

TEST_F(Gui, DestroyGivesTheTimerBackAndAsksForAFlushWhenEditsWait) {
    // Edits without any window: destroy still asks.
    testhost::editor_drag(plugin.get(), 0, {3.0f});
    gui().destroy(plugin.get());
    EXPECT_EQ(host.flush_requests, 1);

    // The host destroyed its own window first: the timer still goes back.
    ASSERT_TRUE(open());
#if defined(_WIN32)
    DestroyWindow(static_cast<HWND>(parent.handle));
#else
    shell::headless::destroy_parent(parent.handle);
#endif
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    gui().destroy(plugin.get());
    EXPECT_EQ(host.timers_unregistered.size(), 1u);
    EXPECT_TRUE(host.live_timers().empty());
}

// A host that processes but sends no blocks (a silent track) would never get the edits
// otherwise; one that sends blocks takes them with the next block.
TEST_F(Gui, AFlushIsAskedForWhileTheHostProcessesToo) {
    ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin.get()));
    testhost::editor_drag(plugin.get(), 0, {3.0f});
    plugin.timer().on_timer(plugin.get(), 1);
    EXPECT_EQ(host.flush_requests, 1);
    testhost::editor_drag(plugin.get(), 0, {4.0f});
    gui().destroy(plugin.get());
    EXPECT_EQ(host.flush_requests, 2);
    plugin->stop_processing(plugin.get());
    plugin->deactivate(plugin.get());
}

TEST_F(Gui, ClosingDuringADragEndsTheGestureForTheHost) {
    ASSERT_TRUE(open());
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    pointer(Pointer::Drag, x, y - 20);
    ASSERT_TRUE(window_state().borrow()->editor->drag_control().has_value());
    EXPECT_FALSE(main().editor.borrow()->model.gesture(kMidLevel).is_idle());

    gui().destroy(plugin.get());
    EXPECT_TRUE(main().editor.borrow()->model.gesture(kMidLevel).is_idle());
    // The gesture's end reaches the host at the flush destroy asked for.
    EXPECT_EQ(host.flush_requests, 1);
    testhost::InputList in;
    testhost::OutputQueue out;
    plugin.params().flush(plugin.get(), in.clap(), out.clap());
    ASSERT_FALSE(out.seen.empty());
    EXPECT_EQ(out.seen.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.seen.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(out.seen.back().id, kMidLevel + 1);
}

// --- a state load with the window open -----------------------------------------------

TEST_F(Gui, StateLoadAsksTheHostForTheStoredScale) {
    ASSERT_TRUE(gui().set_size(plugin.get(), 1944, 1400));
    const std::vector<uint8_t> at_two = plugin.save();
    ASSERT_TRUE(gui().set_size(plugin.get(), 972, 700));
    ASSERT_TRUE(open());

    host.accept_resize = false;
    ASSERT_TRUE(plugin.load(at_two));
    ASSERT_EQ(host.resize_requests.size(), 1u);
    EXPECT_EQ(host.resize_requests[0], std::make_pair(1944u, 1400u));
    EXPECT_EQ(main().editor_scale, 1.0f) << "refused: the window stays";
    EXPECT_EQ(window_state().borrow()->frame.width(), 972u);

    host.accept_resize = true;
    host.on_resize_request = [&](uint32_t w, uint32_t h) { gui().set_size(plugin.get(), w, h); };
    ASSERT_TRUE(plugin.load(at_two));
    EXPECT_EQ(main().editor_scale, 2.0f);
    EXPECT_EQ(window_state().borrow()->frame.width(), 1944u);
    EXPECT_EQ(main().window->shell_window().geometry().physical_width, 1944u);

    // Without a window nothing is asked; the next window opens at the stored scale.
    gui().destroy(plugin.get());
    ASSERT_TRUE(gui().set_size(plugin.get(), 729, 525));
    host.resize_requests.clear();
    ASSERT_TRUE(plugin.load(at_two));
    EXPECT_TRUE(host.resize_requests.empty());
    EXPECT_EQ(main().editor_scale, 2.0f);
}

TEST_F(Gui, DestroyingTheInstanceWithItsWindowOpenCleansUp) {
    ASSERT_TRUE(open());
    plugin.destroy();
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(host.timers_unregistered.size(), 1u);
}

// --- the window is the size the host is told, at every display and host scale ------

// How a host answers the size it is asked for at a new host scale.
enum class Answer { None, Refuse, SetKeptThenRefuse, Keep, Clamp };
const char* const kAnswerNames[] = {"", "refuses", "sets_its_frame_then_refuses", "keeps_its_frame",
                                    "clamps_to_1600x1200"};

struct ScaleCase {
    int dpi;
    double host_scale;  // 0: the host gives none
    bool before_parent;
    // Then, at editor scale 1.25, the host changes its scale to next_scale and answers so.
    Answer answer = Answer::None;
    double next_scale = 0;
};

std::string scale_case_name(const ::testing::TestParamInfo<ScaleCase>& info) {
    const ScaleCase& c = info.param;
    const auto pct = [](double s) { return std::to_string(int(std::lround(s * 100))); };
    std::string name = std::to_string(c.dpi) + "dpi_host_scale_" + (c.host_scale ? pct(c.host_scale) : "none") +
                       (c.before_parent ? "_before" : "_after") + "_set_parent";
    if (c.answer != Answer::None)
        name += std::string("_then_") + pct(c.next_scale) + "_the_host_" + kAnswerNames[int(c.answer)];
    return name;
}

std::vector<ScaleCase> scale_cases() {
    std::vector<ScaleCase> out;
    for (int dpi : {96, 144}) {
        out.push_back({dpi, 0, true});
        for (double s : {1.0, 1.25, 1.5, 2.0})
            for (bool before : {true, false}) out.push_back({dpi, s, before});
        // The host scale up and down by a half from the display's.
        const double display = dpi / 96.0;
        for (Answer a : {Answer::Refuse, Answer::SetKeptThenRefuse, Answer::Keep, Answer::Clamp}) {
            out.push_back({dpi, display, true, a, display + 0.5});
            out.push_back({dpi, display + 0.5, true, a, display});
        }
    }
    return out;
}

// The editor step nearest to a host's size at a host scale (ties to the smaller) and
// its size there.
std::pair<uint32_t, uint32_t> step_size(float step, double scale) {
    return {uint32_t(std::lround(double(972 * step) * scale)), uint32_t(std::lround(double(700 * step) * scale))};
}
float fitting_step(std::pair<uint32_t, uint32_t> frame, double scale) {
    const double ratio = std::sqrt(frame.first / scale / 972 * (frame.second / scale / 700));
    float best = 0.75f;
    for (float step : {1.0f, 1.25f, 1.5f, 2.0f})
        if (std::fabs(ratio - step) < std::fabs(ratio - best)) best = step;
    return best;
}

class GuiAtDisplayScale : public Gui, public ::testing::WithParamInterface<ScaleCase> {
protected:
    void TearDown() override {
        gui().destroy(plugin.get());
        at_display_dpi(96);
    }
    const HostWindow& shown_parent() const { return shown; }
    HostWindow shown{true};
};

TEST_P(GuiAtDisplayScale, TheWindowIsTheSizeGetSizeSays) {
    const ScaleCase c = GetParam();
    if (!at_display_dpi(c.dpi)) GTEST_SKIP() << runs_at_another_dpi(c.dpi);
    const double work = c.host_scale ? c.host_scale : c.dpi / 96.0;
    const std::pair<uint32_t, uint32_t> want{uint32_t(std::lround(972 * work)), uint32_t(std::lround(700 * work))};
    const std::pair<uint32_t, uint32_t> at_display{uint32_t(std::lround(972 * c.dpi / 96.0)),
                                                   uint32_t(std::lround(700 * c.dpi / 96.0))};

    if (c.host_scale && c.before_parent) {
        ASSERT_TRUE(gui().set_scale(plugin.get(), c.host_scale));
    }
    EXPECT_EQ(size(), c.before_parent ? want : at_display) << "get_size before set_parent";
    ASSERT_TRUE(open_in(shown));
    EXPECT_TRUE(host.resize_requests.empty()) << "the window opened at the size the host was told";
    if (c.host_scale && !c.before_parent) {
        ASSERT_TRUE(gui().set_scale(plugin.get(), c.host_scale));
        // The host is asked for the new size once, when there is one.
        const std::vector<std::pair<uint32_t, uint32_t>> asked =
            want == at_display ? std::vector<std::pair<uint32_t, uint32_t>>{} : std::vector{want};
        EXPECT_EQ(host.resize_requests, asked);
    }
    const shell::Window& w = main().window->shell_window();
    EXPECT_EQ(size(), want);
    EXPECT_EQ(testhost::client_size(w), want);
    {
        auto ws = window_state().borrow();
        EXPECT_EQ(std::make_pair(ws->frame.width(), ws->frame.height()), want) << "the frame fills the window";
        EXPECT_DOUBLE_EQ(ws->device_scale, work);
    }
    EXPECT_EQ(main().editor_scale, 1.0f) << "a host scale never changes the editor scale";
    EXPECT_EQ(testhost::corner_misses(shown, w, work), 0) << "the bottom-right corner shows the global Mix knob";
    // A size the host asks for snaps to a step at this scale; the window follows.
    ASSERT_TRUE(gui().set_size(plugin.get(), uint32_t(1300 * work), uint32_t(930 * work)));
    const std::pair<uint32_t, uint32_t> step{uint32_t(std::lround(1215 * work)), uint32_t(std::lround(875 * work))};
    EXPECT_EQ(size(), step);
    EXPECT_EQ(testhost::client_size(w), step);
    if (c.answer == Answer::None) return;

    // A new host scale the host cannot take: the editor scale stays the user's, and is
    // what is saved; the window is the size get_size says.
    const std::pair<uint32_t, uint32_t> asked = step_size(1.25f, c.next_scale);
    std::pair<uint32_t, uint32_t> frame = step;  // the host's frame keeps its size
    if (c.answer == Answer::Clamp) frame = {std::min(asked.first, 1600u), std::min(asked.second, 1200u)};
    host.resize_requests.clear();
    host.accept_resize = c.answer == Answer::Keep || c.answer == Answer::Clamp;
    host.on_resize_request = [&](uint32_t, uint32_t) { gui().set_size(plugin.get(), frame.first, frame.second); };
    if (c.answer == Answer::Refuse) host.on_resize_request = nullptr;
    EXPECT_EQ(gui().set_scale(plugin.get(), c.next_scale), host.accept_resize);
    EXPECT_EQ(host.resize_requests, std::vector{asked}) << "the editor scale's size at the new host scale";
    const bool refused = !host.accept_resize;
    const float shown = refused ? 1.25f : fitting_step(frame, c.next_scale);
    const double now_scale = refused ? work : c.next_scale;
    EXPECT_EQ(size(), step_size(shown, now_scale));
    EXPECT_EQ(testhost::client_size(w), size()) << "the window is the size get_size says";
    {
        auto ws = window_state().borrow();
        EXPECT_EQ(std::make_pair(ws->frame.width(), ws->frame.height()), size()) << "the frame fills the window";
        EXPECT_DOUBLE_EQ(ws->device_scale, shown * now_scale);
    }
    EXPECT_EQ(main().editor_scale, 1.25f) << "a host scale never changes the editor scale";
    const auto saved = StateBlob::decode(plugin.save(), instance_of(plugin.get())->plugin->shared->ids);
    ASSERT_TRUE(std::holds_alternative<DecodedState>(saved));
    EXPECT_EQ(std::get<DecodedState>(saved).editor_scale, 1.25f) << "nor the saved one";
    if (refused)
        EXPECT_EQ(main().host_scale, work) << "refused: the host scale stays";
    else
        EXPECT_EQ(testhost::corner_misses(shown_parent(), w, shown * now_scale), 0) << "shown whole";

    // Back at the first scale, taken: the editor scale's own size again.
    host.accept_resize = true;
    host.on_resize_request = [&](uint32_t rw, uint32_t rh) { gui().set_size(plugin.get(), rw, rh); };
    ASSERT_TRUE(gui().set_scale(plugin.get(), work));
    EXPECT_EQ(size(), step);
    EXPECT_EQ(testhost::client_size(w), step);
    EXPECT_EQ(main().editor_scale, 1.25f);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuiAtDisplayScale, ::testing::ValuesIn(scale_cases()), scale_case_name);

// Host scales whose products fall next to a half pixel: get_size, the window and its
// frame round alike.
TEST_F(Gui, AtOddHostScalesGetSizeTheWindowAndItsFrameAgree) {
    ASSERT_TRUE(open());
    // (host scale, editor step): 525 x 1.9 and 875 x 2.3 lie a hair off a half pixel.
    for (auto [scale, w, h] : {std::tuple{1.9, 729u, 525u}, {2.3, 1215u, 875u}, {0.95, 1458u, 1050u}}) {
        ASSERT_TRUE(gui().set_scale(plugin.get(), scale));
        ASSERT_TRUE(gui().set_size(plugin.get(), uint32_t(w * scale), uint32_t(h * scale)));
        const auto told = size();
        EXPECT_EQ(testhost::client_size(main().window->shell_window()), told) << scale;
        auto ws = window_state().borrow();
        EXPECT_EQ(std::make_pair(ws->frame.width(), ws->frame.height()), told) << scale;
    }
}

// The window moves to a display at 144 DPI (as the system tells a per-monitor aware
// window): with no host scale it follows, and the host is asked for the new size.
void move_to_144_dpi(const shell::Window& w) {
#if defined(_WIN32)
    RECT suggested{0, 0, 1458, 1050};
    SendMessageW(static_cast<HWND>(w.raw_handle().hwnd), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
#else
    shell::headless::change_scale(w, 1.5);
#endif
}

TEST_F(Gui, AMoveToADisplayOfAnotherDpiFollowsItAndAsksTheHost) {
    ASSERT_TRUE(open());
    move_to_144_dpi(main().window->shell_window());
    EXPECT_EQ(host.resize_requests, (std::vector<std::pair<uint32_t, uint32_t>>{{1458, 1050}}));
    EXPECT_EQ(size(), std::make_pair(1458u, 1050u));
    EXPECT_EQ(testhost::client_size(main().window->shell_window()), std::make_pair(1458u, 1050u));
    EXPECT_EQ(window_state().borrow()->frame.width(), 1458u);
    // The host sizes its frame at the display's new scale: every later size keeps it,
    // whatever the system says of the window's DPI meanwhile.
    EXPECT_EQ(adjusted(1850, 1330), std::make_pair(1823u, 1313u));
    ASSERT_TRUE(gui().set_size(plugin.get(), 1823, 1313));
    EXPECT_EQ(size(), std::make_pair(1823u, 1313u));
    EXPECT_EQ(testhost::client_size(main().window->shell_window()), std::make_pair(1823u, 1313u));
    EXPECT_EQ(window_state().borrow()->frame.width(), 1823u);
    ASSERT_TRUE(gui().set_size(plugin.get(), 1458, 1050));
    gui().destroy(plugin.get());

    // With the host's own scale the display does not count.
    ASSERT_TRUE(gui().set_scale(plugin.get(), 1.25));
    ASSERT_TRUE(open());
    host.resize_requests.clear();
    move_to_144_dpi(main().window->shell_window());
    EXPECT_TRUE(host.resize_requests.empty());
    EXPECT_EQ(size(), std::make_pair(1215u, 875u));
    EXPECT_EQ(testhost::client_size(main().window->shell_window()), std::make_pair(1215u, 875u));
}

// A host scale the host takes back: the window keeps the size it has.
TEST_F(Gui, AHostScaleTheHostRefusesChangesNothing) {
    ASSERT_TRUE(open());
    host.accept_resize = false;
    EXPECT_FALSE(gui().set_scale(plugin.get(), 1.5));
    EXPECT_EQ(host.resize_requests.size(), 1u);
    EXPECT_EQ(size(), std::make_pair(972u, 700u));
    EXPECT_EQ(testhost::client_size(main().window->shell_window()), std::make_pair(972u, 700u));
    EXPECT_FALSE(main().host_scale.has_value());
}

}  // namespace
