#include "ui/presets/file_store.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "platform/files/files.h"
#include "base/utf8.h"
#include "ui/presets/lines.h"
#include "ui/presets/unicode.h"

namespace {

using Path = std::filesystem::path;

constexpr std::string_view kExtension = "preset";
// Of a save's temporary file, ".<16 hex digits>.preset.tmp": never listed, and short
// enough beside any preset name that fits a file name.
constexpr std::string_view kTempSuffix = ".preset.tmp";

Error os_failure(const Path& path, const std::string& error) {
    return Error{fmt::format("{}: {}", lines::excerpt(files::display(path), lines::kPathExcerptChars), error)};
}

using lines::ascii_iequal;
using lines::excerpt;

bool same_folder(const PresetRef& a, const PresetRef& b) { return a.folder == b.folder; }

bool is_real_folder(const Path& path) {
    const auto kind = files::kind_of(path);
    return kind && *kind == files::Kind::Directory;
}

// The preset name of a file entry: "<stem>.preset" exactly, whose stem is a preset name
// as it stands. A stem that the name rules would change (" Bass", trimmed to "Bass") is
// left out: every operation cleans the name it is given, so it would act on another file.
// A leading dot is refused too, which keeps temporary files out.
std::optional<std::string> preset_name_of(const Path& file_name) {
    auto name = files::to_utf8(file_name);
    if (!name) return std::nullopt;
    const size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    if (std::string_view(*name).substr(dot + 1) != kExtension) return std::nullopt;
    name->resize(dot);
    const auto clean = check_preset_name(*name);
    if (!clean || *clean != *name) return std::nullopt;
    return name;
}

// The presets among a folder's entries, sorted.
std::vector<std::string> presets_among(const Path& folder, const std::vector<files::Entry>& entries) {
    std::vector<std::string> names;
    for (const files::Entry& e : entries) {
        const bool file = e.kind == files::Kind::File || (e.kind == files::Kind::Link && files::is_file(folder / e.name));
        if (!file) continue;
        if (auto name = preset_name_of(e.name)) names.push_back(std::move(*name));
    }
    sort_names(names);
    return names;
}

// The presets of one folder, sorted; nothing for a folder that cannot be read.
std::vector<std::string> presets_in(const Path& folder) {
    auto entries = files::list_entries(folder);
    if (!entries) return {};
    return presets_among(folder, *entries);
}

// A listed folder: a real folder (no link or junction) whose name the store accepts as it
// stands on disk (not " Drums", which every operation would clean to "Drums").
std::optional<std::string> folder_entry_name(const files::Entry& entry) {
    if (entry.kind != files::Kind::Directory) return std::nullopt;
    auto name = files::to_utf8(entry.name);
    if (!name) return std::nullopt;
    const auto clean = check_folder_name(*name);
    if (!clean || *clean != *name) return std::nullopt;
    return name;
}

}  // namespace

std::unique_ptr<FilePresetStore> FilePresetStore::make(std::string_view vendor, std::string_view product) {
    auto base = files::env_path("APPDATA");
    if (!base) return nullptr;
    return std::make_unique<FilePresetStore>(*base / files::from_utf8(vendor) / files::from_utf8(product) / "Presets");
}

// --- the store's own steps ---

Result<Path> FilePresetStore::ensure_root() const {
    if (auto s = files::create_directories(root_); !s) return os_failure(root_, s.error());
    auto canonical = files::canonical(root_);
    if (!canonical) return os_failure(root_, canonical.error());
    return canonical;
}

Status FilePresetStore::inside_root(const Path& folder) const {
    auto root = ensure_root();
    if (!root) return Error{root.error()};
    auto canonical = files::canonical(folder);
    if (!canonical) return os_failure(folder, canonical.error());
    auto f = canonical->begin();
    for (auto r = root->begin(); r != root->end(); ++r, ++f) {
        if (f == canonical->end() || *f != *r) {
            return Error{fmt::format("{} is outside the preset folder {}",
                                     lines::excerpt(files::display(folder), lines::kPathExcerptChars),
                                     files::display(*root))};
        }
    }
    return {};
}

Result<Path> FilePresetStore::folder_path(std::string_view folder) const {
    const Path path = root_ / files::from_utf8(folder);
    const auto kind = files::kind_of(path);
    if (!kind) return Error{fmt::format("no folder \"{}\"", excerpt(folder))};
    if (*kind != files::Kind::Directory) return Error{fmt::format("\"{}\" is not a folder", excerpt(folder))};
    if (auto s = inside_root(path); !s) return Error{s.error()};
    // "" and "." name the root itself, which is no sub-folder: deleting it would take
    // every preset with it.
    const auto canonical = files::canonical(path);
    const auto root = files::canonical(root_);
    if (!canonical || !root || *canonical == *root) return Error{fmt::format("no folder \"{}\"", excerpt(folder))};
    return path;
}

Path FilePresetStore::folder_of(const PresetRef& preset) const {
    return preset.folder ? root_ / files::from_utf8(*preset.folder) : root_;
}

Path FilePresetStore::preset_path(const PresetRef& preset) const {
    return folder_of(preset) / files::from_utf8(fmt::format("{}.{}", preset.name, kExtension));
}

Status FilePresetStore::relocate(const PresetRef& from, const PresetRef& to) {
    if (same_folder(from, to) && from.name == to.name) return {};
    const Path source = preset_path(from);
    const Path target = preset_path(to);
    if (!files::is_file(source)) return Error{fmt::format("no preset \"{}\"", excerpt(from.display()))};
    const bool same_place = same_folder(from, to) && ascii_iequal(from.name, to.name);
    // A change of case goes ahead where the file system sees one file; where it keeps
    // both spellings apart, the other one is a preset of its own and stays.
    const bool case_change = same_place && files::same_file(source, target);
    const auto clash = [&] { return Error{fmt::format("a preset called \"{}\" already exists", excerpt(to.display()))}; };
    if (files::exists(target) && !case_change) return clash();
    if (to.folder) {
        if (auto f = folder_path(*to.folder); !f) return Error{f.error()};
    }
    if (auto s = inside_root(folder_of(from)); !s) return s;
    if (auto s = inside_root(folder_of(to)); !s) return s;
    if (case_change) {
        if (auto s = files::rename(source, target); !s) return os_failure(source, s.error());
        return {};
    }
    // Another program may have saved at the target since the check: never over it.
    const auto moved = files::rename_no_replace(source, target);
    if (!moved) return os_failure(source, moved.error());
    if (*moved == files::Name::Taken) return clash();
    return {};
}

// --- the interface ---

std::vector<FolderListing> FilePresetStore::list() {
    std::vector<FolderListing> out;
    std::vector<std::string> folders;
    // One read of the root for its presets and its folders.
    if (auto entries = files::list_entries(root_)) {
        out.push_back(FolderListing{presets_among(root_, *entries), std::nullopt});
        for (const files::Entry& e : *entries) {
            if (auto name = folder_entry_name(e)) folders.push_back(std::move(*name));
        }
    } else {
        out.push_back(FolderListing{{}, std::nullopt});
    }
    sort_names(folders);
    for (std::string& folder : folders) {
        auto names = presets_in(root_ / files::from_utf8(folder));
        out.push_back(FolderListing{std::move(names), std::move(folder)});
    }
    return out;
}

std::optional<std::string> FilePresetStore::load(const PresetRef& preset) {
    const auto ref = preset.validated();
    if (!ref) return std::nullopt;
    auto text = read_preset_file(preset_path(*ref));
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    return std::move(*text);
}

Status FilePresetStore::save(const PresetRef& preset, std::span<const uint8_t> bytes) {
    const auto saved = write(preset, bytes, Replace::Always);
    if (!saved) return Error{saved.error()};
    return {};
}

Result<bool> FilePresetStore::save_new(const PresetRef& preset, std::span<const uint8_t> bytes) {
    return write(preset, bytes, Replace::Never);
}

Result<bool> FilePresetStore::write(const PresetRef& preset, std::span<const uint8_t> bytes, Replace replace) {
    const auto ref = preset.validated();
    if (!ref) return Error{ref.error()};
    if (auto root = ensure_root(); !root) return Error{root.error()};
    const Path folder = folder_of(*ref);
    if (ref->folder && !files::kind_of(folder)) {
        // Another program may make the folder meanwhile: then it is used.
        if (auto s = create_folder(*ref->folder); !s && !is_real_folder(folder)) return Error{s.error()};
    }
    if (auto s = inside_root(folder); !s) return Error{s.error()};
    // A fresh name of its own, made exclusively: no other save can truncate or take it,
    // and no link planted beside the preset is written through.
    const files::FreshFile temp = files::write_fresh_file(folder, kTempSuffix, bytes);
    if (!temp.written) return os_failure(temp.path, temp.written.error());
    const Path target = preset_path(*ref);
    Result<bool> placed = true;
    if (replace == Replace::Always) {
        if (auto s = files::rename(temp.path, target); !s) placed = os_failure(target, s.error());
    } else if (const auto moved = files::rename_no_replace(temp.path, target); !moved) {
        placed = os_failure(target, moved.error());
    } else {
        placed = *moved == files::Name::Free;
    }
    if (!placed || !*placed) (void)files::remove_file(temp.path);
    return placed;
}

Status FilePresetStore::remove(const PresetRef& preset) {
    const auto ref = preset.validated();
    if (!ref) return Error{ref.error()};
    const Path path = preset_path(*ref);
    if (!files::is_file(path)) return Error{fmt::format("no preset \"{}\"", excerpt(ref->display()))};
    if (auto s = inside_root(folder_of(*ref)); !s) return s;
    if (auto s = files::remove_file(path); !s) return os_failure(path, s.error());
    return {};
}

Status FilePresetStore::create_folder(std::string_view folder) {
    const auto name = check_folder_name(folder);
    if (!name) return Error{name.error()};
    if (auto root = ensure_root(); !root) return Error{root.error()};
    const Path path = root_ / files::from_utf8(*name);
    if (files::kind_of(path)) return Error{fmt::format("a folder called \"{}\" already exists", excerpt(*name))};
    if (auto s = files::create_directory(path); !s) return os_failure(path, s.error());
    return {};
}

Status FilePresetStore::rename_folder(std::string_view from, std::string_view to) {
    const auto name = check_folder_name(to);
    if (!name) return Error{name.error()};
    const auto old_path = folder_path(from);
    if (!old_path) return Error{old_path.error()};
    if (from == *name) return {};
    const Path new_path = root_ / files::from_utf8(*name);
    const auto clash = [&] { return Error{fmt::format("a folder called \"{}\" already exists", excerpt(*name))}; };
    if (ascii_iequal(from, *name)) {
        if (auto s = files::rename(*old_path, new_path); !s) return os_failure(*old_path, s.error());
        return {};
    }
    if (files::kind_of(new_path)) return clash();
    // Never over a folder made meanwhile (a rename would replace an empty one).
    const auto moved = files::rename_no_replace(*old_path, new_path);
    if (!moved) return os_failure(*old_path, moved.error());
    if (*moved == files::Name::Taken) return clash();
    return {};
}

Status FilePresetStore::delete_folder(std::string_view folder) {
    const auto path = folder_path(folder);
    if (!path) return Error{path.error()};
    if (auto s = files::remove_tree(*path); !s) return os_failure(*path, s.error());
    return {};
}

bool FilePresetStore::exists(const PresetRef& preset) {
    // Anything at the name, readable or not: saving there would replace it. The file
    // system says what "the same name" is (Windows folds case).
    const auto ref = preset.validated();
    return ref && files::kind_of(preset_path(*ref)).is_ok();
}

Status FilePresetStore::rename(const PresetRef& preset, std::string_view new_name) {
    const auto from = preset.validated();
    if (!from) return Error{from.error()};
    const auto to = PresetRef(from->folder, std::string(new_name)).validated();
    if (!to) return Error{to.error()};
    return relocate(*from, *to);
}

Status FilePresetStore::move_to(const PresetRef& preset, std::optional<std::string_view> folder) {
    const auto from = preset.validated();
    if (!from) return Error{from.error()};
    std::optional<std::string> target_folder;
    if (folder) target_folder = std::string(*folder);
    const auto to = PresetRef(std::move(target_folder), from->name).validated();
    if (!to) return Error{to.error()};
    return relocate(*from, *to);
}

Result<std::string> FilePresetStore::new_folder() {
    std::vector<std::string> taken;
    for (const FolderListing& l : list()) {
        if (l.folder) taken.push_back(unicode::to_lower(*l.folder));
    }
    const auto free = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), unicode::to_lower(name)) == taken.end();
    };
    std::string candidate = "New Folder";
    for (uint64_t n = 2; !free(candidate) && n <= taken.size() + 1; ++n) candidate = numbered_folder_name(n);
    if (auto s = create_folder(candidate); !s) return Error{s.error()};
    return candidate;
}
