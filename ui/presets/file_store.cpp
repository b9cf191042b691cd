#include "ui/presets/file_store.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kNotYet = "the user-preset folder cannot be changed in this build";

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The folder "APPDATA" names, or none.
std::optional<std::filesystem::path> app_data() {
#if defined(_WIN32)
    // The wide environment: a user name outside the ANSI code page stays intact.
    const wchar_t* v = _wgetenv(L"APPDATA");
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
#else
    const char* v = std::getenv("APPDATA");
    if (!v || !*v) return std::nullopt;
    return utf8_path(v);
#endif
}

}  // namespace

std::unique_ptr<FilePresetStore> FilePresetStore::make(std::string_view vendor, std::string_view product) {
    auto base = app_data();
    if (!base) return nullptr;
    return std::make_unique<FilePresetStore>(*base / utf8_path(vendor) / utf8_path(product) / "Presets");
}

// Until the folder operations arrive: an empty store that changes nothing.

std::vector<FolderListing> FilePresetStore::list() { return {FolderListing{}}; }

std::optional<std::string> FilePresetStore::load(const PresetRef&) { return std::nullopt; }

Status FilePresetStore::save(const PresetRef&, std::span<const uint8_t>) { return Error{kNotYet}; }

Status FilePresetStore::remove(const PresetRef&) { return Error{kNotYet}; }

Status FilePresetStore::create_folder(std::string_view) { return Error{kNotYet}; }

Status FilePresetStore::rename_folder(std::string_view, std::string_view) { return Error{kNotYet}; }

Status FilePresetStore::delete_folder(std::string_view) { return Error{kNotYet}; }

bool FilePresetStore::exists(const PresetRef&) { return false; }

Status FilePresetStore::rename(const PresetRef&, std::string_view) { return Error{kNotYet}; }

Status FilePresetStore::move_to(const PresetRef&, std::optional<std::string_view>) { return Error{kNotYet}; }

Result<std::string> FilePresetStore::new_folder() { return Error{kNotYet}; }
