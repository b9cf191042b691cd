// The user-preset store on disk: one root folder, "APPDATA"\<vendor>\<product>\Presets.
// This is the store's construction; its operations on the folder come later and
// until then answer as an empty store that refuses every change.
//
//   if (auto store = FilePresetStore::make("Kestro Labs", "Morvex")) editor.set_presets(...);
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "ui/presets/presets.h"

class FilePresetStore final : public PresetStore {
public:
    // [main-thread] None when "APPDATA" is not set (or empty, which would make
    // the folder relative to wherever the host runs). Creates nothing on disk.
    static std::unique_ptr<FilePresetStore> make(std::string_view vendor, std::string_view product);

    explicit FilePresetStore(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    std::vector<FolderListing> list() override;
    std::optional<std::string> load(const PresetRef& preset) override;
    Status save(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Status remove(const PresetRef& preset) override;
    Status create_folder(std::string_view folder) override;
    Status rename_folder(std::string_view from, std::string_view to) override;
    Status delete_folder(std::string_view folder) override;
    bool exists(const PresetRef& preset) override;
    Status rename(const PresetRef& preset, std::string_view new_name) override;
    Status move_to(const PresetRef& preset, std::optional<std::string_view> folder) override;
    Result<std::string> new_folder() override;

private:
    std::filesystem::path root_;
};
