// Process-call overhead of the CLAP glue and the processing road: a stereo block
// through the plug-in's process callback, against the same Engine work alone
// (the same parameter changes, the block cut at the same sample times).
//
//   Glue/<frames>/<events>  vs  Engine/<frames>/<events>
//   Telemetry/<frames>: the display telemetry's share of the difference
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "bridge/telemetry.h"
#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"

namespace {

// Eight continuous parameters the host automates: band Mix, Level and Gamma, global Mix.
constexpr std::array<clap_id, 8> kIds = {7, 8, 3, 18, 19, 14, 29, 37};
constexpr std::array<float, 2> kValues[8] = {{40, 90}, {-6, 0}, {-0.2f, 0.3f}, {50, 100},
                                             {-3, 2},  {0.1f, -0.4f}, {70, 30}, {80, 100}};

void fill(std::vector<std::vector<float>>& ch) {
    for (size_t c = 0; c < ch.size(); ++c)
        for (size_t i = 0; i < ch[c].size(); ++i) ch[c][i] = 0.5f * std::sin(0.01f * float(i) + float(c));
}

void Engine_(benchmark::State& st) {
    const uint32_t frames = uint32_t(st.range(0));
    const uint32_t events = uint32_t(st.range(1));
    const ParamTable table = morvex::param_table();
    Engine engine(48000.0f);
    for (uint32_t i = 0; i < table.size(); ++i) engine.set_param(i, table[i].default_value);
    engine.reset();
    std::vector<std::vector<float>> io(2, std::vector<float>(frames));
    fill(io);
    const std::vector<std::vector<float>> input = io;
    DenormalScope denormals;
    uint64_t round = 0;
    for (auto _ : st) {
        // The road copies the input to the output first.
        io = input;
        uint32_t at = 0;
        for (uint32_t k = 0; k <= events; ++k) {
            const uint32_t cut = k < events ? k * frames / events : frames;
            if (cut > at) {
                std::array<std::span<float>, 2> spans{std::span(io[0].data() + at, cut - at),
                                                      std::span(io[1].data() + at, cut - at)};
                engine.process(spans);
                at = cut;
            }
            if (k < events) engine.set_param(kIds[k] - 1, kValues[k][round & 1]);
        }
        ++round;
        benchmark::DoNotOptimize(io[0].data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * frames);
}

void Glue(benchmark::State& st) {
    const uint32_t frames = uint32_t(st.range(0));
    const uint32_t events = uint32_t(st.range(1));
    testhost::Host host;
    testhost::Plugin plugin(host);
    const clap_plugin* p = plugin.get();
    plugin->activate(p, 48000.0, 1, frames);
    plugin->start_processing(p);
    testhost::AudioBlock block(2, 2, frames);
    fill(block.in);  // separate input and output buffers, as most hosts give
    std::array<testhost::InputList, 2> lists;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t k = 0; k < events; ++k) lists[r].value(k * frames / events, kIds[k], kValues[k][r]);
    testhost::OutputQueue out;
    uint64_t round = 0;
    for (auto _ : st) {
        clap_process& proc = block.process(lists[round & 1], out);
        benchmark::DoNotOptimize(p->process(p, &proc));
        ++round;
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * frames);
    plugin->stop_processing(p);
    plugin->deactivate(p);
}

// The road's last step on its own: the display telemetry of one block.
void Telemetry(benchmark::State& st) {
    const uint32_t frames = uint32_t(st.range(0));
    auto ends = TelemetryBlock::make(0);
    std::vector<std::vector<float>> io(2, std::vector<float>(frames));
    fill(io);
    const std::array<std::span<const float>, 2> channels{std::span<const float>(io[0]), std::span<const float>(io[1])};
    for (auto _ : st) ends.first.write_block(channels, 2);
    st.SetItemsProcessed(int64_t(st.iterations()) * frames);
}

// On a shared machine the fastest repetition is the least disturbed one.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void args(benchmark::internal::Benchmark* b) {
    for (int frames : {64, 512})
        for (int events : {0, 8}) b->Args({frames, events});
    b->ComputeStatistics("min", fastest);
}

BENCHMARK(Engine_)->Name("Engine")->Apply(args);
BENCHMARK(Glue)->Apply(args);
BENCHMARK(Telemetry)->Arg(64)->Arg(512)->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
