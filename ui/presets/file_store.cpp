#include "ui/presets/file_store.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.h"
#include "ui/presets/lines.h"
#include "ui/presets/unicode.h"

namespace {

using Path = std::filesystem::path;
using files::Access;
using files::Kind;
using files::OpenEntry;

constexpr std::string_view kExtension = "preset";
// Of a save's temporary file, ".<16 hex digits>.preset.tmp": never listed, and short
// enough beside any preset name that fits a file name. An import's staging folder
// carries the same form.
constexpr std::string_view kTempSuffix = ".preset.tmp";
// A save keeps its temporary file for milliseconds: one a minute old is a crash's
// leftover. (An import's staging folder is told by its hold, not its age.)
constexpr std::chrono::seconds kStaleTemp{60};
// The verified entries remembered, at most: a store of 100,000 presets and more starts
// afresh.
constexpr size_t kMaxVerified = 200000;

Error os_failure(const Path& path, const std::string& error) {
    return Error{fmt::format("{}: {}", lines::excerpt(files::display(path), lines::kPathExcerptChars), error)};
}

using lines::excerpt;

bool same_folder(const PresetRef& a, const PresetRef& b) { return a.folder == b.folder; }

Path file_name_of(std::string_view name) { return files::from_utf8(fmt::format("{}.{}", name, kExtension)); }

// The path the store means: the canonical root, the folder, the file, spelled as the
// store spells them.
Path meant(const Path& canonical_root, const std::optional<std::string>& folder, const Path& file = {}) {
    Path p = canonical_root;
    if (folder) p /= files::from_utf8(*folder);
    if (!file.empty()) p /= file;
    return p;
}

// The entry the store means: no link, and resolved to exactly that path.
bool is_own(const OpenEntry& e, const Path& meant_path) {
    return e.kind() != Kind::Link && e.resolved().native() == meant_path.native();
}

// The file at `path`, opened itself, when it is the store's own file at `meant_path`:
// none when nothing is there, or a link, a folder or another name of another file is.
Result<std::optional<OpenEntry>> open_own_file(const Path& path, const Path& meant_path, Access access) {
    auto e = OpenEntry::open(path, access);
    if (!e) return os_failure(path, e.error());
    if (!*e || (*e)->kind() != Kind::File || !is_own(**e, meant_path)) return std::optional<OpenEntry>();
    return e;
}

// Whether a canonical path lies inside the canonical root, component by component.
bool is_under(const Path& path, const Path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

Error outside(const Path& folder, const Path& root) {
    return Error{fmt::format("{} is outside the preset folder {}",
                             lines::excerpt(files::display(folder), lines::kPathExcerptChars), files::display(root))};
}

// ".<16 hex digits>.preset.tmp": a save's temporary file, or an import's staging folder.
bool is_temp_name(const Path& file_name) {
    const auto name = files::to_utf8(file_name);
    if (!name || name->size() != 1 + 16 + kTempSuffix.size() || (*name)[0] != '.' || !name->ends_with(kTempSuffix))
        return false;
    return std::all_of(name->begin() + 1, name->begin() + 17,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A staging folder held by its import, or by its remover: its temporary files, then the
// folder, when nothing else is in it.
void clear_staging(files::FolderHold& hold) {
    if (const auto entries = files::list_entries(hold.path())) {
        for (const files::Entry& e : *entries)
            if (e.kind == Kind::File && is_temp_name(e.name)) (void)files::remove_file(hold.path() / e.name);
    }
    (void)hold.remove();
}

// A staging folder that no live import holds: a crash's leftover, or a paused import's
// that has since ended.
void clear_unheld(const Path& folder) {
    if (auto hold = files::FolderHold::take(folder)) clear_staging(*hold);
}

// Temporary files a minute old and staging folders no import holds: a crash's leftovers.
// A link there is left alone (files::remove_file never removes what one points to, and a
// folder's hold never opens through a link).
void clear_stale(const Path& folder, const std::vector<files::Entry>& entries) {
    for (const files::Entry& e : entries) {
        if ((e.kind != Kind::File && e.kind != Kind::Directory) || !is_temp_name(e.name)) continue;
        const Path path = folder / e.name;
        if (e.kind == Kind::Directory) {
            clear_unheld(path);
            continue;
        }
        const auto age = files::age(path);
        if (age && *age >= kStaleTemp) (void)files::remove_file(path);
    }
}

// The preset name of a file entry: "<stem>.preset" exactly, whose stem is a preset name
// as it stands. A stem that the name rules would change (" Bass", trimmed to "Bass") or
// refuse ("a?b") is left out: every operation cleans the name it is given, so it would
// act on another file or on none. A leading dot is refused too, which keeps temporary
// files out.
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

// A listed folder's name: one the store accepts as it stands on disk (not " Drums",
// which every operation would clean to "Drums").
std::optional<std::string> folder_entry_name(const files::Entry& entry) {
    if (entry.kind != Kind::Directory) return std::nullopt;
    auto name = files::to_utf8(entry.name);
    if (!name) return std::nullopt;
    const auto clean = check_folder_name(*name);
    if (!clean || *clean != *name) return std::nullopt;
    return name;
}

// The name an entry a crash left mid-respelling is brought back under: the one it
// carries, or when another entry has that now, the same numbered ("Drums 2", "Kick 2.preset").
bool restore_respelled(const Path& folder, const files::Entry& e) {
    auto placed = files::restore_respelled(folder, e.name);
    // Taken: perhaps a respelling of another instance under way, which rolls back in a
    // moment by itself; only one that stays is a crash's, to be given a numbered name.
    for (int wait = 0; placed && *placed == files::Name::Taken && wait < 50; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!files::kind_of(folder / e.name)) return true;
        placed = files::restore_respelled(folder, e.name);
    }
    if (!placed) return false;
    if (*placed == files::Name::Free) return true;
    const auto text = files::to_utf8(e.name);
    const auto carried = text ? files::respelled_from(*text) : std::nullopt;
    if (!carried) return false;
    const Path name = files::from_utf8(*carried);
    const bool file = e.kind == Kind::File && name.extension() == files::from_utf8(fmt::format(".{}", kExtension));
    const std::string stem = *files::to_utf8(file ? name.stem() : name);
    const std::string ext = file ? fmt::format(".{}", kExtension) : std::string();
    auto entry = OpenEntry::open(folder / e.name, Access::Change);
    if (!entry || !*entry) return false;
    for (int n = 2; n < 100; ++n) {
        const auto moved = (*entry)->rename(folder / files::from_utf8(fmt::format("{} {}{}", stem, n, ext)),
                                            files::Replace::Never);
        if (!moved) return false;
        if (*moved == files::Name::Free) return true;
    }
    return false;
}

// A folder's entries. One left mid-respelling by a crash is brought back under its name
// first, so no folder or preset stays hidden: the one place that state is mended.
Result<std::vector<files::Entry>> read_entries(const Path& folder) {
    auto entries = files::list_entries(folder);
    if (!entries) return entries;
    bool restored = false;
    for (const files::Entry& e : *entries) {
        const auto name = files::to_utf8(e.name);
        if (name && files::respelled_from(*name) && (e.kind == Kind::File || e.kind == Kind::Directory)) {
            restored = restore_respelled(folder, e) || restored;
        }
    }
    return restored ? files::list_entries(folder) : std::move(entries);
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
    if (!is_under(*canonical, *root)) return outside(folder, *root);
    return {};
}

Result<OpenEntry> FilePresetStore::open_folder(std::string_view folder, Access access) const {
    const Path path = root_ / files::from_utf8(folder);
    const auto no_folder = [&] { return Error{fmt::format("no folder \"{}\"", excerpt(folder))}; };
    const auto kind = files::kind_of(path);
    if (!kind) return no_folder();
    if (*kind != Kind::Directory) return Error{fmt::format("\"{}\" is not a folder", excerpt(folder))};
    auto root = ensure_root();
    if (!root) return Error{root.error()};
    auto e = OpenEntry::open(path, access);
    if (!e) return os_failure(path, e.error());
    if (!*e) return no_folder();
    const Path& resolved = (*e)->resolved();
    if ((*e)->kind() == Kind::Directory && resolved.native() == meant(*root, std::string(folder)).native()) {
        return std::move(**e);
    }
    // Another name of something: outside the root, the root itself ("" and "."), or
    // another entry inside it (a short 8.3 name, another letter case, a Wine link).
    if (!is_under(resolved, *root)) return outside(path, *root);
    if (resolved.native() == root->native()) return no_folder();
    return Error{fmt::format("\"{}\" is not a folder", excerpt(folder))};
}

Result<Path> FilePresetStore::folder_path(std::string_view folder) const {
    auto e = open_folder(folder, Access::Look);
    if (!e) return Error{e.error()};
    return root_ / files::from_utf8(folder);
}

Path FilePresetStore::folder_of(const PresetRef& preset) const {
    return preset.folder ? root_ / files::from_utf8(*preset.folder) : root_;
}

Path FilePresetStore::preset_path(const PresetRef& preset) const { return folder_of(preset) / file_name_of(preset.name); }

Status FilePresetStore::relocate(const PresetRef& from, const PresetRef& to) {
    if (same_folder(from, to) && from.name == to.name) return {};
    const auto no_preset = [&] { return Error{fmt::format("no preset \"{}\"", excerpt(from.display()))}; };
    const auto root = files::canonical(root_);
    if (!root) return no_preset();
    const Path source = preset_path(from);
    const Path target = preset_path(to);
    auto src = open_own_file(source, meant(*root, from.folder, file_name_of(from.name)), Access::Change);
    if (!src) return Error{src.error()};
    if (!*src) return no_preset();
    const auto clash = [&] { return Error{fmt::format("a preset called \"{}\" already exists", excerpt(to.display()))}; };
    auto there = OpenEntry::open(target, Access::Look);
    if (!there) return os_failure(target, there.error());
    // A change of case goes ahead where the file system sees one file; where it keeps
    // both spellings apart, the other one is a preset of its own and stays.
    const bool same_place = same_folder(from, to) && unicode::same_folded(from.name, to.name);
    const bool case_change = same_place && *there && (*there)->same_as(**src);
    if (*there && !case_change) return clash();
    if (to.folder) {
        if (auto f = folder_path(*to.folder); !f) return Error{f.error()};
    }
    // Another program may have saved at the target since the check: never over it.
    const auto moved = case_change ? (*src)->respell(target) : (*src)->rename(target, files::Replace::Never);
    if (!moved) return os_failure(source, moved.error());
    if (*moved == files::Name::Taken) return clash();
    return {};
}

bool FilePresetStore::listed_as(const Path& path, const Path& meant_path, const files::Entry& entry, Kind kind) {
    if (entry.kind != kind) return false;
    if (entry.exact) return true;
    const auto known = verified_.find(meant_path.native());
    if (known != verified_.end() && known->second == entry.stamp) return true;
    // The listing vouches for the kind (a link of Windows' own lists as one); what it
    // cannot show is where the entry leads (a link that Wine lists as a plain file).
    const auto resolved = files::resolve_entry(path);
    if (!resolved || !*resolved || (*resolved)->native() != meant_path.native()) {
        if (known != verified_.end()) verified_.erase(known);
        return false;
    }
    if (verified_.size() >= kMaxVerified) verified_.clear();
    verified_[meant_path.native()] = entry.stamp;
    return true;
}

std::vector<std::string> FilePresetStore::presets_among(const Path& folder, const Path& meant_folder,
                                                        const std::vector<files::Entry>& entries) {
    clear_stale(folder, entries);
    std::vector<std::string> names;
    for (const files::Entry& e : entries) {
        auto name = preset_name_of(e.name);
        if (name && listed_as(folder / e.name, meant_folder / e.name, e, Kind::File)) names.push_back(std::move(*name));
    }
    sort_names(names);
    return names;
}

// --- the interface ---

std::vector<std::string> FilePresetStore::folders_among(const Path& canonical_root,
                                                        const std::vector<files::Entry>& entries) {
    std::vector<std::string> folders;
    for (const files::Entry& e : entries) {
        auto name = folder_entry_name(e);
        if (name && listed_as(root_ / e.name, canonical_root / e.name, e, Kind::Directory)) {
            folders.push_back(std::move(*name));
        }
    }
    sort_names(folders);
    return folders;
}

std::vector<FolderListing> FilePresetStore::list() {
    std::vector<FolderListing> out;
    const auto root = files::canonical(root_);
    const auto entries = root ? read_entries(root_) : Result<std::vector<files::Entry>>(Error{root.error()});
    if (!entries) {
        out.push_back(FolderListing{{}, std::nullopt});
        return out;
    }
    // One read of the root for its presets and its folders.
    out.push_back(FolderListing{presets_among(root_, *root, *entries), std::nullopt});
    for (std::string& folder : folders_among(*root, *entries)) {
        const Path path = root_ / files::from_utf8(folder);
        const auto inside = read_entries(path);
        std::vector<std::string> names;
        if (inside) names = presets_among(path, *root / files::from_utf8(folder), *inside);
        out.push_back(FolderListing{std::move(names), std::move(folder)});
    }
    return out;
}

std::vector<std::string> FilePresetStore::folder_names() {
    const auto root = files::canonical(root_);
    if (!root) return {};
    const auto entries = read_entries(root_);
    if (!entries) return {};
    return folders_among(*root, *entries);
}

std::optional<std::string> FilePresetStore::load(const PresetRef& preset) {
    auto text = read(preset);
    if (!text) return std::nullopt;
    return std::move(*text);
}

Result<std::optional<std::string>> FilePresetStore::read(const PresetRef& preset) {
    const auto ref = preset.validated();
    if (!ref) return std::optional<std::string>();
    const auto root = files::canonical(root_);
    if (!root) return std::optional<std::string>();
    auto e = open_own_file(preset_path(*ref), meant(*root, ref->folder, file_name_of(ref->name)), Access::Read);
    if (!e) return Error{e.error()};
    // A link, or another name of another file: not this preset.
    if (!*e) return std::optional<std::string>();
    auto bytes = (*e)->read_at_most(kMaxPresetFileBytes);
    if (!bytes) return Error{bytes.error()};
    auto text = check_preset_file(std::move(*bytes));
    if (!text) return Error{text.error()};
    return std::optional<std::string>(std::move(*text));
}

Status FilePresetStore::save(const PresetRef& preset, std::span<const uint8_t> bytes) {
    const auto saved = write(preset, bytes, files::Replace::Always);
    if (!saved) return Error{saved.error()};
    return {};
}

Result<bool> FilePresetStore::save_new(const PresetRef& preset, std::span<const uint8_t> bytes) {
    return write(preset, bytes, files::Replace::Never);
}

Result<bool> FilePresetStore::write(const PresetRef& preset, std::span<const uint8_t> bytes, files::Replace replace) {
    const auto ref = preset.validated();
    if (!ref) return Error{ref.error()};
    const auto root = ensure_root();
    if (!root) return Error{root.error()};
    const Path folder = folder_of(*ref);
    if (ref->folder) {
        // A respelling of the folder left half done (a crash, or another instance at this
        // moment) is brought back first: never a second folder beside a hidden one.
        if (!files::kind_of(folder)) (void)read_entries(root_);
        if (!files::kind_of(folder)) {
            // Another program may make the folder meanwhile: then it is used.
            if (auto s = create_folder(*ref->folder); !s && !files::kind_of(folder)) return Error{s.error()};
        }
        if (auto f = folder_path(*ref->folder); !f) return Error{f.error()};
    }
    const Path target = preset_path(*ref);
    if (replace == files::Replace::Always) {
        // Only the preset itself is replaced: never a link, nor another spelling of a file.
        const auto there = OpenEntry::open(target, Access::Look);
        if (!there) return os_failure(target, there.error());
        if (*there && !is_own(**there, meant(*root, ref->folder, file_name_of(ref->name)))) {
            const Path on_disk = (*there)->resolved().filename();
            const auto name = files::to_utf8(on_disk.stem());
            if ((*there)->kind() != Kind::Link && name && (*there)->resolved().parent_path() == meant(*root, ref->folder) &&
                unicode::same_folded(*name, ref->name)) {
                return Error{fmt::format("a preset called \"{}\" already exists",
                                         excerpt(PresetRef(ref->folder, *name).display()))};
            }
            return Error{fmt::format("\"{}\" is a link, not a preset; choose another name", excerpt(ref->display()))};
        }
    }
    // A fresh file of its own, made exclusively: no other save can truncate or take it,
    // and no link planted beside the preset is written through. In the root, which the
    // store never renames: Wine loses track of a file whose folder is renamed while it is
    // open, and could then not remove it. A failure names the preset, never the
    // temporary file.
    const auto placed = files::place_fresh_file(root_, kTempSuffix, bytes, target, replace);
    if (!placed) return os_failure(target, placed.error());
    return *placed == files::Name::Free;
}

Status FilePresetStore::remove(const PresetRef& preset) {
    const auto ref = preset.validated();
    if (!ref) return Error{ref.error()};
    const auto no_preset = [&] { return Error{fmt::format("no preset \"{}\"", excerpt(ref->display()))}; };
    const auto root = files::canonical(root_);
    if (!root) return no_preset();
    const Path path = preset_path(*ref);
    auto e = open_own_file(path, meant(*root, ref->folder, file_name_of(ref->name)), Access::Change);
    if (!e) return Error{e.error()};
    if (!*e) return no_preset();
    if (auto s = (*e)->remove(); !s) return os_failure(path, s.error());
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
    auto old_entry = open_folder(from, Access::Change);
    if (!old_entry) return Error{old_entry.error()};
    if (from == *name) return {};
    const Path old_path = root_ / files::from_utf8(from);
    const Path new_path = root_ / files::from_utf8(*name);
    const auto clash = [&] { return Error{fmt::format("a folder called \"{}\" already exists", excerpt(*name))}; };
    const bool case_change = unicode::same_folded(from, *name);
    if (!case_change && files::kind_of(new_path)) return clash();
    // Never over a folder made meanwhile (a rename would replace an empty one).
    const auto moved = case_change ? old_entry->respell(new_path) : old_entry->rename(new_path, files::Replace::Never);
    if (!moved) return os_failure(old_path, moved.error());
    if (*moved == files::Name::Taken) return clash();
    return {};
}

Result<FolderRemoval> FilePresetStore::delete_folder(std::string_view folder, std::span<const std::string> presets) {
    auto entry = open_folder(folder, Access::Change);
    if (!entry) return Error{entry.error()};
    const auto root = files::canonical(root_);
    if (!root) return Error{fmt::format("no folder \"{}\"", excerpt(folder))};
    const Path path = root_ / files::from_utf8(folder);
    FolderRemoval done;
    // Only what the question counted: a preset saved since, and everything the folder
    // holds that is no listed preset, stays.
    for (const std::string& name : presets) {
        // The folder was checked as it stands; the names are the listing's.
        if (const auto clean = check_preset_name(name); !clean || *clean != name) continue;
        const Path file = path / file_name_of(name);
        auto e = open_own_file(file, meant(*root, std::string(folder), file_name_of(name)), Access::Change);
        if (!e) return Error{e.error()};
        if (!*e) continue;
        if (auto s = (*e)->remove(); !s) return os_failure(file, s.error());
        ++done.presets;
    }
    const auto left = files::list_entries(path);
    if (!left) return os_failure(path, left.error());
    for (const files::Entry& e : *left) {
        const Path child = path / e.name;
        if (e.kind == Kind::File && is_temp_name(e.name) && files::remove_file(child)) continue;
        if (e.kind == Kind::Directory && is_temp_name(e.name)) {
            clear_unheld(child);
            if (!files::kind_of(child)) continue;
        }
        ++done.others;
    }
    if (done.others == 0) {
        if (auto s = entry->remove(); !s) return os_failure(path, s.error());
    }
    return done;
}

bool FilePresetStore::exists(const PresetRef& preset) {
    // Anything at the name, readable or not: saving there would replace it, or be
    // refused. The file system says what "the same name" is (Windows folds case).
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
    for (const std::string& f : folder_names()) taken.push_back(unicode::to_lower(f));
    const auto free = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), unicode::to_lower(name)) == taken.end();
    };
    std::string candidate = "New Folder";
    for (uint64_t n = 2; !free(candidate) && n <= taken.size() + 1; ++n) candidate = numbered_folder_name(n);
    if (auto s = create_folder(candidate); !s) return Error{s.error()};
    return candidate;
}

// --- the import's writer ---

namespace {

class FileImportWriter final : public PresetImportWriter {
public:
    explicit FileImportWriter(FilePresetStore& store) : store_(store) {}
    FileImportWriter(const FileImportWriter&) = delete;
    FileImportWriter& operator=(const FileImportWriter&) = delete;
    ~FileImportWriter() override {
        (void)finish();
        if (staging_) clear_staging(*staging_);
    }

    std::vector<std::string> taken(const std::optional<std::string>& folder) override {
        // Every entry whose name a preset's file would collide with, whatever it is:
        // one read of the folder, no entry opened.
        std::vector<std::string> names;
        const Path path = folder ? store_.root() / files::from_utf8(*folder) : store_.root();
        const auto entries = files::list_entries(path);
        if (!entries) return names;
        const std::string ending = fmt::format(".{}", kExtension);
        for (const files::Entry& e : *entries) {
            const auto name = files::to_utf8(e.name);
            if (!name) continue;
            std::string lower = unicode::to_lower(*name);
            if (lower.size() <= ending.size() || !lower.ends_with(ending)) continue;
            lower.resize(lower.size() - ending.size());
            names.push_back(std::move(lower));
        }
        return names;
    }

    Result<bool> save_new(const PresetRef& preset, std::span<const uint8_t> bytes) override {
        const auto ref = preset.validated();
        if (!ref) return Error{ref.error()};
        // Each folder is checked again after a second, not for every preset.
        const auto now = std::chrono::steady_clock::now();
        const auto checked = checked_.find(ref->folder);
        if (checked == checked_.end() || now - checked->second > kRecheck) {
            if (ref->folder) {
                if (auto f = store_.folder_path(*ref->folder); !f) return Error{f.error()};
            } else if (auto root = store_.ensure_root(); !root) {
                return Error{root.error()};
            }
            checked_[ref->folder] = now;
        }
        const Path target = store_.preset_path(*ref);
        // Refused now, not when the batch is placed: the name in its own place of the report.
        if (auto fits = files::fits_name(target.filename()); !fits) return os_failure(target, fits.error());
        // Free as far as the folder's names read by taken() go: asking the file system
        // for each name would cost Wine a search of the whole folder. One taken since
        // is found when the batch is placed, and finish() says so.
        if (!staging_) {
            // Held for as long as the import lives, paused or not: a listing clears only a
            // staging folder that nobody holds.
            auto made = files::FolderHold::create(store_.root(), kTempSuffix);
            if (!made) return os_failure(store_.root(), made.error());
            staging_ = std::move(*made);
        }
        // Written now, flushed with the rest of its batch.
        const auto fresh = files::write_fresh_file(staging_->path(), kTempSuffix, bytes, files::Flush::Later);
        if (!fresh.written) return os_failure(target, fresh.written.error());
        hand_over(Held{*ref, target, fresh.path});
        return true;
    }

    bool place_next(bool all) override {
        if (!placing_) {
            if (held_.empty() || (held_.size() < kBatch && !all)) return false;
            start_batch();
        } else if (placing_->flushed < placing_->batch.size()) {
            flush(placing_->batch[placing_->flushed++]);
        } else if (placing_->placed < placing_->batch.size()) {
            place(placing_->batch[placing_->placed++]);
        } else {
            sync_folders();
        }
        return true;
    }

    std::vector<Settled> finish() override {
        while (place_next(true)) {
        }
        return std::exchange(settled_, {});
    }

private:
    static constexpr std::chrono::seconds kRecheck{1};
    // A batch's presets are put on their way to the disk together, so it costs about one
    // commit. Each flush, rename and folder sync is a piece of its own, and a slice stops
    // between pieces: under Wine each rename into a folder of thousands searches the
    // whole folder, and each flush is a commit of its own.
    static constexpr size_t kBatch = 32;

    // A preset written into the staging folder, not yet flushed or in place.
    struct Held {
        PresetRef ref;
        Path target;
        Path staged;
    };
    // A batch on its way: flushed one by one, then renamed one by one into place (never
    // over anything), then each of its folders synced: on the disk, names and all.
    struct Placing {
        std::vector<Held> batch;  // one whose target is empty failed and was reported
        size_t flushed = 0;
        size_t placed = 0;
        std::vector<Path> folders;  // where its presets landed
    };

    void hand_over(Held held) {
        held_.push_back(std::move(held));
        // A caller that never places (the import places between its presets) still
        // holds no more than a few batches' worth.
        if (held_.size() >= 4 * kBatch)
            while (place_next(false)) {
            }
    }

    void start_batch() {
        const size_t n = std::min(held_.size(), kBatch);
        Placing p;
        p.batch.assign(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.begin() + ptrdiff_t(n)));
        held_.erase(held_.begin(), held_.begin() + ptrdiff_t(n));
        std::vector<Path> staged;
        staged.reserve(n);
        for (const Held& h : p.batch) staged.push_back(h.staged);
        files::start_write_out(staged);
        placing_ = std::move(p);
    }

    void flush(Held& h) {
        if (auto s = files::flush_file(h.staged); !s) {
            fail(h, os_failure(h.target, s.error()).text);
            h.target.clear();
        }
    }

    void fail(const Held& h, const std::string& why) {
        (void)files::remove_file(h.staged);
        settled_.push_back(Settled{h.ref, std::nullopt, why});
    }

    void place(Held& h) {
        if (h.target.empty()) return;  // its flush failed
        auto placed = files::rename_no_replace(h.staged, h.target);
        // Another program saved the name since it was found free: the next number, as
        // the import numbers names.
        Path target = h.target;
        std::string name = h.ref.name;
        for (uint64_t n = 2; placed && *placed == files::Name::Taken && n < 1000; ++n) {
            name = fmt::format("{} {}", h.ref.name, n);
            target = h.target.parent_path() / file_name_of(name);
            placed = files::rename_no_replace(h.staged, target);
        }
        if (!placed || *placed == files::Name::Taken) {
            fail(h, !placed ? os_failure(target, placed.error()).text
                            : fmt::format("a preset called \"{}\" already exists", excerpt(h.ref.display())));
            h.target.clear();  // landed nowhere: no folder's sync speaks for it
            return;
        }
        h.target = target;  // where it landed, for the folder's sync
        if (name != h.ref.name) settled_.push_back(Settled{h.ref, name, std::nullopt});
        auto& folders = placing_->folders;
        if (std::find(folders.begin(), folders.end(), target.parent_path()) == folders.end())
            folders.push_back(target.parent_path());
    }

    void sync_folders() {
        for (const Path& folder : placing_->folders) {
            if (auto s = files::sync_folder(folder); !s) {
                // Their names may not last: not counted as imported.
                for (const Held& h : placing_->batch)
                    if (h.target.parent_path() == folder)
                        settled_.push_back(Settled{h.ref, std::nullopt, os_failure(folder, s.error()).text});
            }
        }
        placing_.reset();
    }

    FilePresetStore& store_;  // borrowed; outlives the writer
    std::map<std::optional<std::string>, std::chrono::steady_clock::time_point> checked_;  // when each folder was
    std::optional<files::FolderHold> staging_;
    std::vector<Held> held_;          // written, not yet flushed or in place
    std::optional<Placing> placing_;  // the batch being placed
    std::vector<Settled> settled_;    // what finish() answers next
};

}  // namespace

std::unique_ptr<PresetImportWriter> FilePresetStore::import_writer() {
    return std::make_unique<FileImportWriter>(*this);
}
