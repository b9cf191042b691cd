// The preset store and formats at the sizes a busy user reaches: listing a store of
// 5,000 presets in 100 folders, importing a library of 1,000 presets into an empty
// store (and one of 1,000 presets of one name, all renamed), and reading one full
// preset. Goals: list <= 50 ms, import <= 500 ms.
//   build/native/bench/presets/presets_bench
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/files/files.h"
#include "product/params.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

namespace {

namespace fs = std::filesystem;

constexpr ProductIdentity kMorvex{"Morvex", "0.3.1"};

std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A preset as the editor writes it: all 38 parameters, product and version.
std::string full_preset(const std::string& name, uint32_t seed) {
    const ParamTable table = morvex::param_table();
    Preset p;
    p.name = name;
    p.product = "Morvex";
    p.version = "0.3.1";
    p.comment = "made for the benchmark";
    uint32_t x = seed * 2654435761u + 1;
    for (const ParamSpec& s : table) {
        x = x * 1664525u + 1013904223u;
        p.values.emplace_back(s.id, s.sanitize(s.min + (s.max - s.min) * float(x >> 8) / float(1u << 24)));
    }
    return p.to_text(table);
}

fs::path scratch(const char* what) {
    const fs::path p = fs::temp_directory_path() / (std::string("morvex-bench-") + what + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    return p;
}

void BM_List5000In100Folders(benchmark::State& state) {
    const fs::path root = scratch("list");
    FilePresetStore store(root);
    for (int f = 0; f < 100; ++f)
        for (int i = 0; i < 50; ++i) {
            const std::string name = "Preset " + std::to_string(f * 50 + i);
            (void)store.save(PresetRef("Folder " + std::to_string(f), name), bytes_of(full_preset(name, f * 50 + i)));
        }
    size_t listed = 0;
    for (auto _ : state) {
        const auto listing = store.list();
        listed = 0;
        for (const auto& l : listing) listed += l.names.size();
        benchmark::DoNotOptimize(listing.data());
    }
    state.counters["presets"] = double(listed);
    fs::remove_all(root);
}
BENCHMARK(BM_List5000In100Folders)->Unit(benchmark::kMillisecond);

// 100,000 short presets in the root, as a hostile library (or ten of the largest an
// import takes) leaves it: what every browser opening reads first.
void BM_List100000InTheRoot(benchmark::State& state) {
    const fs::path root = scratch("list-hostile");
    fs::create_directories(root);
    for (int i = 1; i <= 100000; ++i) {
        const std::string name = "Pad " + std::to_string(i);
        const std::string text = "name = " + name + "\n";
        (void)files::write_file(root / (name + ".preset"), bytes_of(text));
    }
    FilePresetStore store(root);
    size_t listed = 0;
    for (auto _ : state) {
        const auto listing = store.list();
        listed = listing.front().names.size();
        benchmark::DoNotOptimize(listing.data());
    }
    state.counters["presets"] = double(listed);
    fs::remove_all(root);
}
BENCHMARK(BM_List100000InTheRoot)->Unit(benchmark::kMillisecond);

void BM_Sort100000Names(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 1; i <= 100000; ++i) names.push_back("Pad " + std::to_string((i * 7919) % 100000));
    for (auto _ : state) {
        std::vector<std::string> copy = names;
        sort_names(copy);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_Sort100000Names)->Unit(benchmark::kMillisecond);

void BM_Import1000(benchmark::State& state) {
    const fs::path from = scratch("import-from");
    FilePresetStore source(from);
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "Preset " + std::to_string(i);
        (void)source.save(PresetRef("Folder " + std::to_string(i % 10), name), bytes_of(full_preset(name, i)));
    }
    const std::string text = write_library(source, kMorvex).text;
    fs::remove_all(from);
    const fs::path to = scratch("import-to");
    uint64_t imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(to);
        FilePresetStore store(to);
        state.ResumeTiming();
        const auto library = PresetLibrary::parse(text);
        imported = import_library(store, *library, kMorvex).imported;
    }
    state.counters["imported"] = double(imported);
    state.counters["library_kb"] = double(text.size()) / 1024;
    fs::remove_all(to);
}
BENCHMARK(BM_Import1000)->Unit(benchmark::kMillisecond);

// A library whose presets all have one name, as a careless (or hostile) file may have:
// every one after the first is renamed, "Pad 2" to "Pad 1000".
void BM_Import1000OfOneName(benchmark::State& state) {
    std::string text = "# corvane preset library\nlibrary = 1\n";
    for (int i = 0; i < 1000; ++i) text += "\n[Pads/Pad]\nname = Pad\nproduct = Morvex\nversion = 0.3.1\np1 = 3\n";
    const fs::path to = scratch("import-one-name");
    uint64_t renamed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(to);
        FilePresetStore store(to);
        state.ResumeTiming();
        const auto library = PresetLibrary::parse(text);
        renamed = import_library(store, *library, kMorvex).renamed;
    }
    state.counters["renamed"] = double(renamed);
    fs::remove_all(to);
}
BENCHMARK(BM_Import1000OfOneName)->Unit(benchmark::kMillisecond);

void BM_ParseFullPreset(benchmark::State& state) {
    const std::string text = full_preset("Crunch", 7);
    const ParamTable table = morvex::param_table();
    for (auto _ : state) {
        auto p = Preset::parse(text);
        benchmark::DoNotOptimize(p);
        auto ok = Preset::check_compatible(kMorvex, p->product, p->version);
        benchmark::DoNotOptimize(ok);
        auto values = p->values_for(table);
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseFullPreset)->Unit(benchmark::kMicrosecond);

void BM_WriteFullPreset(benchmark::State& state) {
    const ParamTable table = morvex::param_table();
    const Preset p = *Preset::parse(full_preset("Crunch", 7));
    for (auto _ : state) {
        auto text = p.to_text(table);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_WriteFullPreset)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
