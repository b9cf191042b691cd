// The user-preset store on disk: one root folder ("APPDATA"\<vendor>\<product>\Presets)
// holding "<name>.preset" files and one level of sub-folders with more of them. Every
// call reads the folders it needs afresh, so changes made outside show at the next
// list(); what it keeps is which listed entries it has opened and found to be its own,
// with the listing's stamp of each (Windows), so a folder read again opens only what
// changed.
//
//   if (auto store = FilePresetStore::make("Kestro Labs", "Morvex")) editor.set_presets(...);
//
// One name, one file: before the store lists, reads, saves over, renames, moves or
// removes an entry, it opens the entry itself (never through a link) and checks that
// the system resolves it to exactly the path the store means, spelled the same, inside
// the canonical root. A link (also one that Wine shows as a plain file), a junction, a
// short 8.3 name or another letter case of an entry is therefore neither listed nor
// acted on, and what a rename or a removal acts on is the entry that was checked.
// Names the store refuses on disk (a character Windows forbids, blanks at an end, a
// device name) are not listed either.
//
// A save writes a fresh file of its own in the root (files::place_fresh_file: created
// exclusively, so two instances saving at once never share one; in the root, which the
// store never renames), flushes it and renames it over the old file, then syncs the
// folder: a reader sees the old preset or the new one, whole, a failed save leaves the
// old preset whole and no temporary file behind, and a save reported done survives a
// power cut. A reader in another instance does not make the save fail (see
// files::rename). Temporary files that a crash left behind (".<16 hex digits>.preset.tmp",
// where the system has no nameless files) are removed, once they are a minute old,
// whenever list() reads their folder, and an import's staging folder whenever no import
// holds it; a folder or preset that a crash left in the middle
// of a change of case (files::respell_name) is given its name back there.
// [main-thread] everything; errors are one line for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/files/files.h"
#include "ui/presets/presets.h"

class FilePresetStore final : public PresetStore {
public:
    // None when "APPDATA" is not set (or empty, which would make the folder relative
    // to wherever the host runs). Creates nothing on disk.
    static std::unique_ptr<FilePresetStore> make(std::string_view vendor, std::string_view product);

    explicit FilePresetStore(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    std::vector<FolderListing> list() override;
    std::vector<std::string> folder_names() override;
    std::optional<std::string> load(const PresetRef& preset) override;
    // A file over kMaxPresetFileBytes is listed, and this says "the file is larger than 32 MiB".
    Result<std::optional<std::string>> read(const PresetRef& preset) override;
    Status save(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Status remove(const PresetRef& preset) override;
    Status create_folder(std::string_view folder) override;
    Status rename_folder(std::string_view from, std::string_view to) override;
    Result<FolderRemoval> delete_folder(std::string_view folder, std::span<const std::string> presets) override;
    bool exists(const PresetRef& preset) override;
    Status rename(const PresetRef& preset, std::string_view new_name) override;
    Status move_to(const PresetRef& preset, std::optional<std::string_view> folder) override;
    Result<std::string> new_folder() override;
    // Reads each folder's names once, and writes through a staging folder of its own in
    // the root, so a save costs one new name in its folder (Wine searches the whole
    // folder for every new name). The written presets go to the disk in batches (their
    // write-out started together, then each flushed), then are renamed into place and
    // their folders synced, each a piece of its own (place_next) that the import does
    // between its presets;
    // finish() places what is left and says what did not land under its own name.
    std::unique_ptr<PresetImportWriter> import_writer() override;

    // The store's own steps, open for tests.
    // Creates the root with its parents; its canonical form.
    Result<std::filesystem::path> ensure_root() const;
    // Whether the folder resolves inside the canonical root ("... is outside the preset folder ...").
    Status inside_root(const std::filesystem::path& folder) const;
    // An existing sub-folder that is a real folder (not a link, a junction or another
    // name of one) inside the root.
    Result<std::filesystem::path> folder_path(std::string_view folder) const;
    // root[/folder]/<name>.preset, of a validated reference.
    std::filesystem::path preset_path(const PresetRef& preset) const;
    // Moves a validated preset to another validated reference.
    Status relocate(const PresetRef& from, const PresetRef& to);

private:
    std::filesystem::path folder_of(const PresetRef& preset) const;
    // save and save_new: true when the bytes are in place; false (Never) when the name was taken.
    Result<bool> write(const PresetRef& preset, std::span<const uint8_t> bytes, files::Replace replace);
    // The sub-folder opened and checked as folder_path checks it.
    Result<files::OpenEntry> open_folder(std::string_view folder, files::Access access) const;
    // Whether a listed entry is what its listing says and sits where the store means.
    bool listed_as(const std::filesystem::path& path, const std::filesystem::path& meant, const files::Entry& entry,
                   files::Kind kind);
    // The listed folders among the root's entries, sorted.
    std::vector<std::string> folders_among(const std::filesystem::path& canonical_root,
                                           const std::vector<files::Entry>& entries);
    // The presets among a folder's entries, sorted; stale temporary files removed.
    std::vector<std::string> presets_among(const std::filesystem::path& folder, const std::filesystem::path& meant_folder,
                                           const std::vector<files::Entry>& entries);

    std::filesystem::path root_;
    // Entries found to be what their listing says, by the path the store means, with the
    // listing's stamp of them then: a folder read again opens only what changed. Only
    // where a listing can hide a link (Windows).
    std::unordered_map<std::filesystem::path::string_type, uint64_t> verified_;
};
