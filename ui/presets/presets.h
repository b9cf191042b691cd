// The preset store's interface and the editor's record of where the current preset
// came from. The plug-in builds one store per instance and gives it to the EditorState
// (set_presets), which wraps it in a shared cell; the preset actions and every preset
// browser reach it through SharedPresetStore handles on that cell.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cell.h"
#include "base/result.h"

// One user preset: a name inside the root (no folder) or inside one sub-folder.
struct PresetRef {
    std::string name;
    std::optional<std::string> folder;

    PresetRef() = default;
    PresetRef(std::optional<std::string> folder_name, std::string preset_name)
        : name(std::move(preset_name)), folder(std::move(folder_name)) {}

    // "folder/name", or the name alone in the root.
    std::string display() const { return folder ? *folder + "/" + name : name; }

    friend bool operator==(const PresetRef&, const PresetRef&) = default;
};

// The presets of one folder (none: the root), names sorted.
struct FolderListing {
    std::vector<std::string> names;
    std::optional<std::string> folder;

    friend bool operator==(const FolderListing&, const FolderListing&) = default;
};

// Every failure is one line of text for the user.
class PresetStore {
public:
    virtual ~PresetStore() = default;

    // [main-thread] all below.
    // The root first, then one listing per sub-folder.
    virtual std::vector<FolderListing> list() = 0;
    // The preset file's text; none when it is missing or unreadable.
    virtual std::optional<std::string> load(const PresetRef& preset) = 0;
    virtual Status save(const PresetRef& preset, std::span<const uint8_t> bytes) = 0;
    virtual Status remove(const PresetRef& preset) = 0;  // the store's "delete"
    virtual Status create_folder(std::string_view folder) = 0;
    virtual Status rename_folder(std::string_view from, std::string_view to) = 0;
    virtual Status delete_folder(std::string_view folder) = 0;
    // A line for the browser's footer.
    virtual std::optional<std::string> note() { return std::nullopt; }
    virtual bool exists(const PresetRef& preset) = 0;
    virtual Status rename(const PresetRef& preset, std::string_view new_name) = 0;
    // Into the folder, or the root when none.
    virtual Status move_to(const PresetRef& preset, std::optional<std::string_view> folder) = 0;
    // The name of the folder made.
    virtual Result<std::string> new_folder() = 0;
};

// A handle on the editor's shared store cell, itself a PresetStore: reads borrow the
// cell shared, changes borrow it exclusively; a conflicting borrow is a Fault.
class SharedPresetStore final : public PresetStore {
public:
    using Cell = Shared<std::unique_ptr<PresetStore>>;

    // A new cell owning the store; faults on a null store.
    static SharedPresetStore wrap(std::unique_ptr<PresetStore> store);
    // Another handle on an existing cell.
    explicit SharedPresetStore(Cell cell) : cell_(std::move(cell)) {}

    const Cell& cell() const { return cell_; }

    std::vector<FolderListing> list() override;
    std::optional<std::string> load(const PresetRef& preset) override;
    Status save(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Status remove(const PresetRef& preset) override;
    Status create_folder(std::string_view folder) override;
    Status rename_folder(std::string_view from, std::string_view to) override;
    Status delete_folder(std::string_view folder) override;
    std::optional<std::string> note() override;
    bool exists(const PresetRef& preset) override;
    Status rename(const PresetRef& preset, std::string_view new_name) override;
    Status move_to(const PresetRef& preset, std::optional<std::string_view> folder) override;
    Result<std::string> new_folder() override;

private:
    Cell cell_;
};

// A built-in preset; all texts static.
struct FactoryPreset {
    std::string_view folder;
    std::string_view name;
    std::string_view text;  // the preset file format
};

// Where the current preset came from: a user folder (none: the root), a factory
// folder, or nowhere.
struct PresetPlace {
    enum Kind : uint8_t { Nowhere = 0, User = 1, Factory = 2 };

    Kind kind = Nowhere;
    std::optional<std::string> folder;  // User: none is the root; Factory: always set

    static PresetPlace nowhere() { return {}; }
    static PresetPlace user(std::optional<std::string> folder) { return {User, std::move(folder)}; }
    static PresetPlace factory(std::string folder) { return {Factory, std::move(folder)}; }

    friend bool operator==(const PresetPlace&, const PresetPlace&) = default;
};
