// What the adapter must not allocate: nothing in process, however dense or
// lying the host's parameter queues; and only a handful of times for a state
// the host's stream hands out one byte per call. Morvex itself behind the adapter.
#include "tests/bridge/count_allocations.h"

#include <gtest/gtest.h>

#include <vector>

#include "host_objects.h"
#include "platform/vst3/module.h"
#include "platform/vst3/state_io.h"
#include "platform/vst3/vst3.h"
#include "plugin/entry.h"

namespace {

using namespace vst3;

// Builds one component through the module's factory and starts it processing. It then runs process
// three times, with the dense queues, the lying queue and the dense queues again, so a dense pass
// also follows the lying one.
TEST(AdapterAllocations, ProcessAllocatesNothingWithDenseOrLyingQueues) {
    testhost::ManualDriver driver;
    testhost::HostApp app;
    Module module(&clap_entry, "/tests/Morvex.vst3", driver);
    // A no-op sink, so any log line the adapter writes goes nowhere during the test.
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
    // The setup allows blocks of up to 4096 frames at 48000 Hz in 32-bit samples, so the
    // 3000-frame block below stays under the limit set here.
    ProcessSetup setup{kRealtime, kSample32, 4096, 48000};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    ASSERT_EQ(processor->setProcessing(1), kResultOk);

    constexpr int32 kFrames = 3000;  // cut into pieces when the plug-in runs at less
    std::vector<float> l(kFrames, 0.25f), r(kFrames, -0.25f);
    float* channels[2] = {l.data(), r.data()};
    AudioBusBuffers in{}, out{};
    in.num_channels = out.num_channels = 2;
    // Input and output point at the same two channel arrays, so the block is processed in place.
    in.channel_buffers32 = out.channel_buffers32 = channels;
    testhost::ParamChanges dense, lying;
    // One change per sample offset k, spread over ids 1 to 38 with values cycling 0.0 to 0.9. For
    // example, k = 40 gives id 3 at offset 40 with value 0.0.
    for (int32 k = 0; k < 3000; ++k) dense.add(ParamID(1 + k % 38), k, double(k % 10) / 10.0);
    lying.add(5, 0, 0.5);
    // The queue holds one point but claims fifty million, so nothing in process may be sized from
    // the claimed count.
    lying.queues[0].claimed = 50'000'000;
    ProcessData data{};
    data.symbolic_sample_size = kSample32;
    data.num_samples = kFrames;
    data.num_inputs = data.num_outputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    for (testhost::ParamChanges* changes : {&dense, &lying, &dense}) {
        data.input_parameter_changes = changes;
        // Declared inside the loop, so seen() covers only this one process call.
        AllocationCount count;
        EXPECT_EQ(processor->process(data), kResultOk);
        EXPECT_EQ(count.seen(), 0);
    }
    // Tears down in reverse order of setup, releasing each interface pointer that createInstance
    // and queryInterface handed out.
    processor->setProcessing(0);
    component->setActive(0);
    component->terminate();
    processor->release();
    component->release();
    factory->release();
}

// Reads 64 KiB through a stream that gives one byte per call. Doubling from one byte reaches 65536
// in 16 steps, well under the 32 allowed, while growing by a fixed step per read would exceed it.
TEST(AdapterAllocations, AStateReadOneByteACallGrowsGeometrically) {
    testhost::MemoryStream stream(std::vector<uint8_t>(64 * 1024, 0x5A));
    stream.max_chunk = 1;
    AllocationCount count;
    auto bytes = state_io::read_all(&stream);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 64u * 1024);
    EXPECT_LE(count.seen(), 32);
}

}  // namespace
