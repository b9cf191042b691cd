// Editor-to-audio throughput: messages per second through HostLink::send and the
// audio end's drain, on one thread and across two, and through a full AudioLink step.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/native.h"
#include "plugin/link.h"
#include "product/params.h"

namespace {

std::pair<EditorLink, BridgeAudioEnd> make_bridge() {
    return Bridge::make(std::vector<float>(morvex::kParamCount, 0.0f), Bridge::kRingCapacity, 0);
}

// Send a burst, then drain it: the pattern of one editor tick and one process call.
void BM_SendThenDrain(benchmark::State& state) {
    auto ends = make_bridge();
    const auto burst = static_cast<uint32_t>(state.range(0));
    float sink = 0.0f;
    for (auto _ : state) {
        for (uint32_t k = 0; k < burst; ++k)
            ends.first.send(LinkMessage::value_of(k % morvex::kParamCount, float(k)));
        ends.second.drain([](uint32_t, std::optional<float>, bool) {}, [&](const LinkMessage& m) { sink += m.value; });
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * burst);
}
BENCHMARK(BM_SendThenDrain)->Arg(16)->Arg(256)->Arg(1024);

// The editor thread sends as fast as the ring allows while the audio thread drains.
void BM_TwoThreads(benchmark::State& state) {
    constexpr uint64_t kMessages = 1u << 20;
    for (auto _ : state) {
        auto ends = make_bridge();
        std::atomic<bool> done{false};
        uint64_t received = 0;
        std::thread consumer([&] {
            for (;;) {
                const bool finished = done.load(std::memory_order_acquire);
                ends.second.drain([](uint32_t, std::optional<float>, bool) {}, [&](const LinkMessage&) { ++received; });
                if (finished && ends.second.queued() == 0) break;
            }
        });
        // Half-ring chunks into free room, so nothing overflows and every message counts.
        constexpr uint64_t kChunk = Bridge::kRingCapacity / 2;
        uint64_t sent = 0;
        while (sent < kMessages) {
            while (ends.second.queued() > Bridge::kRingCapacity - kChunk) std::this_thread::yield();
            for (uint64_t k = 0; k < kChunk; ++k, ++sent)
                ends.first.send(LinkMessage::value_of(uint32_t(sent % morvex::kParamCount), 1.0f));
        }
        done.store(true, std::memory_order_release);
        consumer.join();
        if (received != kMessages || ends.first.dropped() != 0) state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_TwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// A host output list that only counts.
class CountingQueue {
public:
    operator clapbind::OutputEventList() const { return clapbind::OutputEventList(&list_); }
    uint64_t count = 0;

private:
    static bool CLAP_ABI push(const clap_output_events* list, const clap_event_header*) {
        ++static_cast<CountingQueue*>(list->ctx)->count;
        return true;
    }
    clap_output_events list_{this, &CountingQueue::push};
};

// A knob drag per call: begin, values, end into the Engine and out as host events.
void BM_AudioLinkStep(benchmark::State& state) {
    const ParamTable table = morvex::param_table();
    auto ends = Bridge::make(default_values(table), Bridge::kRingCapacity, 0);
    AudioLink link(std::move(ends.second));
    Engine engine(48000.0f);
    CountingQueue out;
    const auto values = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        ends.first.send(LinkMessage::gesture_begin(3));
        for (uint32_t k = 0; k < values; ++k) ends.first.send(LinkMessage::value_of(3, 1.0f + float(k % 15)));
        ends.first.send(LinkMessage::gesture_end(3));
        link.process_step(table, morvex::kParamCount, out, engine);
    }
    benchmark::DoNotOptimize(out.count);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (values + 2));
}
BENCHMARK(BM_AudioLinkStep)->Arg(8)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
