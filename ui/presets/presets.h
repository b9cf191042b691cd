// The preset store's interface, the rules for preset and folder names, the preset
// text format, and the editor's record of where the current preset came from. The
// plug-in builds one store per instance and gives it to the EditorState (set_presets),
// which wraps it in a shared cell; the preset actions and every preset browser reach it
// through SharedPresetStore handles on that cell.
//
//   auto preset = Preset::parse(text);                       // any bytes; an error says which line
//   if (preset) if (auto ok = Preset::check_compatible(id, preset->product, preset->version)) ...
//   auto values = preset->values_for(table);                 // one per parameter, defaults for the rest
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cell.h"
#include "base/result.h"
#include "model/param.h"
#include "platform/files/files.h"

class Model;

// One user preset: a name inside the root (no folder) or inside one sub-folder.
struct PresetRef {
    std::string name;
    std::optional<std::string> folder;

    PresetRef() = default;
    PresetRef(std::optional<std::string> folder_name, std::string preset_name)
        : name(std::move(preset_name)), folder(std::move(folder_name)) {}

    // "folder/name", or the name alone in the root.
    std::string display() const { return folder ? *folder + "/" + name : name; }
    // The folder (check_folder_name) and then the name (check_preset_name) cleaned;
    // the first error otherwise. Every store operation works on this form.
    Result<PresetRef> validated() const;

    friend bool operator==(const PresetRef&, const PresetRef&) = default;
};

// An optional folder name as the store's calls take it (none: the root).
inline std::optional<std::string_view> folder_view(const std::optional<std::string>& folder) {
    return folder ? std::optional<std::string_view>(*folder) : std::nullopt;
}

// The presets of one folder (none: the root), names sorted.
struct FolderListing {
    std::vector<std::string> names;
    std::optional<std::string> folder;

    friend bool operator==(const FolderListing&, const FolderListing&) = default;
};

// What delete_folder did: the presets it removed, and the entries it found besides them
// and the store's own temporary files, which keep the folder (none: the folder is gone).
struct FolderRemoval {
    uint64_t presets = 0;
    uint64_t others = 0;
};

// --- names ---

// Trimmed (Unicode white space) and checked: not empty, none of the characters Windows
// keeps out of file names (< > : " / \ | ? * and code points 1 to 31) nor 0 or 127..159,
// no invalid UTF-8, no leading '.', no device name, and a file name "<name>.preset" of at
// most 255 bytes (what ext4 takes; a longer name never reaches the file system). The
// error is the text for the user, and names the character: "a name cannot contain “?”".
Result<std::string> check_preset_name(std::string_view name);
// The same rules for a folder (its name at most 255 bytes), which also must not be
// called "Uncategorised" in any ASCII case (the root's name in the browser).
Result<std::string> check_folder_name(std::string_view name);
// The order of every list of names: full lower-case forms byte by byte, then the
// texts unchanged.
std::strong_ordering compare_names(std::string_view a, std::string_view b);
// Sorts stably in compare_names order, each lower-case form made once.
void sort_names(std::vector<std::string>& names);
// Whether a dropped file is for the presets: ends in ".preset" or ".presetbank" in any
// case, with something before the dot.
bool is_preset_file_name(std::string_view file_name);
// "New Folder <n>".
std::string numbered_folder_name(uint64_t n);

// New presets of one import, written without reading the store again for each: the
// names a folder holds are read once, and each save only writes and places its file.
// Lives for one import (across editor ticks); what it saved stays saved.
class PresetImportWriter {
public:
    virtual ~PresetImportWriter() = default;
    // [main-thread] all below.
    // The lower-case names that a new preset of the folder (none: the root) cannot take:
    // its presets, and anything else that a file of the name would collide with.
    virtual std::vector<std::string> taken(const std::optional<std::string>& folder) = 0;
    // As PresetStore::save_new, of a validated reference into a folder that exists. A
    // writer may hold presets back to put many on the disk at once: then true says the
    // name was free and the bytes are taken, and finish() says whether they landed.
    virtual Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes) = 0;
    // What became of a preset held back: placed under another name (`placed_as`: its own
    // was taken meanwhile), or not placed at all (`error`, for the user).
    struct Settled {
        PresetRef preset;
        std::optional<std::string> placed_as;
        std::optional<std::string> error;
    };
    // One piece of the work of putting held presets on the disk, when some is due (with
    // `all`, whatever is held is due); false when none was. The import does these
    // between its presets, so no slice holds a long placing.
    virtual bool place_next(bool all) {
        (void)all;
        return false;
    }
    // Puts every preset held back on the disk; answers each one that did not land under
    // its own name. The import calls it before it reports anything.
    virtual std::vector<Settled> finish() { return {}; }
};

// Every failure is one line of text for the user.
class PresetStore {
public:
    virtual ~PresetStore() = default;

    // [main-thread] all below.
    // The root first, then one listing per sub-folder.
    virtual std::vector<FolderListing> list() = 0;
    // The listed sub-folders alone, in list order. The default asks list().
    virtual std::vector<std::string> folder_names();
    // The preset file's text; none when it is missing or unreadable.
    virtual std::optional<std::string> load(const PresetRef& preset) = 0;
    // The text; none when no such preset is there; an error text when one is there but
    // cannot be read ("the file is larger than 32 MiB"). The default asks load().
    virtual Result<std::optional<std::string>> read(const PresetRef& preset);
    virtual Status save(const PresetRef& preset, std::span<const uint8_t> bytes) = 0;
    // save, but never over anything: false, with nothing written, when a file of that
    // name is there already (the file system's own answer, which on Windows folds
    // case), so two imports at once never overwrite each other. The default asks
    // exists() first, which a store on disk must not rely on.
    virtual Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes);
    virtual Status remove(const PresetRef& preset) = 0;  // the store's "delete"
    virtual Status create_folder(std::string_view folder) = 0;
    virtual Status rename_folder(std::string_view from, std::string_view to) = 0;
    // Removes the named presets of the folder (those its question counted) and the store's
    // own temporary files; the folder itself goes only when nothing else is left in it.
    virtual Result<FolderRemoval> delete_folder(std::string_view folder, std::span<const std::string> presets) = 0;
    // A line for the browser's footer.
    virtual std::optional<std::string> note() { return std::nullopt; }
    // Whether anything is at the preset's name, readable or not: a save would replace it.
    virtual bool exists(const PresetRef& preset) = 0;
    virtual Status rename(const PresetRef& preset, std::string_view new_name) = 0;
    // Into the folder, or the root when none.
    virtual Status move_to(const PresetRef& preset, std::optional<std::string_view> folder) = 0;
    // The name of the folder made.
    virtual Result<std::string> new_folder() = 0;
    // The writer of one import. The default saves through save_new, name by name.
    virtual std::unique_ptr<PresetImportWriter> import_writer();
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
    std::vector<std::string> folder_names() override;
    std::optional<std::string> load(const PresetRef& preset) override;
    Result<std::optional<std::string>> read(const PresetRef& preset) override;
    Status save(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes) override;
    Status remove(const PresetRef& preset) override;
    Status create_folder(std::string_view folder) override;
    Status rename_folder(std::string_view from, std::string_view to) override;
    Result<FolderRemoval> delete_folder(std::string_view folder, std::span<const std::string> presets) override;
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

// --- reading preset files ---

// The most the editor reads of any preset or library file: a drop, the import dialog's
// file, a preset of the store. A full preset is under 2 KiB, so this holds a library of
// well over ten thousand of them (and PresetLibrary::kMaxEntries bounds that first).
inline constexpr size_t kMaxPresetFileBytes = size_t(32) << 20;

// "the file is larger than 32 MiB".
std::string too_large_message();
// "the file is not UTF-8 text".
std::string not_utf8_message();

// A preset or library file read a piece at a time, checked as its bytes arrive: beyond
// kMaxPresetFileBytes (from its size, unread, or as it grows) it is too_large_message(),
// bytes that are not UTF-8 not_utf8_message(). Of a line longer than lines::kMaxLineBytes
// only its first kMaxLineBytes + 1 bytes are kept, which every reader refuses at that
// line: the rest costs a byte search, and nothing after the read costs more for it.
class PresetFileReader {
public:
    // The file opened, unread; the system's error, or too_large_message().
    static Result<PresetFileReader> open(const std::filesystem::path& path);

    // The size it had when opened.
    uint64_t size() const { return file_.size(); }
    // Reads and checks about `bytes` more; true once the whole file is in. The first
    // error is the last answer.
    Result<bool> read_some(size_t bytes);
    // What is kept of the file so far; all of it once read_some answered true.
    std::string& text() { return text_; }
    // Bytes read from the file so far (more than the text holds once a line was cut).
    uint64_t read_bytes() const { return read_; }
    // Whether a line was cut: a single preset is then refused at it whatever follows.
    bool cut() const { return cut_; }

private:
    explicit PresetFileReader(files::FileReader file) : file_(std::move(file)) {}
    void keep(std::string_view bytes);

    files::FileReader file_;
    std::string text_, piece_;
    std::string partial_;  // a character cut between two pieces, at most 3 bytes
    size_t line_ = 0;      // bytes of the current line so far, kept or not
    uint64_t read_ = 0;
    bool cut_ = false;
};

// The whole file as a PresetFileReader reads it.
Result<std::string> read_preset_file(const std::filesystem::path& path);
// A file's bytes as the store reads them whole (none: more than kMaxPresetFileBytes),
// refused as PresetFileReader refuses them; the bytes unchanged.
Result<std::string> check_preset_file(std::optional<std::string> bytes);

// --- the preset text format ---

// The running product, which presets must match: its display name and version.
struct ProductIdentity {
    std::string_view name;
    std::string_view version;
};

// One preset as its text gives it. Values are plain values by stable id, in file
// order; an id may appear more than once (the first one counts).
struct Preset {
    static constexpr uint32_t kFormat = 1;
    static constexpr std::string_view kHeader = "# corvane preset";
    // The most one preset may hold: a text (name, comment, ...) of 16 KiB, which leaves
    // room for long hand-written comments while the name and comment that the plug-in's
    // state keeps stay far below its 1 MiB; and 4096 values (the table has 38). Bounds
    // on what is read, not on the text as a whole, so whatever the reader takes the
    // writer writes back in a form the reader takes again.
    static constexpr size_t kMaxTextBytes = size_t(16) << 10;
    static constexpr size_t kMaxValues = 4096;

    std::string name;
    std::vector<std::pair<uint32_t, float>> values;
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;

    // The file text; a value annotated with its parameter's name (and label) when the
    // table knows its id. Values read back bit for bit; metadata in its one-line form.
    std::string to_text(ParamTable table) const;
    // Any bytes; a byte-order mark at the start is skipped. The first bad line ends it:
    // "line 3: ..." (quoting an excerpt of the line; a text beyond kMaxTextBytes, a value
    // beyond kMaxValues), or "no `name = ...` line".
    static Result<Preset> parse(std::string_view text);
    // Another product, an unreadable version or another major.minor is an error text.
    // A missing version counts as 0.1.0.
    static Status check_compatible(const ProductIdentity& identity, const std::optional<std::string>& product,
                                   const std::optional<std::string>& version);
    // check_compatible for what an import carries: a preset of an older major.minor, or
    // without a version, is taken too (this build reads it as the browser does, its values
    // by stable id) and answers true: the import writes it again as this build writes it.
    static Result<bool> check_importable(const ProductIdentity& identity, const std::optional<std::string>& product,
                                         const std::optional<std::string>& version);
    // One value per parameter in table order: the first finite value stored for its id,
    // clamped and rounded when stepped; the default otherwise.
    std::vector<float> values_for(ParamTable table) const;
    // Every parameter's (id, current value) in table order, nothing else set.
    static Preset from_values(std::string name, const Model& model, ParamTable table);

    friend bool operator==(const Preset&, const Preset&) = default;
};

// A preset of the factory list or the store as a list shows it, under the list's name
// (not the file's name line); "“name” has gone" when there is no such preset,
// "“name”: ..." when its text does not parse.
Result<Preset> load_listed_preset(PresetStore& store, std::span<const FactoryPreset> factory,
                                  const PresetPlace& place, const std::string& name);

// The one-line form of a metadata value: pieces between line breaks trimmed, empty
// ones dropped, joined by one blank.
std::string normalize_whitespace(std::string_view text);
// (major, minor) of "major.minor.patch" (pieces cut at '.', '-', '+'; the first three
// must be decimal numbers); none otherwise.
std::optional<std::pair<uint64_t, uint64_t>> parse_version(std::string_view text);
