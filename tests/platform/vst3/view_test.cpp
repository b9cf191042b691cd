// The editor view of the adapter around Morvex itself: createView, sizes through the
// CLAP GUI, attached and removed with the window and the plug-in's timer, the host's
// frame for the plug-in's size requests, the content scale, misuse, and a knob drag
// whose edits reach the component handler and the engine while the host echoes every
// performEdit back in the next process call, as VST 3 hosts do; and at each display and
// content scale, the window at the size the host is told.
// Natively the window is the shell's headless stand-in; under Wine a real child window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "host_objects.h"
#include "platform/vst3/component.h"
#include "platform/vst3/module.h"
#include "platform/vst3/view.h"
#include "platform/vst3/vst3.h"
#include "platform/win32/shell.h"
#include "plugin/entry.h"
#include "plugin/plugin.h"
#include "plugin/state.h"
#include "product/editor.h"
#include "product/params.h"
#include "tests/host/editor_support.h"
#include "tests/plugin/editor_host.h"
#include "tests/ui/presets/temp_folder.h"
#include "ui/editor.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

#if defined(_WIN32)
#include "tests/platform/win32/test_drop.h"
#include "tests/platform/win32/test_window.h"
#endif

namespace {

using namespace vst3;
using testhost::HostWindow;
using testhost::Pointer;

using editor_test::kMidLevel;
using editor_test::kMidLevelKnob;
const ParamID kMidLevelId = kMidLevel + 1;

// Every edit with its exact value; what was performed since the last look is what a
// host sends back to the processor.
class Handler final : public testhost::Object<IComponentHandler> {
public:
    struct Edit {
        char kind;  // 'b', 'p', 'e'
        ParamID id;
        double value;
    };
    tresult VST3_API beginEdit(ParamID id) override { return add({'b', id, 0}); }
    tresult VST3_API performEdit(ParamID id, ParamValue v) override {
        echo.push_back({'p', id, v});
        return add({'p', id, v});
    }
    tresult VST3_API endEdit(ParamID id) override { return add({'e', id, 0}); }
    tresult VST3_API restartComponent(int32) override { return kResultOk; }
    tresult add(Edit e) {
        edits.push_back(e);
        return kResultOk;
    }
    std::vector<Edit> edits;
    std::vector<Edit> echo;  // performed and not yet sent back
};

class Frame final : public testhost::Object<IPlugFrame> {
public:
    tresult VST3_API resizeView(IPlugView* view, ViewRect* r) override {
        requests.push_back(*r);
        const ViewRect asked = *r;
        if (auto hook = std::exchange(inside, nullptr)) hook(view);
        ViewRect to = given ? given(asked) : asked;
        if (!accept) {
            if (on_size_when_refusing) view->onSize(&to);
            return kResultFalse;
        }
        // Hosts ask for the size the view has, resize their window, then tell the view.
        ViewRect before{};
        view->getSize(&before);
        sizes_before_on_size.push_back(before);
        return view->onSize(&to);
    }
    std::vector<ViewRect> requests;
    std::vector<ViewRect> sizes_before_on_size;  // getSize inside resizeView
    bool accept = true;
    bool on_size_when_refusing = false;        // a refusal still tells the view its frame
    std::function<ViewRect(ViewRect)> given;   // the frame the host gives for a request
    std::function<void(IPlugView*)> inside;  // once: host code inside the next resizeView
};

std::pair<int32, int32> wh(const ViewRect& r) { return {r.width(), r.height()}; }
std::pair<int32, int32> at_scale(double s, int32 w = 972, int32 h = 700) {
    return {int32(std::lround(w * s)), int32(std::lround(h * s))};
}

class View : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<Module>(&clap_entry, "/tests/Morvex.vst3", driver);
        module->set_log_sink([this](std::string_view line) { log.emplace_back(line); });
        factory = module->get_plugin_factory();
        PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.tuid(), &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->initialize(&app), kResultOk);
        ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.tuid(), &obj), kResultOk);
        processor = static_cast<IAudioProcessor*>(obj);
        ASSERT_EQ(component->queryInterface(IEditController::iid.tuid(), &obj), kResultOk);
        controller = static_cast<IEditController*>(obj);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
    }
    void TearDown() override {
        if (view) view->release();
        if (active) {
            processor->setProcessing(0);
            component->setActive(0);
        }
        component->terminate();
        controller->release();
        processor->release();
        component->release();
        factory->release();
        EXPECT_EQ(module->live_components(), 0);
        module.reset();
        EXPECT_EQ(shell::diagnostics::live_windows(), 0);
        EXPECT_EQ(shell::diagnostics::live_timers(), 0);
    }

    Component& adapter() { return *static_cast<Component*>(static_cast<ComponentSide<Component>*>(component)); }
    PluginMain& main() { return instance_of(adapter().clap_plugin())->plugin->main; }
    bool logged(std::string_view part) const {
        for (const auto& l : log)
            if (l.find(part) != l.npos) return true;
        return false;
    }
    tresult attach() { return view->attached(parent.handle, kPlatformTypeHWND); }
    IPlugViewContentScaleSupport* scaled() {
        void* obj = nullptr;
        view->queryInterface(IPlugViewContentScaleSupport::iid.tuid(), &obj);
        auto* s = static_cast<IPlugViewContentScaleSupport*>(obj);
        s->release();  // the view holds it
        return s;
    }
    std::pair<int32, int32> size() {
        ViewRect r{};
        EXPECT_EQ(view->getSize(&r), kResultOk);
        return {r.width(), r.height()};
    }
    std::pair<int32, int32> constrained(int32 w, int32 h) {
        ViewRect r{10, 20, 10 + w, 20 + h};
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ(r.left, 10);
        return {r.width(), r.height()};
    }

    void activate() {
        ProcessSetup setup{kRealtime, kSample32, 512, 48000};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(1), kResultOk);
        ASSERT_EQ(processor->setProcessing(1), kResultOk);
        active = true;
    }
    // One 512-sample block of a 1 kHz sine (the mid band's), with the values the host
    // was told since the last block sent back as its parameter changes.
    void process() {
        std::vector<float> l(512), r(512);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.25f * float(std::sin(2 * 3.141592653589793 * 1000.0 * double(phase_++) / 48000.0));
        float* ch[2] = {l.data(), r.data()};
        AudioBusBuffers in{}, out{};
        in.num_channels = out.num_channels = 2;
        in.channel_buffers32 = out.channel_buffers32 = ch;
        testhost::ParamChanges changes, out_changes;
        for (const Handler::Edit& e : handler.echo) changes.add(e.id, 0, e.value);
        handler.echo.clear();
        ProcessData d{};
        d.symbolic_sample_size = kSample32;
        d.num_samples = 512;
        d.num_inputs = d.num_outputs = 1;
        d.inputs = &in;
        d.outputs = &out;
        d.input_parameter_changes = &changes;
        d.output_parameter_changes = &out_changes;
        ASSERT_EQ(processor->process(d), kResultOk);
        double sum = 0;
        for (float x : l) sum += double(x) * x;
        rms.push_back(std::sqrt(sum / 512));
    }
    // The adapter's 20 ms tick: edits to the handler, flushes, the plug-in's timers.
    void tick() { driver.run_for(20); }

    void pointer(Pointer what, int x, int y) { testhost::pointer(main().window->shell_window(), what, x, y); }
    // One file dropped on the middle of the faceplate as the system delivers it: through
    // the window's OLE drop target under Wine, as the shell's events natively.
    void drop(const std::filesystem::path& file) {
        const auto& w = main().window->shell_window();
#if defined(_WIN32)
        testwin::FileData data(std::vector<std::wstring>{file.wstring()});
        const auto effects = testwin::drag_and_drop(static_cast<IDropTarget*>(w.drop_target()),
                                                    static_cast<HWND>(w.raw_handle().hwnd), {486, 350}, &data);
        EXPECT_EQ(effects.enter, DWORD(DROPEFFECT_COPY));
        EXPECT_EQ(effects.drop, DWORD(DROPEFFECT_COPY));
        EXPECT_EQ(data.refs, 1u);
#else
        EXPECT_EQ(shell::headless::send(w, shell::DragEntered{486, 350, {}}), shell::EventStatus::AcceptDropCopy);
        EXPECT_EQ(shell::headless::send(w, shell::Dropped{486, 350, {}, std::vector<std::string>{file.string()}}),
                  shell::EventStatus::Captured);
#endif
    }
    float model_level() { return main().editor.borrow()->model.value(kMidLevel); }
    float engine_level_db() {
        const auto& engine = instance_of(adapter().clap_plugin())->plugin->processor->engine();
        return 20.0f * std::log10(engine.band_output(1).level.target);
    }

    testhost::ManualDriver driver;
    testhost::HostApp app;
    Handler handler;
    Frame frame;
    HostWindow parent;
    std::unique_ptr<Module> module;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IPlugView* view = nullptr;
    bool active = false;
    std::vector<std::string> log;
    std::vector<double> rms;
    uint64_t phase_ = 0;
};

TEST_F(View, OneEditorViewOfTheHWNDKind) {
    EXPECT_EQ(controller->createView("editor"), nullptr) << "a second view while the first lives";
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
    for (const char* t : {"NSView", "X11EmbedWindowID", "hwnd", ""})
        EXPECT_EQ(view->isPlatformTypeSupported(t), kResultFalse) << t;
    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.tuid(), &obj), kResultOk);
    static_cast<IPlugViewContentScaleSupport*>(obj)->release();
    ASSERT_EQ(view->queryInterface(IPlugView::iid.tuid(), &obj), kResultOk);
    static_cast<IPlugView*>(obj)->release();
    EXPECT_EQ(view->canResize(), kResultTrue);
    EXPECT_EQ(view->onKeyDown(u' ', 0, 0), kResultFalse) << "the host keeps its keys";
    EXPECT_EQ(view->onKeyUp(u' ', 0, 0), kResultFalse);
    EXPECT_EQ(view->onWheel(1), kResultFalse);
    // A view released without ever being attached leaves nothing.
    view->release();
    view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
}

TEST_F(View, SizesComeFromTheEditorScaleSteps) {
    EXPECT_EQ(size(), std::make_pair(972, 700));
    EXPECT_EQ(constrained(1000, 700), std::make_pair(972, 700));
    EXPECT_EQ(constrained(1701, 1225), std::make_pair(1458, 1050));
    EXPECT_EQ(constrained(850, 612), std::make_pair(729, 525));
    EXPECT_EQ(constrained(-5, 40), std::make_pair(729, 525));
    ASSERT_EQ(attach(), kResultOk);
    ViewRect r{0, 0, 1944, 1400};
    ASSERT_EQ(view->onSize(&r), kResultOk);
    EXPECT_EQ(size(), std::make_pair(1944, 1400));
    EXPECT_EQ(main().editor_scale, 2.0f);
    // A size between the steps takes the nearest.
    r = {0, 0, 1300, 930};
    ASSERT_EQ(view->onSize(&r), kResultOk);
    EXPECT_EQ(size(), std::make_pair(1215, 875));
#if !defined(_WIN32)
    EXPECT_EQ(main().window->shell_window().geometry().physical_width, 1215u);
#endif
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(View, TheContentScaleEntersTheSizes) {
    auto* scaled = [&] {
        void* obj = nullptr;
        view->queryInterface(IPlugViewContentScaleSupport::iid.tuid(), &obj);
        return static_cast<IPlugViewContentScaleSupport*>(obj);
    }();
    EXPECT_EQ(scaled->setContentScaleFactor(0), kInvalidArgument);
    EXPECT_EQ(scaled->setContentScaleFactor(std::nanf("")), kInvalidArgument);
    ASSERT_EQ(scaled->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(size(), std::make_pair(1458, 1050));
    EXPECT_EQ(constrained(2000, 1400), std::make_pair(1823, 1313));  // 1.25 at 1.5
    ASSERT_EQ(attach(), kResultOk);
    // A scale change while attached asks the frame for the new size.
    ASSERT_EQ(scaled->setContentScaleFactor(2.0f), kResultOk);
    ASSERT_FALSE(frame.requests.empty());
    EXPECT_EQ(frame.requests.back().width(), 1944);
    EXPECT_EQ(frame.requests.back().height(), 1400);
    scaled->release();
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(View, AttachedOpensTheWindowAndTheTimerRemovedGivesThemBack) {
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(shell::diagnostics::live_windows(), 1);
    ASSERT_TRUE(main().timer.has_value());
    EXPECT_EQ(adapter().plugin_timers().period_of(main().timer->id), 30u) << "16 ms is raised to 30";
    // The adapter's tick serves the plug-in's timer, which ticks the editor.
    const double before = main().window->state().upgrade().borrow()->editor->now();
    tick();
    tick();
    EXPECT_NE(main().window->state().upgrade().borrow()->editor->now(), before);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(adapter().plugin_timers().size(), 0u);
    // And again, as hosts do when the editor is closed and opened.
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(shell::diagnostics::live_windows(), 1);
    EXPECT_EQ(adapter().plugin_timers().size(), 1u);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(View, MisuseFailsClearly) {
    ViewRect r{0, 0, 972, 700};
    EXPECT_EQ(view->onSize(&r), kResultFalse);
    EXPECT_TRUE(logged("onSize before attached (host misuse)"));
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(view->removed(), kResultFalse);
    EXPECT_TRUE(logged("removed while not attached (host misuse)"));
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeHWND), kInvalidArgument);
    EXPECT_EQ(view->attached(parent.handle, "NSView"), kResultFalse);
    EXPECT_EQ(view->attached(parent.handle, nullptr), kInvalidArgument);
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(attach(), kResultFalse);
    EXPECT_TRUE(logged("attached while already attached (host misuse)"));
    EXPECT_EQ(shell::diagnostics::live_windows(), 1);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->removed(), kResultFalse);
}

TEST_F(View, TheHostTerminatingFirstTakesTheWindowDown) {
    ASSERT_EQ(attach(), kResultOk);
    component->terminate();
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    ViewRect r{};
    EXPECT_EQ(view->getSize(&r), kResultFalse);
    EXPECT_EQ(view->removed(), kResultFalse);
    ASSERT_EQ(component->initialize(&app), kResultOk);  // for TearDown's terminate
}

TEST_F(View, AStateWithAnotherScaleResizesThroughTheFrame) {
    ViewRect big{0, 0, 1944, 1400};
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(view->onSize(&big), kResultOk);
    testhost::MemoryStream at_two;
    ASSERT_EQ(component->getState(&at_two), kResultOk);
    ViewRect normal{0, 0, 972, 700};
    ASSERT_EQ(view->onSize(&normal), kResultOk);
    ASSERT_EQ(main().editor_scale, 1.0f);

    frame.accept = false;
    at_two.rewind();
    ASSERT_EQ(component->setState(&at_two), kResultOk);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].width(), 1944);
    EXPECT_EQ(main().editor_scale, 1.0f);

    frame.accept = true;
    testhost::MemoryStream again(at_two.bytes);
    ASSERT_EQ(component->setState(&again), kResultOk);
    EXPECT_EQ(main().editor_scale, 2.0f);
    EXPECT_EQ(size(), std::make_pair(1944, 1400));
    EXPECT_EQ(view->removed(), kResultOk);
}

// A host that sets a scale from inside the resizeView of the previous one: the onSize
// still to come belongs to that one, and fitted at the new scale it would take the
// editor scale down a step.
TEST_F(View, AScaleSetInsideResizeViewWaitsForItAndLeavesTheEditorScale) {
    ASSERT_EQ(attach(), kResultOk);
    frame.inside = [&](IPlugView*) { EXPECT_EQ(scaled()->setContentScaleFactor(2.0f), kResultOk); };
    ASSERT_EQ(scaled()->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(frame.requests.size(), 2u);
    EXPECT_EQ(wh(frame.requests[0]), at_scale(1.5));
    EXPECT_EQ(wh(frame.requests[1]), at_scale(2.0));
    EXPECT_EQ(main().editor_scale, 1.0f);
    EXPECT_EQ(main().host_scale, 2.0);
    EXPECT_EQ(size(), at_scale(2.0));
    EXPECT_EQ(testhost::client_size(main().window->shell_window()), std::make_pair(1944u, 1400u));
    EXPECT_EQ(view->removed(), kResultOk);
}

// The window moves to a display at 144 DPI (as the system tells a per-monitor aware
// window; the system may still report the old DPI for it): the host's frame follows
// through checkSizeConstraint and onSize, and the child keeps that size.
TEST_F(View, AfterAMoveToAnotherDpiTheConstrainedSizeIsTheChildAndGetSize) {
    ASSERT_EQ(attach(), kResultOk);
    const shell::Window& w = main().window->shell_window();
#if defined(_WIN32)
    RECT suggested{0, 0, 1458, 1050};
    SendMessageW(static_cast<HWND>(w.raw_handle().hwnd), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
#else
    shell::headless::change_scale(w, 1.5);
#endif
    EXPECT_EQ(size(), at_scale(1.5));
    const auto fitted = constrained(1850, 1330);
    EXPECT_EQ(fitted, at_scale(1.5 * 1.25));
    ViewRect r{0, 0, fitted.first, fitted.second};
    ASSERT_EQ(view->onSize(&r), kResultOk);
    EXPECT_EQ(size(), fitted);
    EXPECT_EQ(testhost::client_size(w), std::make_pair(uint32_t(fitted.first), uint32_t(fitted.second)));
    EXPECT_EQ(main().editor_scale, 1.25f);
    EXPECT_EQ(view->removed(), kResultOk);
}

// The SDK's order: inside resizeView getSize still answers the old size; after onSize the new.
TEST_F(View, GetSizeAnswersTheOldSizeUntilTheHostsOnSize) {
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(scaled()->setContentScaleFactor(1.25f), kResultOk);
    ASSERT_EQ(frame.sizes_before_on_size.size(), 1u);
    EXPECT_EQ(wh(frame.sizes_before_on_size[0]), at_scale(1.0));
    EXPECT_EQ(size(), at_scale(1.25));
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(View, ContentScalesOutsideOneHalfToFourAreRefused) {
    for (bool attached : {false, true}) {
        if (attached) {
            ASSERT_EQ(attach(), kResultOk);
        }
        ASSERT_EQ(scaled()->setContentScaleFactor(1.25f), kResultOk);
        const size_t requests = frame.requests.size();
        for (float bad : {0.0f, 0.25f, 0.49f, 4.01f, -1.5f, std::nanf(""), HUGE_VALF}) {
            EXPECT_EQ(scaled()->setContentScaleFactor(bad), kInvalidArgument) << bad;
            EXPECT_EQ(size(), at_scale(1.25)) << bad;
            EXPECT_EQ(main().host_scale, 1.25) << bad;
        }
        EXPECT_EQ(frame.requests.size(), requests);
        EXPECT_EQ(scaled()->setContentScaleFactor(0.5f), kResultOk) << "the ends are taken";
        EXPECT_EQ(scaled()->setContentScaleFactor(4.0f), kResultOk);
        EXPECT_EQ(main().editor_scale, 1.0f);
    }
    EXPECT_EQ(view->removed(), kResultOk);
}

// The drag: every step's value reaches the handler and the engine; the host's echo of
// the previous step, arriving in the next block after the newer value, moves nothing back.
TEST_F(View, ADragReachesTheHostAndTheEngineAndItsEchoMovesNothingBack) {
    activate();
    ASSERT_EQ(attach(), kResultOk);
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    float last = model_level();
    size_t echoes = 0;
    for (int step = 1; step <= 12; ++step) {
        pointer(Pointer::Drag, x, y - 5 * step);
        const float shown = model_level();
        EXPECT_GT(shown, last) << "step " << step;
        echoes += handler.echo.size();
        process();  // the editor's newest value, then the echo of the last tick's
        tick();
        EXPECT_EQ(model_level(), shown) << "the knob stays where the drag put it, step " << step;
        EXPECT_NEAR(engine_level_db(), shown, 1e-3) << "the engine follows the drag, step " << step;
        last = shown;
    }
    EXPECT_GT(echoes, 8u) << "the host did send its echoes";
    pointer(Pointer::Release, x, y - 60);
    process();
    tick();
    process();
    tick();
    EXPECT_NEAR(engine_level_db(), last, 1e-3);
    const double final_value = controller->getParamNormalized(kMidLevelId);
    EXPECT_NEAR(controller->normalizedParamToPlain(kMidLevelId, final_value), last, 1e-3);

    // begin, the values rising, end; all for the mid level.
    ASSERT_GE(handler.edits.size(), 3u);
    EXPECT_EQ(handler.edits.front().kind, 'b');
    EXPECT_EQ(handler.edits.back().kind, 'e');
    double previous = -1;
    for (const auto& e : handler.edits) {
        EXPECT_EQ(e.id, kMidLevelId);
        if (e.kind != 'p') continue;
        EXPECT_GT(e.value, previous);
        previous = e.value;
    }
    // The output rose with the level block by block.
    for (size_t i = 2; i < rms.size(); ++i) EXPECT_GE(rms[i], rms[i - 1] * 0.999) << "block " << i;
    EXPECT_GT(rms.back(), rms.front() * 1.5);
    EXPECT_EQ(view->removed(), kResultOk);
}

// The mid level in a saved state, or none when the read was refused.
std::optional<float> level_in(tresult r, const testhost::MemoryStream& saved, const ParamIdMap& ids) {
    if (r != kResultOk) return std::nullopt;
    const auto decoded = StateBlob::decode(saved.bytes, ids);
    if (!std::holds_alternative<DecodedState>(decoded)) return -1000.0f;  // never a broken state
    for (const auto& [index, value] : std::get<DecodedState>(decoded).values)
        if (index == kMidLevel) return value;
    return -1000.0f;
}

// Each way the mid level changes, read at once three ways: what the host reads back (on
// the main thread, then on a worker), a state read on the main thread and one on a worker. Every answer is the latest change,
// or a state read is refused; never an older value with kResultOk.
TEST_F(View, EveryReadAfterAChangeHoldsItOrIsRefused) {
    activate();
    ASSERT_EQ(attach(), kResultOk);
    process();
    tick();
    const ParamIdMap& ids = instance_of(adapter().clap_plugin())->plugin->shared->ids;
    testhost::MemoryStream at_start;
    ASSERT_EQ(component->getState(&at_start), kResultOk);
    const float start_level = model_level();
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));

    enum class Change { EditorDrag, Automation, HostSet, HostSetThenDrag, StateLoad };
    struct Case {
        const char* name;
        Change change;
    };
    constexpr Case kCases[] = {{"an editor drag", Change::EditorDrag},
                               {"automation through process", Change::Automation},
                               {"setParamNormalized", Change::HostSet},
                               {"an editor drag after setParamNormalized", Change::HostSetThenDrag},
                               {"setState", Change::StateLoad}};
    int refused = 0;
    for (const Case& c : kCases) {
        // Something else first, so an older state has another value.
        process();
        tick();
        float want = 0;
        // A host value the plug-in has not had yet is older than the drag that follows it.
        if (c.change == Change::HostSetThenDrag) {
            ASSERT_EQ(controller->setParamNormalized(kMidLevelId, 0.2), kResultOk);
        }
        switch (c.change) {
            case Change::EditorDrag:
            case Change::HostSetThenDrag:
                pointer(Pointer::Move, x, y);
                pointer(Pointer::Press, x, y);
                for (int step = 1; step <= 4; ++step) pointer(Pointer::Drag, x, y - 6 * step);
                pointer(Pointer::Release, x, y - 24);
                want = model_level();
                ASSERT_NE(want, start_level) << c.name;
                break;
            case Change::Automation:
                handler.echo.push_back({'p', kMidLevelId, 0.3});  // the host's next block carries it
                process();
                want = float(controller->normalizedParamToPlain(kMidLevelId, 0.3));
                break;
            case Change::HostSet:
                ASSERT_EQ(controller->setParamNormalized(kMidLevelId, 0.65), kResultOk);
                want = float(controller->normalizedParamToPlain(kMidLevelId, 0.65));
                break;
            case Change::StateLoad:
                at_start.rewind();
                ASSERT_EQ(component->setState(&at_start), kResultOk);
                want = start_level;
                break;
        }
        const double read_back = controller->normalizedParamToPlain(kMidLevelId, controller->getParamNormalized(kMidLevelId));
        EXPECT_NEAR(read_back, want, 1e-3) << c.name << ": read back";
        // Another thread's read after it never answers older.
        double on_worker_read = -1;
        std::thread([&] { on_worker_read = controller->getParamNormalized(kMidLevelId); }).join();
        EXPECT_NEAR(controller->normalizedParamToPlain(kMidLevelId, on_worker_read), want, 1e-3)
            << c.name << ": read back on a worker";
        testhost::MemoryStream on_main, on_worker;
        const auto main_level = level_in(component->getState(&on_main), on_main, ids);
        tresult worker_result = kResultFalse;
        std::thread([&] { worker_result = component->getState(&on_worker); }).join();
        const auto worker_level = level_in(worker_result, on_worker, ids);
        if (main_level) {
            EXPECT_NEAR(*main_level, want, 1e-3) << c.name << ": getState on the main thread";
        }
        if (worker_level) {
            EXPECT_NEAR(*worker_level, want, 1e-3) << c.name << ": getState on a worker";
        }
        EXPECT_TRUE(main_level.has_value()) << c.name << ": the main thread's read is never refused here";
        refused += !worker_level;
    }
    // A worker's read is refused only while the state's strings wait for the main thread
    // (the drag marks the preset modified); never most of the time.
    EXPECT_LE(refused, 1);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(View, RemovingTheViewMidDragEndsTheEdit) {
    activate();
    ASSERT_EQ(attach(), kResultOk);
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    pointer(Pointer::Drag, x, y - 30);
    process();
    tick();
    ASSERT_FALSE(handler.edits.empty());
    EXPECT_EQ(handler.edits.front().kind, 'b');
    EXPECT_EQ(view->removed(), kResultOk);
    process();
    tick();
    ASSERT_FALSE(handler.edits.empty());
    EXPECT_EQ(handler.edits.back().kind, 'e');
    EXPECT_EQ(handler.edits.back().id, kMidLevelId);
}

// The mouse taken from the editor mid-drag, each way a host or the system takes it: the
// drag ends as a release would, with one endEdit and nothing after it, and the next
// press starts a new drag.
struct CaptureLoss {
    const char* name;
    void (*take)(void* editor, void* host);  // HWNDs
};
#if defined(_WIN32)
const CaptureLoss kCaptureLosses[] = {
    {"the host captures the mouse", [](void*, void* host) { SetCapture(HWND(host)); }},
    {"the window is deactivated", [](void* w, void*) { SendMessageW(HWND(w), WM_ACTIVATE, WA_INACTIVE, 0); }},
    {"the system cancels the mode", [](void* w, void*) { SendMessageW(HWND(w), WM_CANCELMODE, 0, 0); }},
    {"a move comes without the button",
     [](void* w, void*) { SendMessageW(HWND(w), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)); }},
};
#else
const CaptureLoss kCaptureLosses[] = {{"the shell reports it", nullptr}};
#endif

TEST_F(View, ALostMouseCaptureEndsTheDragWithOneEndEdit) {
    activate();
    ASSERT_EQ(attach(), kResultOk);
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    const auto settle = [&] {
        for (int i = 0; i < 2; ++i) {
            process();
            tick();
        }
    };
    for (const CaptureLoss& loss : kCaptureLosses) {
        SCOPED_TRACE(loss.name);
        handler.edits.clear();
        pointer(Pointer::Move, x, y);
        pointer(Pointer::Press, x, y);
        for (int step = 1; step <= 3; ++step) pointer(Pointer::Drag, x, y - 5 * step);
        settle();
        ASSERT_FALSE(handler.edits.empty());
        EXPECT_EQ(handler.edits.front().kind, 'b');
        const shell::Window& w = main().window->shell_window();
#if defined(_WIN32)
        loss.take(w.raw_handle().hwnd, parent.handle);
        if (GetCapture() == static_cast<HWND>(parent.handle)) ReleaseCapture();
#else
        shell::headless::send(w, shell::CaptureLost{});
#endif
        const float at_loss = model_level();
        // Moves with no button held, then a stray release: none of them moves the knob.
        for (int step = 4; step <= 13; ++step) pointer(Pointer::Move, x, y - 5 * step);
        pointer(Pointer::Release, x, y - 65);
        settle();
        EXPECT_EQ(model_level(), at_loss);
        size_t ends = 0;
        for (const auto& e : handler.edits) ends += e.kind == 'e';
        EXPECT_EQ(ends, 1u);
        EXPECT_EQ(handler.edits.back().kind, 'e') << "nothing after the end";

        // The next press drags again.
        handler.edits.clear();
        pointer(Pointer::Move, x, y);
        pointer(Pointer::Press, x, y);
        pointer(Pointer::Drag, x, y - 15);
        pointer(Pointer::Release, x, y - 15);
        settle();
        EXPECT_GT(model_level(), at_loss);
        ASSERT_GE(handler.edits.size(), 3u);
        EXPECT_EQ(handler.edits.front().kind, 'b');
        EXPECT_EQ(handler.edits.back().kind, 'e');
        // Back down for the next way.
        pointer(Pointer::Move, x, y);
        pointer(Pointer::Press, x, y);
        pointer(Pointer::Drag, x, y + 200);
        pointer(Pointer::Release, x, y + 200);
        settle();
    }
    EXPECT_EQ(view->removed(), kResultOk);
}

// Regression: terminate during a drag with the view still attached left the host's
// gesture open (begin, the values, no end).
TEST_F(View, TerminatingMidDragEndsTheHostsGesture) {
    ASSERT_EQ(attach(), kResultOk);
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    for (int step = 1; step <= 7; ++step) {
        pointer(Pointer::Drag, x, y - 4 * step);
        tick();
    }
    tick();
    ASSERT_FALSE(handler.edits.empty());
    ASSERT_EQ(handler.edits.front().kind, 'b');
    ASSERT_NE(handler.edits.back().kind, 'e') << "the drag goes on";
    component->terminate();
    ASSERT_FALSE(handler.edits.empty());
    EXPECT_EQ(handler.edits.back().kind, 'e');
    EXPECT_EQ(handler.edits.back().id, kMidLevelId);
    EXPECT_EQ(std::count_if(handler.edits.begin(), handler.edits.end(), [](const Handler::Edit& e) { return e.kind == 'b'; }),
              1);
    ASSERT_EQ(component->initialize(&app), kResultOk);  // for TearDown's terminate
}

// What the host was told of a drag, in order: one gesture of the dragged parameter and
// nothing else.
void expect_one_gesture(const std::vector<Handler::Edit>& edits, ParamID id) {
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, 'b');
    EXPECT_EQ(edits.back().kind, 'e');
    size_t performs = 0;
    for (size_t k = 0; k < edits.size(); ++k) {
        EXPECT_EQ(edits[k].id, id) << "edit " << k << " of another parameter";
        if (k > 0 && k + 1 < edits.size()) {
            EXPECT_EQ(edits[k].kind, 'p') << "edit " << k;
        }
        performs += edits[k].kind == 'p';
    }
    EXPECT_GT(performs, 0u);
}

// Regression: a drag that overflowed the editor's ring reached the host as one-value
// gestures, and every other parameter got a gesture of its unchanged value.
TEST_F(View, FiveThousandMovesToAnInstanceNotProcessingMakeOneGesture) {
    ASSERT_EQ(attach(), kResultOk);
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    for (int k = 1; k <= 5000; ++k) pointer(Pointer::Drag, x, y - k % 150);
    pointer(Pointer::Release, x, y - 5000 % 150);
    for (int i = 0; i < 4; ++i) tick();
    expect_one_gesture(handler.edits, kMidLevelId);
    EXPECT_NEAR(controller->normalizedParamToPlain(kMidLevelId, handler.edits[handler.edits.size() - 2].value),
                model_level(), 1e-3)
        << "the host was told the drag's last value";
    EXPECT_EQ(view->removed(), kResultOk);
}

// A host that keeps processing but sends no blocks (a silent track): each move reaches
// the handler within two ticks; when blocks resume, with the host's echoes of all of
// it, nothing comes twice and the engine stays where the drag left it.
TEST_F(View, ADragReachesAHostThatProcessesWithoutBlocks) {
    activate();
    ASSERT_EQ(attach(), kResultOk);
    process();
    tick();
    tick();
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    for (int step = 1; step <= 6; ++step) {
        pointer(Pointer::Drag, x, y - 5 * step);
        tick();
        tick();
        ASSERT_FALSE(handler.edits.empty()) << "step " << step;
        const Handler::Edit& last = handler.edits.back();
        ASSERT_EQ(last.kind, 'p') << "step " << step;
        EXPECT_NEAR(controller->normalizedParamToPlain(kMidLevelId, last.value), model_level(), 1e-3) << "step " << step;
        EXPECT_NEAR(engine_level_db(), model_level(), 1e-3) << "the engine follows, step " << step;
    }
    pointer(Pointer::Release, x, y - 30);
    tick();
    tick();
    expect_one_gesture(handler.edits, kMidLevelId);
    const size_t told = handler.edits.size();
    const float level = model_level();
    for (int block = 0; block < 3; ++block) {
        process();  // the host's echoes of every value, then nothing
        tick();
    }
    EXPECT_EQ(handler.edits.size(), told) << "nothing reached the host twice";
    EXPECT_EQ(model_level(), level);
    EXPECT_NEAR(engine_level_db(), level, 1e-3);
    EXPECT_EQ(view->removed(), kResultOk);
}

// Regression: a host value equal to one the ended drag passed (an undo back to where it
// started, automation) was dropped as an echo of the drag.
TEST_F(View, AHostUndoAfterADragUpAndBackIsApplied) {
    ASSERT_EQ(attach(), kResultOk);
    const double start = controller->getParamNormalized(kMidLevelId);
    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    for (int dy : {5, 10, 15, 20, 15, 10, 5, 0, -5, -10}) {
        pointer(Pointer::Drag, x, y - dy);
        tick();
    }
    pointer(Pointer::Release, x, y + 10);
    tick();
    tick();
    expect_one_gesture(handler.edits, kMidLevelId);
    const bool passed = std::any_of(handler.edits.begin(), handler.edits.end(), [&](const Handler::Edit& e) {
        return e.kind == 'p' && std::fabs(e.value - start) < 1e-6;
    });
    ASSERT_TRUE(passed) << "the drag went back through where it started";
    ASSERT_LT(controller->getParamNormalized(kMidLevelId), start - 0.01);

    ASSERT_EQ(controller->setParamNormalized(kMidLevelId, start), kResultOk);  // the host's undo
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kMidLevelId), start);
    tick();
    tick();
    EXPECT_NEAR(model_level(), controller->normalizedParamToPlain(kMidLevelId, start), 1e-3) << "the plug-in took it";
    testhost::MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kMidLevelId), start);
    EXPECT_EQ(view->removed(), kResultOk);
}

// Presets reach Morvex as files dropped on its editor inside the host's window: a preset
// is applied, every parameter reaching the host as an edit of its own and the engine
// through the next blocks, the host's echo moving nothing back; a library goes into the
// user folder and changes no parameter.
TEST_F(View, PresetFilesDroppedOnTheViewReachTheHostAndTheUserFolder) {
    activate();
    ASSERT_EQ(attach(), kResultOk);
    TempFolder temp;
    main().editor.borrow_mut()->set_presets(std::make_unique<FilePresetStore>(temp / "Presets"), {});
    const ParamTable table = morvex::param_table();
    Preset preset;
    preset.name = "Night Drive";
    preset.product = morvex::kName;
    preset.version = morvex::kVersion;
    std::vector<float> want;
    for (const ParamSpec& s : table) {
        float v = s.denormalize(0.37f);
        if (v == s.sanitize(s.default_value)) v = s.denormalize(0.81f);
        want.push_back(v);
        preset.values.emplace_back(s.id, v);
    }
    put_file(temp / "Night Drive.preset", preset.to_text(table));
    process();
    drop(temp / "Night Drive.preset");
    EXPECT_EQ(main().editor.borrow()->status, "Imported “Night Drive”");
    process();  // the edits leave through the audio side's output events
    tick();
    for (size_t i = 0; i < table.size(); ++i) {
        const ParamID id = table[i].id;
        std::string kinds;
        double performed = -1;
        for (const auto& e : handler.edits)
            if (e.id == id) {
                kinds += e.kind;
                if (e.kind == 'p') performed = e.value;
            }
        EXPECT_EQ(kinds, "bpe") << table[i].name;
        EXPECT_NEAR(controller->normalizedParamToPlain(id, performed), want[i], 1e-4 * (1 + std::fabs(want[i])))
            << table[i].name;
    }
    for (int block = 0; block < 3; ++block) {
        process();
        tick();
    }
    EXPECT_EQ(main().editor.borrow()->model.values(), want) << "the echo moved nothing back";
    EXPECT_NEAR(engine_level_db(), want[kMidLevel], 1e-3);

    FilePresetStore source(temp / "Source");
    ASSERT_TRUE(source.save(PresetRef(std::string("Pads"), "Warm"), bytes_of(preset.to_text(table))));
    put_file(temp / "All.presetbank", write_library(source, ProductIdentity{morvex::kName, morvex::kVersion}).text);
    const size_t edits = handler.edits.size();
    drop(temp / "All.presetbank");
    // A library goes in a slice per editor tick; a loaded machine may need more than one.
    for (int i = 0; i < 1000 && !main().editor.borrow()->imports.empty(); ++i) {
        process();
        tick();
    }
    EXPECT_EQ(main().editor.borrow()->status, "Imported 1 preset");
    EXPECT_TRUE(files::is_file(temp / "Presets" / u8path("Pads/Warm.preset")));
    process();
    tick();
    EXPECT_EQ(handler.edits.size(), edits);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(View, OpeningAndClosingTheEditorManyTimesLeavesNothingBehind) {
#if defined(_WIN32)
    constexpr int kCycles = 200;
    const int gdi = testwin::gdi_objects();
#else
    constexpr int kCycles = 40;  // the headless window costs the same everywhere; keep the sanitizer runs short
#endif
    view->release();
    view = nullptr;
    for (int i = 0; i < kCycles; ++i) {
        IPlugView* v = controller->createView("editor");
        ASSERT_NE(v, nullptr);
        v->setFrame(&frame);
        ASSERT_EQ(v->attached(parent.handle, kPlatformTypeHWND), kResultOk);
        if (i % 50 == 0) tick();
        ASSERT_EQ(v->removed(), kResultOk);
        v->release();
    }
    EXPECT_EQ(shell::diagnostics::live_windows(), 0);
    EXPECT_EQ(shell::diagnostics::live_timers(), 0);
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
    EXPECT_EQ(adapter().plugin_timers().size(), 0u);
    EXPECT_FALSE(main().window.has_value());
    EXPECT_EQ(main().editor.use_count(), 1) << "no window keeps the EditorState";
#if defined(_WIN32)
    EXPECT_LE(testwin::gdi_objects(), gdi + 2) << "Wine may keep a DC or region cached; a leak grows with the count";
#endif
}

// --- the window is the size the host is told, at every display and content scale ---

// How the host's frame answers the resizeView of a new content scale.
enum class Answer { None, Refuse, SizeThenRefuse, Keep, Clamp };
const char* const kAnswerNames[] = {"", "refuses", "sizes_its_frame_then_refuses", "keeps_its_frame",
                                    "clamps_to_1600x1200"};

struct ScaleCase {
    int dpi;
    float content_scale;  // 0: the host sets none
    bool before_attached;
    // Then, at editor scale 1.25, the host sets next_scale and its frame answers so.
    Answer answer = Answer::None;
    float next_scale = 0;
};

std::string scale_case_name(const ::testing::TestParamInfo<ScaleCase>& info) {
    const ScaleCase& c = info.param;
    const auto pct = [](double s) { return std::to_string(int(std::lround(s * 100))); };
    std::string name = std::to_string(c.dpi) + "dpi_content_scale_" + (c.content_scale ? pct(c.content_scale) : "none") +
                       (c.before_attached ? "_before" : "_after") + "_attached";
    if (c.answer != Answer::None)
        name += std::string("_then_") + pct(c.next_scale) + "_the_frame_" + kAnswerNames[int(c.answer)];
    return name;
}

std::vector<ScaleCase> scale_cases() {
    std::vector<ScaleCase> out;
    for (int dpi : {96, 144}) {
        out.push_back({dpi, 0, true});
        for (float s : {1.0f, 1.25f, 1.5f, 2.0f})
            for (bool before : {true, false}) out.push_back({dpi, s, before});
        // The content scale up and down by a half from the display's.
        const float display = float(dpi) / 96.0f;
        for (Answer a : {Answer::Refuse, Answer::SizeThenRefuse, Answer::Keep, Answer::Clamp}) {
            out.push_back({dpi, display, true, a, display + 0.5f});
            out.push_back({dpi, display + 0.5f, true, a, display});
        }
    }
    return out;
}

// The editor step nearest to a frame at a scale (ties to the smaller).
double fitting_step(std::pair<int32, int32> frame, double scale) {
    const double ratio = std::sqrt(frame.first / scale / 972 * (frame.second / scale / 700));
    double best = 0.75;
    for (double step : {1.0, 1.25, 1.5, 2.0})
        if (std::fabs(ratio - step) < std::fabs(ratio - best)) best = step;
    return best;
}

class ViewAtDisplayScale : public View, public ::testing::WithParamInterface<ScaleCase> {
protected:
    void TearDown() override {
        testhost::at_display_dpi(96);
        View::TearDown();
    }
    tresult attach_shown() { return view->attached(shown.handle, kPlatformTypeHWND); }
    void change_scale_at_1_25(const ScaleCase& c, double work);
    const HostWindow& shown_window() const { return shown; }
    HostWindow shown{true};
};

TEST_P(ViewAtDisplayScale, TheChildIsTheSizeGetSizeAndTheLastResizeViewSay) {
    const ScaleCase c = GetParam();
    if (!testhost::at_display_dpi(c.dpi)) GTEST_SKIP() << testhost::runs_at_another_dpi(c.dpi);
    const double work = c.content_scale ? c.content_scale : c.dpi / 96.0;
    const auto want = at_scale(work), at_display = at_scale(c.dpi / 96.0);

    if (c.content_scale && c.before_attached) {
        ASSERT_EQ(scaled()->setContentScaleFactor(c.content_scale), kResultOk);
    }
    EXPECT_EQ(size(), c.before_attached ? want : at_display) << "getSize before attached";
    ASSERT_EQ(attach_shown(), kResultOk);
    EXPECT_TRUE(frame.requests.empty()) << "the window opened at the size the host was told";
    if (c.content_scale && !c.before_attached) {
        ASSERT_EQ(scaled()->setContentScaleFactor(c.content_scale), kResultOk);
        // One resizeView when the size changes; inside it getSize still said the old one.
        ASSERT_EQ(frame.requests.size(), want == at_display ? 0u : 1u);
        if (!frame.requests.empty()) {
            EXPECT_EQ(wh(frame.requests.back()), want);
            ASSERT_EQ(frame.sizes_before_on_size.size(), 1u);
            EXPECT_EQ(wh(frame.sizes_before_on_size[0]), at_display);
        }
    }
    const shell::Window& w = main().window->shell_window();
    const std::pair<uint32_t, uint32_t> want_u{uint32_t(want.first), uint32_t(want.second)};
    EXPECT_EQ(size(), want);
    EXPECT_EQ(testhost::client_size(w), want_u);
    {
        auto ws = main().window->state().upgrade().borrow();
        EXPECT_EQ(std::make_pair(ws->frame.width(), ws->frame.height()), want_u) << "the frame fills the window";
    }
    EXPECT_EQ(main().editor_scale, 1.0f) << "a content scale never changes the editor scale";
    EXPECT_EQ(testhost::corner_misses(shown, w, work), 0) << "the bottom-right corner shows the global Mix knob";

    // Sizes of the host's own between the steps snap to one; the child equals getSize.
    const struct {
        int32 w, h;
        double step;
    } odd[] = {{int32(1300 * work), int32(930 * work), 1.25}, {int32(1000 * work), int32(741 * work), 1.0},
               {int32(600 * work) + 1, int32(433 * work), 0.75}};
    for (auto [ow, oh, step] : odd) {
        ViewRect r{0, 0, ow, oh};
        ASSERT_EQ(view->onSize(&r), kResultOk);
        const auto now = size();
        EXPECT_EQ(now, at_scale(work * step)) << ow << " x " << oh;
        EXPECT_EQ(testhost::client_size(w), std::make_pair(uint32_t(now.first), uint32_t(now.second)));
    }
    if (c.answer != Answer::None) change_scale_at_1_25(c, work);
    EXPECT_EQ(view->removed(), kResultOk);
}

// A new content scale the host's frame cannot take: the editor scale stays the user's,
// and is what is saved; the child is the size getSize says.
void ViewAtDisplayScale::change_scale_at_1_25(const ScaleCase& c, double work) {
    const shell::Window& w = main().window->shell_window();
    const auto step = at_scale(work * 1.25);
    ViewRect r{0, 0, step.first, step.second};
    ASSERT_EQ(view->onSize(&r), kResultOk);
    ASSERT_EQ(size(), step);
    const auto asked = at_scale(double(c.next_scale) * 1.25);
    std::pair<int32, int32> given = step;  // the frame keeps its size
    if (c.answer == Answer::Clamp) given = {std::min(asked.first, 1600), std::min(asked.second, 1200)};
    frame.requests.clear();
    frame.accept = c.answer == Answer::Keep || c.answer == Answer::Clamp;
    frame.on_size_when_refusing = c.answer == Answer::SizeThenRefuse;
    frame.given = [&](ViewRect) { return ViewRect{0, 0, given.first, given.second}; };
    const bool refused = !frame.accept;
    EXPECT_EQ(scaled()->setContentScaleFactor(c.next_scale), refused ? kResultFalse : kResultOk);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(wh(frame.requests[0]), asked) << "the editor scale's size at the new content scale";
    const double scale_now = refused ? work : double(c.next_scale);
    const double shown = refused ? 1.25 : fitting_step(given, scale_now);
    EXPECT_EQ(size(), at_scale(shown * scale_now));
    EXPECT_EQ(testhost::client_size(w), std::make_pair(uint32_t(size().first), uint32_t(size().second)))
        << "the child is the size getSize says";
    {
        auto ws = main().window->state().upgrade().borrow();
        EXPECT_EQ(std::make_pair(int32(ws->frame.width()), int32(ws->frame.height())), size())
            << "the frame fills the window";
    }
    EXPECT_EQ(main().editor_scale, 1.25f) << "a content scale never changes the editor scale";
    testhost::MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    const auto decoded = StateBlob::decode(saved.bytes, instance_of(adapter().clap_plugin())->plugin->shared->ids);
    ASSERT_TRUE(std::holds_alternative<DecodedState>(decoded));
    EXPECT_EQ(std::get<DecodedState>(decoded).editor_scale, 1.25f) << "nor the saved one";
    if (!refused) {
        EXPECT_EQ(testhost::corner_misses(shown_window(), w, shown * scale_now), 0) << "shown whole";
    }

    // Back at the first scale, taken: the editor scale's own size again.
    frame.accept = true;
    frame.on_size_when_refusing = false;
    frame.given = nullptr;
    EXPECT_EQ(scaled()->setContentScaleFactor(float(work)), kResultOk);
    EXPECT_EQ(size(), step);
    EXPECT_EQ(testhost::client_size(w), std::make_pair(uint32_t(step.first), uint32_t(step.second)));
    EXPECT_EQ(main().editor_scale, 1.25f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewAtDisplayScale, ::testing::ValuesIn(scale_cases()), scale_case_name);

// A drag on the HIGH band's Mix knob at 150 % with the host's content scale 1.5 moves
// that parameter, and nothing else.
class ViewPointerAtDisplayScale : public View {
protected:
    void TearDown() override {
        testhost::at_display_dpi(96);
        View::TearDown();
    }
};

TEST_F(ViewPointerAtDisplayScale, ADragOnTheHighBandsMixAt144DpiAndScale1_5MovesIt) {
    if (!testhost::at_display_dpi(144)) GTEST_SKIP() << testhost::runs_at_another_dpi(144);
    ASSERT_EQ(scaled()->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(attach(), kResultOk);
    const uint16_t knob = 2 * 13 + 12;  // the HIGH band's Mix
    const uint32_t high_mix = morvex::band_param(2, morvex::kSlotMix);
    ASSERT_EQ(morvex::editor_layout().controls[knob].name, "high_mix");
    const auto before = main().editor.borrow()->model.values();
    const int x = int(std::lround(editor_test::centre_x(knob) * 1.5)), y = int(std::lround(editor_test::centre_y(knob) * 1.5));
    pointer(Pointer::Move, x, y);
    pointer(Pointer::Press, x, y);
    for (int step = 1; step <= 6; ++step) pointer(Pointer::Drag, x, y + 6 * step);
    pointer(Pointer::Release, x, y + 36);
    for (int i = 0; i < 3; ++i) tick();  // the plug-in's timer asks for a flush; the next tick serves it
    const auto after = main().editor.borrow()->model.values();
    for (size_t i = 0; i < after.size(); ++i)
        if (i == high_mix)
            EXPECT_LT(after[i], before[i]) << "High Mix went down with the drag";
        else
            EXPECT_EQ(after[i], before[i]) << morvex::param_table()[i].name;
    ASSERT_FALSE(handler.edits.empty());
    for (const auto& e : handler.edits) EXPECT_EQ(e.id, high_mix + 1);
    EXPECT_EQ(view->removed(), kResultOk);
}

}  // namespace
