// The engine's realtime factors without Google Benchmark, so the Windows build
// can measure them under Wine: the benchmark's cases (a) defaults, (b) three
// bands with gamma, fractional bits and Range detectors, (c) every parameter
// every block; 48 kHz stereo, 512-frame host blocks. Per case the best of
// several rounds of about a quarter second each.
//
//   engine_timing [rounds [case [road]]]   prints the vector road (the processor's best,
//                                          or sse2 / avx2), then one line per case (or per
//                                          case whose name contains the text): name,
//                                          x realtime, ns per sample and channel
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/engine/loads.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the outputs alive, so the compiler cannot drop the processing.
volatile float g_sink;

double seconds_per_block(loads::Load load, int rounds, Isa isa) {
    loads::FlushDenormals ftz;
    auto rig = std::make_unique<loads::Rig>(load);
    rig->engine.use_isa(isa);
    for (int i = 0; i < 200; ++i) rig->process();  // warm up
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        int blocks = 0;
        double elapsed = 0.0;
        do {
            for (int i = 0; i < 64; ++i) rig->process();
            blocks += 64;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.25);
        g_sink = rig->l[0] + rig->r[loads::kFrames - 1];
        best = std::min(best, elapsed / blocks);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Case {
        const char* name;
        loads::Load load;
    };
    const Case cases[] = {{"a_defaults", loads::Load::Defaults},
                          {"b_three_bands_gamma_fractional_range", loads::Load::Heavy},
                          {"c_every_parameter_every_block", loads::Load::Moving}};
    const char* only = argc > 2 ? argv[2] : "";
    Isa isa = best_isa();
    if (argc > 3) {
        if (std::strcmp(argv[3], "sse2") == 0) {
            isa = Isa::Sse2;
        } else if (std::strcmp(argv[3], "avx2") == 0) {
            isa = Isa::Avx2;
        } else {
            std::fprintf(stderr, "no road named %s (sse2 or avx2)\n", argv[3]);
            return 2;
        }
        if (!isa_available(isa)) {
            std::fprintf(stderr, "this processor does not run the %s road\n", argv[3]);
            return 1;
        }
    }
    std::printf("road: %s\n", isa == Isa::Avx2 ? "AVX2" : "SSE2");
    for (const Case& c : cases) {
        if (std::strstr(c.name, only) == nullptr) continue;
        const double s = seconds_per_block(c.load, rounds, isa);
        const double audio = loads::kFrames / static_cast<double>(loads::kRate);
        const double ns = s * 1e9 / (loads::kFrames * loads::kChannels);
        std::printf("%-40s %8.1f x realtime %8.2f ns/sample/ch\n", c.name, audio / s, ns);
    }
    return 0;
}
