// import_library of fuzzed library text into a file store in a temporary folder: never
// a crash or a fault, and after every run nothing has changed outside the store's root
// (a sentinel folder beside it stays as it was), the root holds only presets one folder
// deep, and the report counts every section.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

namespace {

namespace fs = std::filesystem;

struct Place {
    fs::path base, root, outside;
    Place() {
        base = fs::temp_directory_path() / ("morvex-import-fuzz-" + std::to_string(::getpid()));
        root = base / "Presets";
        outside = base / "outside";
        fs::remove_all(base);
        fs::create_directories(outside);
        const std::string keep = "keep";
        (void)files::write_file(outside / "Keep.preset", {reinterpret_cast<const uint8_t*>(keep.data()), keep.size()});
    }
    ~Place() { fs::remove_all(base); }
};

// The folder beside the root and the base itself are as they were made.
bool outside_untouched(const Place& p) {
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(p.base)) {
        ++entries;
        if (e.path() != p.root && e.path() != p.outside) return false;
    }
    size_t kept = 0;
    for (const auto& e : fs::directory_iterator(p.outside)) {
        ++kept;
        if (e.path().filename() != "Keep.preset") return false;
    }
    const auto text = files::read_file(p.outside / "Keep.preset");
    return entries <= 2 && kept == 1 && text && *text == "keep";
}

// Preset files in the root, each at most one folder deep, and perhaps the temporary
// file of a save that failed; none is a link.
bool root_is_sound(const Place& p, uint64_t& presets) {
    presets = 0;
    if (!fs::exists(p.root)) return true;
    for (auto it = fs::recursive_directory_iterator(p.root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink() || it.depth() > 1) return false;
        if (it->is_directory()) {
            if (it.depth() != 0) return false;
            continue;
        }
        const std::string name = it->path().filename().string();
        if (name.front() == '.') {
            if (!name.ends_with(".preset.tmp")) return false;
        } else if (it->path().extension() == ".preset") {
            ++presets;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    const auto library = PresetLibrary::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!library) return 0;
    FilePresetStore store(place.root);
    const ImportReport report = import_library(store, *library, ProductIdentity{"Morvex", "0.3.1"});
    (void)report.message();

    uint64_t presets = 0;
    if (!outside_untouched(place) || !root_is_sound(place, presets)) std::abort();
    // Every section is imported or skipped with its message; markers only ever skip.
    uint64_t skipped_sections = 0;
    for (const std::string& s : report.skipped)
        if (!s.starts_with("folder \xE2\x80\x9C")) ++skipped_sections;
    if (report.imported + skipped_sections != library->presets.size()) std::abort();
    if (presets != report.imported || report.renamed > report.imported) std::abort();
    fs::remove_all(place.root);
    return 0;
}
