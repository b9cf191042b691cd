// Preset libraries: many user presets and empty folders in one ".presetbank" text.
//
//   auto written = write_library(store, ProductIdentity{"Morvex", "0.3.1"});  // .text, .count, .left_out
//   auto library = PresetLibrary::parse(written.text);  // any bytes; an error text otherwise
//   ImportReport report = import_library(store, *library, identity);
//   status = report.message();                          // "Imported 3 presets (1 renamed)"
//
// The editor imports in slices instead, one per tick, so a library of thousands never
// holds its thread for more than a frame:
//   LibraryImport job(std::move(*library), identity);
//   while (!job.step(store, Clock::now() + slice)) { ...paint, take input... }
//
// An import never fails as a whole: each folder and preset is saved or skipped with a
// message; names that clash (ignoring case) with what the folder holds get " 2", " 3"...
// [main-thread] everything.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ui/presets/lines.h"
#include "ui/presets/presets.h"

struct PresetLibrary {
    static constexpr uint32_t kVersion = 1;
    static constexpr std::string_view kHeader = "# corvane preset library";
    // The most sections and folder markers one library may hold together: a large
    // real library has a few thousand presets, and each takes a file of its own on
    // import, on the editor's thread.
    static constexpr size_t kMaxEntries = 10000;

    std::vector<std::string> folders;                       // empty-folder markers, in file order
    std::vector<std::pair<PresetRef, std::string>> presets;  // sections: reference as written, preset text
    std::optional<std::string> product;
    std::optional<std::string> version;

    // A failed parse is one error text ("line 4: ...", quoting an excerpt of the line);
    // nothing is kept of it. A byte-order mark at the start is skipped; a text beyond
    // kMaxPresetFileBytes, or of more than kMaxEntries sections and markers, is refused.
    static Result<PresetLibrary> parse(std::string_view text);

    friend bool operator==(const PresetLibrary&, const PresetLibrary&) = default;
};

// PresetLibrary::parse a slice at a time: the same library or the same error, for a text
// too large to read in one frame. The text must outlive the reader.
class LibraryReader {
public:
    using Clock = std::chrono::steady_clock;

    explicit LibraryReader(std::string_view text);
    // Reads lines until the deadline has passed (some at least); true when the text is
    // read to its end or to its first error.
    bool step(Clock::time_point deadline);
    // After the last step: the library, or the error.
    Result<PresetLibrary> result() &&;

private:
    void close_section();
    bool line(size_t number, lines::Line line);  // false at an error

    std::string_view rest_;
    size_t number_ = 0, entries_ = 0;
    PresetLibrary library_;
    bool library_line_ = false, done_ = false;
    std::optional<PresetRef> open_;
    std::vector<std::string_view> lines_;
    std::optional<Error> error_;
};

struct ImportReport {
    std::vector<std::string> skipped;  // one message per folder or preset not imported
    uint64_t imported = 0;
    uint64_t renamed = 0;

    // "Imported 3 presets (1 renamed, 2 skipped: “Pad”: no `name = ...` line)".
    std::string message() const;
};

// The first line that is not blank is the library header (after a byte-order mark).
bool is_library_text(std::string_view text);

struct WrittenLibrary {
    std::string text;
    uint64_t count = 0;     // presets written
    uint64_t left_out = 0;  // listed presets that could not be read (gone, too large, unreadable, no preset)
};

// Every listed preset that loads and reads as a preset (what the browser opens), and a
// marker for each empty folder; with the product's identity when given.
WrittenLibrary write_library(PresetStore& store, const std::optional<ProductIdentity>& identity);

// A library's import into a store, done a slice at a time. The store's names are read
// once per folder (the first time a preset goes there), and each preset costs one new
// file through the store's import writer.
class LibraryImport {
public:
    using Clock = std::chrono::steady_clock;

    // A preset of an older version (Preset::check_importable) is written again with the
    // identity, its values annotated from the table.
    LibraryImport(PresetLibrary library, const std::optional<ProductIdentity>& identity, ParamTable table = {});
    LibraryImport(LibraryImport&&) noexcept;
    LibraryImport& operator=(LibraryImport&&) noexcept;
    ~LibraryImport();

    // Imports folders and presets, and places what the writer holds, until the deadline:
    // one piece at least, and no more once the next one, costing what the last one did,
    // would end past it. A piece is a folder, a preset, or one piece of the writer's
    // placing (a batch's flush, one rename, a sync). The same store at every step. True
    // when the whole library is done and every preset is on the disk.
    bool step(PresetStore& store, Clock::time_point deadline);
    bool done() const;
    // Folders and presets of the library, and how many of them are done.
    size_t total() const;
    size_t finished() const;
    const ImportReport& report() const { return report_; }

private:
    struct Folder;
    Result<size_t> target_folder(PresetStore& store, const std::optional<std::string>& folder);
    void import_preset(PresetStore& store, const PresetRef& ref, const std::string& text);

    PresetLibrary library_;
    std::optional<std::pair<std::string, std::string>> identity_;  // name, version
    ParamTable table_;                                             // borrowed; outlives the import
    std::unique_ptr<PresetImportWriter> writer_;                   // from the first step's store
    std::vector<Folder> folders_;
    size_t next_ = 0;  // markers first, then sections
    ImportReport report_;
};

// The whole import at once: saves the library's presets into the store, checking each
// against the identity when given (Preset::check_importable).
ImportReport import_library(PresetStore& store, const PresetLibrary& library,
                            const std::optional<ProductIdentity>& identity, ParamTable table = {});
