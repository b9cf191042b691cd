// Preset libraries: many user presets and empty folders in one ".presetbank" text.
//
//   auto [text, count] = write_library(store, ProductIdentity{"Morvex", "0.3.1"});
//   auto library = PresetLibrary::parse(text);          // any bytes; an error text otherwise
//   ImportReport report = import_library(store, *library, identity);
//   status = report.message();                          // "Imported 3 presets (1 renamed)"
//
// An import never fails as a whole: each folder and preset is saved or skipped with a
// message; names that clash (ignoring case) with what the folder holds get " 2", " 3"...
// [main-thread] everything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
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

struct ImportReport {
    std::vector<std::string> skipped;  // one message per folder or preset not imported
    uint64_t imported = 0;
    uint64_t renamed = 0;

    // "Imported 3 presets (1 renamed, 2 skipped: “Pad”: no `name = ...` line)".
    std::string message() const;
};

// The first line that is not blank is the library header (after a byte-order mark).
bool is_library_text(std::string_view text);

// Every listed preset that loads, and a marker for each empty folder; with the
// product's identity when given. The count is of the presets written.
std::pair<std::string, uint64_t> write_library(PresetStore& store, const std::optional<ProductIdentity>& identity);

// Saves the library's presets into the store, checking each against the identity
// when given.
ImportReport import_library(PresetStore& store, const PresetLibrary& library,
                            const std::optional<ProductIdentity>& identity);
