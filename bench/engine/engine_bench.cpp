// Engine throughput at 48 kHz stereo in 512-frame host blocks. Prints, per case,
// ns per sample per channel (ns_per_sample_ch) and the realtime factor (audio
// seconds per CPU second, x_realtime). Goals on one core: (a) defaults >= 1000x,
// (b) all bands crushing with powers and fractional grids >= 350x, (c) every
// parameter every block >= 300x. The engine takes the processor's best vector
// road (isa.h); engine_timing measures either.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/engine/loads.h"

namespace {

using loads::Load;

void run(benchmark::State& state, Load load) {
    loads::FlushDenormals ftz;
    auto rig = std::make_unique<loads::Rig>(load);
    for (auto _ : state) {
        rig->process();
        benchmark::DoNotOptimize(rig->l.data());
        benchmark::DoNotOptimize(rig->r.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * loads::kFrames;
    state.counters["ns_per_sample_ch"] = benchmark::Counter(
        frames * loads::kChannels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(frames / loads::kRate, benchmark::Counter::kIsRate);
}

// One dependent integer add per iteration: about one core clock cycle, to read the
// figures above in cycles on a machine whose speed varies with its load.
void reference_cycle(benchmark::State& state) {
    long x = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) asm volatile("add $1, %0" : "+r"(x));
    }
    state.counters["ns_per_cycle"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(reference_cycle);
BENCHMARK_CAPTURE(run, a_defaults, Load::Defaults);
BENCHMARK_CAPTURE(run, b_three_bands_gamma_fractional_range, Load::Heavy);
BENCHMARK_CAPTURE(run, c_every_parameter_every_block, Load::Moving);

BENCHMARK_MAIN();
