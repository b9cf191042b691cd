// The audio thread's share of one host parameter event: find the index of the
// stable id, then clamp (and round, for stepped rows) the value.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "product/params.h"

namespace {

struct HostEvent {
    uint32_t id;
    float value;
};

std::vector<HostEvent> make_events(size_t n) {
    std::vector<HostEvent> events;
    events.reserve(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        uint32_t id = 1 + (x >> 8) % 40;  // ids 39 and 40 miss
        float value = static_cast<float>((x >> 4) % 20000) * 0.5f - 2000.0f;
        events.push_back({id, value});
    }
    return events;
}

// items_per_second counts events; 1e9 / items_per_second is ns per event.
void per_event(benchmark::State& state, size_t events) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events));
}

void BM_IndexOfAndSanitize(benchmark::State& state) {
    const ParamTable table = morvex::param_table();
    const ParamIdMap map = *ParamIdMap::make(table);
    const std::vector<HostEvent> events = make_events(4096);
    float sink = 0;
    for (auto _ : state) {
        for (const HostEvent& e : events) {
            if (auto index = map.index_of(e.id)) sink += table[*index].sanitize(e.value);
        }
        benchmark::DoNotOptimize(sink);
    }
    per_event(state, events.size());
}
BENCHMARK(BM_IndexOfAndSanitize);

void BM_IndexOfOnly(benchmark::State& state) {
    const ParamIdMap map = *ParamIdMap::make(morvex::param_table());
    const std::vector<HostEvent> events = make_events(4096);
    uint32_t sink = 0;
    for (auto _ : state) {
        for (const HostEvent& e : events) sink += map.index_of(e.id).value_or(0);
        benchmark::DoNotOptimize(sink);
    }
    per_event(state, events.size());
}
BENCHMARK(BM_IndexOfOnly);

}  // namespace

BENCHMARK_MAIN();
