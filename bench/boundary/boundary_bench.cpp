// What hostile or dense hosts cost at the plug-in's boundary: Morvex behind the
// VST 3 adapter (dense automation in the worst and the best order, a parameter
// queue that claims points it does not give), the CLAP road with an event list
// that claims events it does not give, and reading a VST 3 state one byte per call.
//
//   Automation/<worst order 1|0>   988 points over 38 queues in a 1024-sample block
//   LyingQueue                      one queue claims 10^8 points, every read fails
//   LyingClapList                   size() claims 2·10^6 events, every get fails
//   StateReadBytewise               64 KiB through a stream that gives one byte a call
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/entry.h"
#include "platform/vst3/module.h"
#include "platform/vst3/state_io.h"
#include "platform/vst3/vst3.h"
#include "tests/platform/vst3/host_objects.h"
#include "tests/plugin/test_host.h"

namespace {

using namespace vst3;

constexpr int32 kFrames = 1024;
constexpr int32 kQueues = 38;
constexpr int32 kPointsPerQueue = 26;  // 988 in all

// Morvex through the adapter, active and processing at 48 kHz.
class Session {
public:
    Session() : module_(&clap_entry, "/bench/Morvex.vst3", driver_) {
        module_.set_log_sink([](std::string_view) {});
        factory_ = module_.get_plugin_factory();
        PClassInfo info{};
        factory_->getClassInfo(0, &info);
        void* obj = nullptr;
        factory_->createInstance(info.cid, IComponent::iid.tuid(), &obj);
        component_ = static_cast<IComponent*>(obj);
        component_->initialize(&app_);
        component_->queryInterface(IAudioProcessor::iid.tuid(), &obj);
        processor_ = static_cast<IAudioProcessor*>(obj);
        ProcessSetup setup{kRealtime, kSample32, kFrames, 48000};
        processor_->setupProcessing(setup);
        component_->setActive(1);
        processor_->setProcessing(1);

        for (int c = 0; c < 2; ++c) {
            in_[c].resize(kFrames);
            out_[c].resize(kFrames);
            for (int32 i = 0; i < kFrames; ++i) in_[c][size_t(i)] = 0.5f * std::sin(0.01f * float(i) + float(c));
            in_ptrs_[c] = in_[c].data();
            out_ptrs_[c] = out_[c].data();
        }
        in_bus_.num_channels = 2;
        in_bus_.channel_buffers32 = in_ptrs_;
        out_bus_.num_channels = 2;
        out_bus_.channel_buffers32 = out_ptrs_;
        data_.process_mode = kRealtime;
        data_.symbolic_sample_size = kSample32;
        data_.num_samples = kFrames;
        data_.num_inputs = 1;
        data_.num_outputs = 1;
        data_.inputs = &in_bus_;
        data_.outputs = &out_bus_;
    }
    ~Session() {
        processor_->setProcessing(0);
        component_->setActive(0);
        component_->terminate();
        processor_->release();
        component_->release();
        factory_->release();
    }

    tresult process(IParameterChanges* changes) {
        data_.input_parameter_changes = changes;
        return processor_->process(data_);
    }

private:
    testhost::ManualDriver driver_;
    testhost::HostApp app_;
    Module module_;
    IPluginFactory* factory_ = nullptr;
    IComponent* component_ = nullptr;
    IAudioProcessor* processor_ = nullptr;
    std::vector<float> in_[2], out_[2];
    float* in_ptrs_[2] = {};
    float* out_ptrs_[2] = {};
    AudioBusBuffers in_bus_{}, out_bus_{};
    ProcessData data_{};
};

void Automation(benchmark::State& st) {
    const bool worst = st.range(0) != 0;
    Session session;
    testhost::ParamChanges changes;
    // Every queue is ordered; in the worst order each later queue comes earlier in the block.
    for (int32 q = 0; q < kQueues; ++q) {
        const int32 slot = worst ? kQueues - 1 - q : q;
        for (int32 k = 0; k < kPointsPerQueue; ++k)
            changes.add(ParamID(q + 1), slot * kPointsPerQueue + k, double((k * 7 + q) % 10) / 10.0);
    }
    for (auto _ : st) benchmark::DoNotOptimize(session.process(&changes));
    st.SetItemsProcessed(int64_t(st.iterations()) * kQueues * kPointsPerQueue);
}
BENCHMARK(Automation)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void LyingQueue(benchmark::State& st) {
    Session session;
    testhost::ParamChanges changes;
    changes.add(1, 0, 0.5);
    changes.queues[0].points.clear();
    changes.queues[0].claimed = 100'000'000;
    for (auto _ : st) benchmark::DoNotOptimize(session.process(&changes));
}
BENCHMARK(LyingQueue)->Unit(benchmark::kMicrosecond);

// A CLAP list that claims far more events than it gives.
struct LyingList {
    static uint32_t CLAP_ABI size(const clap_input_events*) { return 2'000'000; }
    static const clap_event_header* CLAP_ABI get(const clap_input_events*, uint32_t) { return nullptr; }
    clap_input_events list{this, &LyingList::size, &LyingList::get};
};

void LyingClapList(benchmark::State& st) {
    testhost::Host host;
    testhost::Plugin plugin(host);
    plugin->activate(plugin.get(), 48000, 1, kFrames);
    testhost::AudioBlock block(2, 2, kFrames);
    testhost::InputList none;
    testhost::OutputQueue out;
    clap_process& p = block.process(none, out);
    LyingList lying;
    p.in_events = &lying.list;
    for (auto _ : st) {
        out.clear();
        benchmark::DoNotOptimize(plugin->process(plugin.get(), &p));
    }
    plugin->deactivate(plugin.get());
}
BENCHMARK(LyingClapList)->Unit(benchmark::kMicrosecond);

void StateReadBytewise(benchmark::State& st) {
    testhost::MemoryStream stream(std::vector<uint8_t>(64 * 1024, 0x5A));
    stream.max_chunk = 1;
    for (auto _ : st) {
        stream.rewind();
        auto bytes = state_io::read_all(&stream);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(StateReadBytewise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
