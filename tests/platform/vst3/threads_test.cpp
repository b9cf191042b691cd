// The audio thread processing and starting/stopping while the main thread
// ticks, asks for flushes and takes edits: no flush runs beside a call of the audio
// side (the tick stands in for the audio thread only while none runs), and every
// edit from the audio thread reaches the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fake_plugin.h"
#include "host_objects.h"
#include "platform/vst3/module.h"

namespace {

using namespace vst3;

TEST(AdapterThreads, FlushAndTheAudioSideNeverOverlap) {
    fake::reset();
    testhost::ManualDriver driver;
    Module module(&fake::entry, "x", driver);
    module.set_log_sink([](std::string_view) {});
    IPluginFactory* factory = module.get_plugin_factory();
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.tuid(), &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    testhost::HostApp app;
    ASSERT_EQ(component->initialize(&app), kResultOk);
    component->queryInterface(IAudioProcessor::iid.tuid(), &obj);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    component->queryInterface(IEditController::iid.tuid(), &obj);
    auto* controller = static_cast<IEditController*>(obj);
    testhost::Handler handler;
    controller->setComponentHandler(&handler);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);

    // Set before the audio thread starts; read-only afterwards.
    fake::world().emit_in_process = {{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 6}};
    const clap_host_t* host = fake::world().host;
    auto* params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));

    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* ch[2] = {l.data(), r.data()};
        AudioBusBuffers in{}, out{};
        in.num_channels = out.num_channels = 2;
        in.channel_buffers32 = out.channel_buffers32 = ch;
        ProcessData data{};
        data.symbolic_sample_size = kSample32;
        data.num_samples = 64;
        data.num_inputs = data.num_outputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        for (int i = 0; i < kRounds; ++i) {
            processor->setProcessing(1);
            processor->process(data);
            // Now and then the host keeps processing but sends no block for a while,
            // and the tick stands in for the audio thread.
            if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            processor->process(data);
            processor->setProcessing(0);
            std::this_thread::yield();
        }
        done.store(true);
    });
    while (!done.load()) {
        params->request_flush(host);
        driver.run_for(20);
    }
    audio.join();
    driver.run_for(20);

    // Every block sent one edit; each became begin, perform and end.
    EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), "perform 1 0.6250"), 2 * kRounds);
    // Some flushes came while the host was processing without blocks; none ran
    // beside a call of the audio side.
    int inside_spans = 0;
    bool processing = false;
    for (const std::string& c : fake::world().calls) {
        if (c == "start_processing") processing = true;
        if (c == "stop_processing") processing = false;
        if (c == "flush" && processing) ++inside_spans;
    }
    EXPECT_GT(inside_spans, 0);
    EXPECT_EQ(fake::overlapping_calls(), 0) << "a flush ran beside the audio side";

    component->setActive(0);
    component->terminate();
    controller->release();
    processor->release();
    component->release();
    factory->release();
}

}  // namespace
