#include "tools/render/demo_store.h"

#include <atomic>
#include <random>

#include <fmt/format.h>

#include "platform/files/files.h"
#include "product/params.h"
#include "ui/presets/file_store.h"

namespace demo {
namespace {

// One demo preset: where it goes and the settings that give it its character.
struct Recipe {
    const char* folder;  // nullptr: the root
    const char* name;
    float low_bits, mid_bits, high_bits;
    float mix;  // global, %
};

constexpr Recipe kRecipes[] = {
    {nullptr, "Gentle Grit", 12, 10, 12, 40},
    {nullptr, "My First Crush", 8, 8, 8, 100},
    {"Bass", "BASSLINE Fuzz", 3, 6, 10, 80},
    {"Bass", "Deep Bass Crush", 2.5f, 8, 12, 90},
    {"Bass", "Growl 4-bit", 4, 4, 8, 100},
    {"Bass", "Sub Bitter", 1.5f, 12, 16, 70},
    {"Drums", "Breakbeat Dust", 10, 6, 5, 85},
    {"Drums", "Hat Sizzle", 16, 12, 3, 60},
    {"Drums", "Snare Snap", 12, 5, 6, 75},
    {"Drums", "Tape Kick", 6, 12, 12, 65},
    {"Keys", "Broken Organ", 8, 5, 4, 90},
    {"Keys", "Rhodes Warm", 12, 9, 10, 50},
    {"Keys", "Toy Piano", 6, 4, 3, 100},
    {"Lo-Fi", "8-Bit Arcade", 8, 8, 8, 100},
    {"Lo-Fi", "Cassette Memory", 11, 10, 7, 55},
    {"Lo-Fi", "Radio Bass", 5, 7, 4, 80},
    {"Lo-Fi", "Sampler 12", 12, 12, 12, 100},
    {"Lo-Fi", "Vinyl Haze", 10, 9, 6, 45},
    {"Vocals", "Robot Choir", 6, 3.5f, 5, 70},
    {"Vocals", "Telephone", 4, 7, 2, 90},
};

std::string preset_text(const Recipe& r) {
    using namespace morvex;
    const ParamTable table = param_table();
    Preset p;
    p.name = r.name;
    p.product = kName;
    p.version = kVersion;
    p.comment = "Demo preset";
    const float bits[] = {r.low_bits, r.mid_bits, r.high_bits};
    for (uint32_t band = 0; band < kBandCount; ++band) {
        p.values.emplace_back(table[band_param(band, kSlotOn)].id, 1.0f);
        p.values.emplace_back(table[band_param(band, kSlotBitDepth)].id, bits[band]);
    }
    p.values.emplace_back(table[kParamMix].id, r.mix);
    return p.to_text(table);
}

}  // namespace

const std::vector<DemoPreset>& presets() {
    static const std::vector<DemoPreset> all = [] {
        std::vector<DemoPreset> v;
        for (const Recipe& r : kRecipes)
            v.push_back({r.folder ? std::optional<std::string>(r.folder) : std::nullopt, r.name});
        return v;
    }();
    return all;
}

Status write_store(const std::filesystem::path& root) {
    FilePresetStore store(root);
    for (const Recipe& r : kRecipes) {
        const std::string text = preset_text(r);
        const PresetRef ref(r.folder ? std::optional<std::string>(r.folder) : std::nullopt, r.name);
        if (Status s = store.save(ref, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}); !s) return s;
    }
    return {};
}

ScratchFolder::ScratchFolder() {
    static std::atomic<uint64_t> counter{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / fmt::format("morvex-demo-{}-{}", rd(), counter++);
    (void)files::create_directories(path_);
}

ScratchFolder::~ScratchFolder() { (void)files::remove_tree(path_); }

void FolderIo::export_dialog(std::string_view suggested_name, std::span<const uint8_t> contents) {
    const std::filesystem::path target = folder_ / files::from_utf8(suggested_name);
    Status written = files::create_directories(folder_);
    if (written) written = files::write_file(target, contents);
    if (written)
        results_.push_back({PresetIoResult::Exported, std::string(suggested_name)});
    else
        results_.push_back({PresetIoResult::Failed, fmt::format("Couldn't export: {}", written.error())});
}

std::optional<PresetIoResult> FolderIo::poll() {
    if (results_.empty()) return std::nullopt;
    PresetIoResult r = std::move(results_.front());
    results_.erase(results_.begin());
    return r;
}

}  // namespace demo
