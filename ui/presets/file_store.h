// The user-preset store on disk: one root folder ("APPDATA"\<vendor>\<product>\Presets)
// holding "<name>.preset" files and one level of sub-folders with more of them. Every
// call reads the disk afresh, so changes made outside show at the next list().
//
//   if (auto store = FilePresetStore::make("Kestro Labs", "Morvex")) editor.set_presets(...);
//
// Names never leave their folder: every reference is validated first, and every
// folder written to or removed must resolve (links and junctions followed) inside the
// canonical root. Sub-folders that are links or junctions are neither listed nor
// entered. A save writes a fresh ".<16 hex digits>.preset.tmp" of its own beside the
// preset (created exclusively, so two instances saving at once never share one) and
// renames it over the old file, so a reader sees the old preset or the new one, whole,
// and a failed save leaves the old preset whole and no temporary file behind.
// [main-thread] everything; errors are one line for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "ui/presets/presets.h"

class FilePresetStore final : public PresetStore {
public:
    // None when "APPDATA" is not set (or empty, which would make the folder relative
    // to wherever the host runs). Creates nothing on disk.
    static std::unique_ptr<FilePresetStore> make(std::string_view vendor, std::string_view product);

    explicit FilePresetStore(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    std::vector<FolderListing> list() override;
    std::optional<std::string> load(const PresetRef& preset) override;
    Status save(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Status remove(const PresetRef& preset) override;
    Status create_folder(std::string_view folder) override;
    Status rename_folder(std::string_view from, std::string_view to) override;
    Status delete_folder(std::string_view folder) override;
    bool exists(const PresetRef& preset) override;
    Status rename(const PresetRef& preset, std::string_view new_name) override;
    Status move_to(const PresetRef& preset, std::optional<std::string_view> folder) override;
    Result<std::string> new_folder() override;

    // The store's own steps, open for tests.
    // Creates the root with its parents; its canonical form.
    Result<std::filesystem::path> ensure_root() const;
    // Whether the folder resolves inside the canonical root ("... is outside the preset folder ...").
    Status inside_root(const std::filesystem::path& folder) const;
    // An existing sub-folder that is a real folder (not a link or junction) inside the root.
    Result<std::filesystem::path> folder_path(std::string_view folder) const;
    // root[/folder]/<name>.preset, of a validated reference.
    std::filesystem::path preset_path(const PresetRef& preset) const;
    // Moves a validated preset to another validated reference.
    Status relocate(const PresetRef& from, const PresetRef& to);

private:
    enum class Replace : uint8_t { Always, Never };

    std::filesystem::path folder_of(const PresetRef& preset) const;
    // save and save_new: true when the bytes are in place; false (Never) when the name was taken.
    Result<bool> write(const PresetRef& preset, std::span<const uint8_t> bytes, Replace replace);

    std::filesystem::path root_;
};
