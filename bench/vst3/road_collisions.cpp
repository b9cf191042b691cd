// Morvex behind the VST 3 adapter with its audio thread at real-time priority
// (SCHED_FIFO) and the main thread at normal priority, both on CPU 0, the main thread
// busy without pause: a host value each turn, the tick (whose clock runs so fast that
// it stands in for the audio thread on most turns), a getState and a setProcessing.
// Blocks of 64 frames at 48 kHz come in bursts with pauses between, as a track that
// falls silent. Prints the longest process call; one that meets the main thread holding
// the road must wait no longer than that call.
//
//   road_collisions [seconds]   default 5; run as root (SCHED_FIFO), prints
//                               "blocks N  longest X ms  over 2 ms K  (priority ...)"
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/vst3/module.h"
#include "platform/vst3/vst3.h"
#include "plugin/entry.h"
#include "tests/platform/vst3/host_objects.h"

namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

constexpr int32 kFrames = 64;
constexpr auto kPeriod = std::chrono::nanoseconds(1'333'333);  // 64 frames at 48 kHz

bool pin_to_cpu0() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool realtime_priority() {
    sched_param p{};
    p.sched_priority = 80;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

void sleep_until(Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 5.0;
    testhost::ManualDriver driver;
    testhost::HostApp app;
    Module module(&clap_entry, "/bench/Morvex.vst3", driver);
    module.set_log_sink([](std::string_view) {});
    IPluginFactory* factory = module.get_plugin_factory();
    PClassInfo info{};
    factory->getClassInfo(0, &info);
    void* obj = nullptr;
    factory->createInstance(info.cid, IComponent::iid.tuid(), &obj);
    auto* component = static_cast<IComponent*>(obj);
    component->initialize(&app);
    component->queryInterface(IAudioProcessor::iid.tuid(), &obj);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    component->queryInterface(IEditController::iid.tuid(), &obj);
    auto* controller = static_cast<IEditController*>(obj);
    ProcessSetup setup{kRealtime, kSample32, kFrames, 48000};
    processor->setupProcessing(setup);
    component->setActive(1);
    processor->setProcessing(1);
    driver.run_for(20);

    std::vector<float> buffers[2];
    float* ptrs[2];
    for (int c = 0; c < 2; ++c) {
        buffers[c].assign(kFrames, 0.25f);
        ptrs[c] = buffers[c].data();
    }
    AudioBusBuffers bus{};
    bus.num_channels = 2;
    bus.channel_buffers32 = ptrs;
    ProcessData data{};
    data.process_mode = kRealtime;
    data.symbolic_sample_size = kSample32;
    data.num_samples = kFrames;
    data.num_inputs = 1;
    data.num_outputs = 1;
    data.inputs = &bus;
    data.outputs = &bus;

    const bool pinned = pin_to_cpu0();
    std::atomic<bool> stop{false};
    std::atomic<bool> realtime{false};
    std::vector<double> durations;
    durations.reserve(size_t(seconds * 1000.0));
    std::thread audio([&] {
        pin_to_cpu0();
        realtime.store(realtime_priority());
        auto next = Clock::now();
        while (!stop.load()) {
            for (int i = 0; i < 150 && !stop.load(); ++i) {
                const auto t0 = Clock::now();
                processor->process(data);
                durations.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                next += kPeriod;
                sleep_until(next);
            }
            next += std::chrono::milliseconds(40);  // a silent stretch
            sleep_until(next);
        }
    });

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    double v = 0;
    while (Clock::now() < end) {
        v = v > 0.9 ? 0.1 : v + 0.01;
        controller->setParamNormalized(1, v);
        driver.run_for(20);
        testhost::MemoryStream saved;
        component->getState(&saved);
        processor->setProcessing(1);
    }
    stop.store(true);
    audio.join();

    const double longest = durations.empty() ? 0.0 : *std::max_element(durations.begin(), durations.end());
    const auto over = std::count_if(durations.begin(), durations.end(), [](double d) { return d > 2.0; });
    std::printf("blocks %zu  longest %.3f ms  over 2 ms %td  (audio thread %s, %s)\n", durations.size(), longest, over,
                realtime.load() ? "SCHED_FIFO 80" : "normal priority: not root?",
                pinned ? "both on CPU 0" : "not pinned");

    processor->setProcessing(0);
    component->setActive(0);
    component->terminate();
    controller->release();
    processor->release();
    component->release();
    factory->release();
    return 0;
}
