// Morvex behind the adapter driven from every thread a host uses for parameters: the
// audio thread processes with automation and calls setParamNormalized for every change
// the plug-in reports (as JUCE-based hosts do), a reader thread polls getParamNormalized
// of all parameters, and the main thread ticks, drags a knob in the editor, sets values
// and loads states. Nothing races (the ThreadSanitizer build runs it), and at the end
// the host, the plug-in and its state agree on every parameter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "host_objects.h"
#include "platform/vst3/component.h"
#include "platform/vst3/module.h"
#include "platform/vst3/view.h"
#include "platform/vst3/vst3.h"
#include "plugin/entry.h"
#include "plugin/plugin.h"
#include "tests/host/editor_support.h"
#include "tests/plugin/editor_host.h"

namespace {

using namespace vst3;
using editor_test::kMidLevel;
using editor_test::kMidLevelKnob;

// The state's values by parameter id (stable id, plain f32 pairs after a 12-byte head).
std::vector<std::pair<uint32_t, float>> state_values(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<uint32_t, float>> out;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "CRVN", 4) != 0) return out;
    uint32_t n = 0;
    std::memcpy(&n, bytes.data() + 8, 4);
    for (uint32_t i = 0; i < n && 12 + 8 * (i + 1) <= bytes.size(); ++i) {
        uint32_t id = 0;
        float v = 0;
        std::memcpy(&id, bytes.data() + 12 + 8 * i, 4);
        std::memcpy(&v, bytes.data() + 16 + 8 * i, 4);
        out.emplace_back(id, v);
    }
    return out;
}

TEST(ParamThreads, EveryThreadsCallsAgreeAtTheEnd) {
    testhost::ManualDriver driver;
    testhost::HostApp app;
    Module module(&clap_entry, "/tests/Morvex.vst3", driver);
    module.set_log_sink([](std::string_view) {});
    IPluginFactory* factory = module.get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.tuid(), &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    ASSERT_EQ(component->initialize(&app), kResultOk);
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.tuid(), &obj), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    ASSERT_EQ(component->queryInterface(IEditController::iid.tuid(), &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    testhost::Handler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    const int32 count = controller->getParameterCount();
    ASSERT_EQ(count, 38);
    std::vector<ParamID> ids;
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo p{};
        ASSERT_EQ(controller->getParameterInfo(i, p), kResultOk);
        ids.push_back(p.id);
    }
    const ParamID dragged = kMidLevel + 1;
    // The ones the host moves: all but the dragged knob's (a host does not automate what
    // the user holds).
    std::vector<ParamID> hosts;
    for (ParamID id : ids)
        if (id != dragged) hosts.push_back(id);

    testhost::MemoryStream first;
    ASSERT_EQ(component->getState(&first), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    ASSERT_EQ(processor->setProcessing(1), kResultOk);
    IPlugView* view = controller->createView(kEditorViewType);
    ASSERT_NE(view, nullptr);
    testhost::HostWindow parent;
    ASSERT_EQ(view->attached(parent.handle, kPlatformTypeHWND), kResultOk);
    auto* adapter = static_cast<Component*>(static_cast<ComponentSide<Component>*>(component));
    const clap_plugin_t* plugin = adapter->clap_plugin();
    PluginMain& main = instance_of(plugin)->plugin->main;

    constexpr int kRounds = 100;
    std::atomic<bool> done{false};
    std::atomic<int> reported{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* ch[2] = {l.data(), r.data()};
        AudioBusBuffers in{}, out{};
        in.num_channels = out.num_channels = 2;
        in.channel_buffers32 = out.channel_buffers32 = ch;
        uint32_t seed = 7;
        for (int b = 0; !done.load(); ++b) {
            testhost::ParamChanges changes, out_changes;
            if (b % 5 == 0) {
                seed = seed * 1664525u + 1013904223u;
                changes.add(hosts[seed % hosts.size()], int32(seed % 64), double(seed >> 8) / double(1u << 24));
            }
            ProcessData d{};
            d.symbolic_sample_size = kSample32;
            d.num_samples = 64;
            d.num_inputs = d.num_outputs = 1;
            d.inputs = &in;
            d.outputs = &out;
            d.input_parameter_changes = &changes;
            d.output_parameter_changes = &out_changes;
            processor->process(d);
            blocks.fetch_add(1);
            for (const testhost::ValueQueue& q : out_changes.queues)
                for (auto [offset, v] : q.points) {
                    controller->setParamNormalized(q.id, v);
                    reported.fetch_add(1, std::memory_order_relaxed);
                }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread reader([&] {
        double sum = 0;
        while (!done.load())
            for (ParamID id : ids) sum += controller->getParamNormalized(id);
        EXPECT_TRUE(std::isfinite(sum));
    });

    const int x = int(editor_test::centre_x(kMidLevelKnob)), y = int(editor_test::centre_y(kMidLevelKnob));
    const shell::Window& window = main.window->shell_window();
    uint32_t seed = 11;
    // A tick after a few blocks, as on a host's main thread while it plays.
    auto tick = [&] {
        const int until = blocks.load() + 3;
        while (blocks.load() < until) std::this_thread::yield();
        driver.run_for(20);
    };
    for (int round = 0; round < kRounds; ++round) {
        // A drag of a few steps, a host value, a tick; now and then a state load.
        testhost::pointer(window, testhost::Pointer::Move, x, y);
        testhost::pointer(window, testhost::Pointer::Press, x, y);
        for (int step = 1; step <= 4; ++step) {
            testhost::pointer(window, testhost::Pointer::Drag, x, y - 7 * step * (round % 3 + 1));
            tick();
        }
        testhost::pointer(window, testhost::Pointer::Release, x, y - 30);
        seed = seed * 1664525u + 1013904223u;
        controller->setParamNormalized(hosts[seed % hosts.size()], double(seed >> 8) / double(1u << 24));
        tick();
        if (round % 4 == 3) {
            testhost::MemoryStream s(first.bytes);
            EXPECT_EQ(component->setState(&s), kResultOk);
        } else if (round % 4 == 1) {
            testhost::MemoryStream s;
            EXPECT_EQ(component->getState(&s), kResultOk);
        }
    }
    done.store(true);
    audio.join();
    reader.join();
    EXPECT_GT(reported.load(), 0) << "the plug-in reported the drags";
    // The host keeps processing without blocks: the tick stands in, the last values land.
    driver.run_for(200);

    testhost::MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    const auto stored = state_values(saved.bytes);
    ASSERT_EQ(stored.size(), size_t(count));
    auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    for (const auto& [id, plain] : stored) {
        const double host = controller->getParamNormalized(id);
        double now = 0;
        ASSERT_TRUE(params->get_value(plugin, id, &now));
        EXPECT_NEAR(host, controller->plainParamToNormalized(id, now), 1e-5) << "parameter " << id << ": the plug-in";
        EXPECT_NEAR(host, controller->plainParamToNormalized(id, plain), 1e-5) << "parameter " << id << ": the state";
    }

    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    processor->setProcessing(0);
    component->setActive(0);
    component->terminate();
    controller->release();
    processor->release();
    component->release();
    factory->release();
}

}  // namespace
