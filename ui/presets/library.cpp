#include "ui/presets/library.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/fault.h"
#include "model/model.h"
#include "ui/presets/lines.h"
#include "ui/presets/unicode.h"

namespace {

using lines::excerpt;

// The text without white space at its end; its start stays as it is.
std::string_view trim_end(std::string_view text) {
    const std::string_view both = unicode::trim(text);
    if (both.empty()) return {};
    return text.substr(0, size_t(both.data() - text.data()) + both.size());
}

// One folder the import writes to: its name (none: the root), the lower-case forms of
// the names it holds, and for each name that clashed the last n whose "{name} {n}" is
// known to be taken, so a library of one name a thousand times is not searched from 2
// each time.
struct ImportFolder {
    std::optional<std::string> folder;
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, uint64_t> taken_up_to;
};

// The entry for a folder of the library, made on the store when it is new.
Result<size_t> ensure_import_folder(PresetStore& store, std::vector<ImportFolder>& folders,
                                    const std::optional<std::string>& folder) {
    if (!folder) {
        for (size_t i = 0; i < folders.size(); ++i)
            if (!folders[i].folder) return i;
        fault("the import's folders lack the root");
    }
    auto name = check_folder_name(*folder);
    if (!name) return Error{name.error()};
    const std::string lower = unicode::to_lower(*name);
    for (size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].folder && unicode::to_lower(*folders[i].folder) == lower) return i;
    }
    if (auto s = store.create_folder(*name); !s) {
        // Another import (another instance) may have made it since the listing: use it.
        for (FolderListing& listing : store.list()) {
            if (!listing.folder || unicode::to_lower(*listing.folder) != lower) continue;
            ImportFolder& made = folders.emplace_back(ImportFolder{std::move(listing.folder), {}, {}});
            for (const std::string& n : listing.names) made.names.insert(unicode::to_lower(n));
            return folders.size() - 1;
        }
        return Error{s.error()};
    }
    folders.push_back(ImportFolder{std::move(*name), {}, {}});
    return folders.size() - 1;
}

}  // namespace

bool is_library_text(std::string_view text) {
    bool found = false;
    lines::for_each(lines::skip_bom(text), [&](size_t, std::string_view line) {
        const std::string_view t = unicode::trim(line);
        if (t.empty()) return true;
        found = t == PresetLibrary::kHeader;
        return false;
    });
    return found;
}

Result<PresetLibrary> PresetLibrary::parse(std::string_view text) {
    if (text.size() > kMaxPresetFileBytes) {
        return Error{fmt::format("the library is larger than {} MiB", kMaxPresetFileBytes >> 20)};
    }
    if (!is_library_text(text)) {
        return Error{fmt::format("not a preset library (its first line isn't \"{}\")", kHeader)};
    }
    text = lines::skip_bom(text);
    PresetLibrary library;
    bool library_line = false;
    std::optional<PresetRef> open;
    std::vector<std::string_view> lines;
    const auto close_section = [&] {
        if (!open) return;
        std::string body;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) body += '\n';
            body += lines[i];
        }
        const size_t first = body.find_first_not_of('\n');
        body = first == std::string::npos ? std::string() : body.substr(first, body.find_last_not_of('\n') - first + 1);
        body += '\n';
        library.presets.emplace_back(std::move(*open), std::move(body));
        open.reset();
        lines.clear();
    };
    std::optional<Error> error;
    size_t entries = 0;
    lines::for_each(text, [&](size_t number, std::string_view line) {
        const std::string_view bare = trim_end(line);
        if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
            // Counted as met, before any of it is kept: a library of a million empty
            // sections stops here too.
            if (++entries > kMaxEntries) {
                error = Error{fmt::format("the library holds more than {} presets and folders", kMaxEntries)};
                return false;
            }
            const std::string_view inner = bare.substr(1, bare.size() - 2);
            const size_t slash = inner.find('/');
            std::optional<std::string> folder;
            std::string_view name = inner;
            if (slash != std::string_view::npos) {
                folder = std::string(inner.substr(0, slash));
                name = inner.substr(slash + 1);
            }
            close_section();
            if (!name.empty()) {
                open = PresetRef(std::move(folder), std::string(name));
            } else if (folder) {
                library.folders.push_back(std::move(*folder));
            }
            return true;
        }
        if (open) {
            lines.push_back(line);
            return true;
        }
        const std::string_view part = unicode::trim(line.substr(0, line.find('#')));
        if (part.empty()) return true;
        const auto expected = [&] {
            return Error{fmt::format("line {}: expected `library = {}` or a `[folder/name]` section, found \"{}\"",
                                     number, kVersion, excerpt(part))};
        };
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            error = expected();
            return false;
        }
        const std::string_view key = unicode::trim(part.substr(0, eq));
        const std::string_view value = unicode::trim(part.substr(eq + 1));
        if (key == "product") {
            library.product = std::string(value);
        } else if (key == "version") {
            library.version = std::string(value);
        } else if (key == "library") {
            if (lines::parse_u32(value) != kVersion) {
                error = Error{fmt::format(
                    "line {}: preset library version \"{}\" is not supported (this build reads version {})", number,
                    excerpt(value), kVersion)};
                return false;
            }
            library_line = true;
        } else {
            error = expected();
            return false;
        }
        return true;
    });
    if (error) return *error;
    close_section();
    if (!library_line) return Error{"no `library = ...` line"};
    return library;
}

std::pair<std::string, uint64_t> write_library(PresetStore& store, const std::optional<ProductIdentity>& identity) {
    std::string text = fmt::format("{}\nlibrary = {}\n", PresetLibrary::kHeader, PresetLibrary::kVersion);
    if (identity) text += fmt::format("product = {}\nversion = {}\n", identity->name, identity->version);
    uint64_t count = 0;
    for (const FolderListing& listing : store.list()) {
        if (listing.names.empty()) {
            if (listing.folder) text += fmt::format("\n[{}/]\n", *listing.folder);
            continue;
        }
        for (const std::string& name : listing.names) {
            const PresetRef ref(listing.folder, name);
            const auto preset = store.load(ref);
            if (!preset) continue;
            text += fmt::format("\n[{}]\n{}\n", ref.display(), trim_end(lines::skip_bom(*preset)));
            ++count;
        }
    }
    return {std::move(text), count};
}

ImportReport import_library(PresetStore& store, const PresetLibrary& library,
                            const std::optional<ProductIdentity>& identity) {
    std::vector<ImportFolder> folders;
    bool has_root = false;
    for (const FolderListing& listing : store.list()) {
        ImportFolder& f = folders.emplace_back(ImportFolder{listing.folder, {}, {}});
        for (const std::string& name : listing.names) f.names.insert(unicode::to_lower(name));
        has_root = has_root || !listing.folder;
    }
    if (!has_root) folders.insert(folders.begin(), ImportFolder{});

    ImportReport report;
    for (const std::string& marker : library.folders) {
        if (auto f = ensure_import_folder(store, folders, marker); !f) {
            report.skipped.push_back(fmt::format("folder \u201c{}\u201d: {}", excerpt(marker), f.error()));
        }
    }
    for (const auto& section : library.presets) {
        const PresetRef& ref = section.first;
        const std::string& text = section.second;
        const auto skip = [&](const std::string& why) {
            report.skipped.push_back(fmt::format("\u201c{}\u201d: {}", excerpt(ref.display()), why));
        };
        const auto name = check_preset_name(ref.name);
        if (!name) {
            skip(name.error());
            continue;
        }
        const auto preset = Preset::parse(text);
        if (!preset) {
            skip(preset.error());
            continue;
        }
        if (identity) {
            if (auto ok = Preset::check_compatible(*identity, preset->product, preset->version); !ok) {
                skip(ok.error());
                continue;
            }
        }
        const auto target = ensure_import_folder(store, folders, ref.folder);
        if (!target) {
            skip(target.error());
            continue;
        }
        ImportFolder& folder = folders[*target];
        // The listing names what is known to be taken; the file system has the last
        // word: a name it says is taken (another import's file since, or a spelling it
        // folds onto one listed under another case) joins the taken ones, and the next
        // number is tried. The import never writes over a file.
        const std::string lower_name = unicode::to_lower(*name);
        std::string final_name = *name;
        uint64_t number = 0;  // of the final name; 0: the name itself
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        for (;;) {
            if (folder.names.contains(unicode::to_lower(final_name))) {
                uint64_t& taken = folder.taken_up_to.try_emplace(lower_name, 1).first->second;
                number = std::max(number, taken) + 1;
                while (folder.names.contains(unicode::to_lower(final_name = fmt::format("{} {}", *name, number))))
                    ++number;
                taken = number - 1;
            }
            const Result<bool> saved = store.save_new(PresetRef(folder.folder, final_name), bytes);
            if (!saved) {
                skip(saved.error());
                break;
            }
            folder.names.insert(unicode::to_lower(final_name));
            if (!*saved) continue;
            ++report.imported;
            if (number != 0) {
                ++report.renamed;
                folder.taken_up_to[lower_name] = number;
            }
            break;
        }
    }
    return report;
}

std::string ImportReport::message() const {
    std::string out = fmt::format("Imported {} preset{}", imported, imported == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (renamed > 0) parts.push_back(fmt::format("{} renamed", renamed));
    if (!skipped.empty()) parts.push_back(fmt::format("{} skipped: {}", skipped.size(), skipped.front()));
    if (!parts.empty()) out += fmt::format(" ({})", fmt::join(parts, ", "));
    return out;
}

Preset Preset::from_values(std::string name, const Model& model, ParamTable table) {
    Preset preset;
    preset.name = std::move(name);
    preset.values.reserve(table.size());
    for (uint32_t i = 0; i < table.size(); ++i) preset.values.emplace_back(table[i].id, model.value(i));
    return preset;
}
