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

}  // namespace

bool is_library_text(std::string_view text) {
    text = lines::skip_bom(text);
    bool found = false;
    const char* const start = text.data();
    lines::for_each(text, [&](size_t, lines::Line line) {
        const std::string_view t = unicode::trim(line.text);
        // Blank lines are passed over for the first 64 KiB only, so any text is told at once.
        if (t.empty() && !line.cut) return size_t(line.text.data() - start) < lines::kMaxLineBytes;
        found = !line.cut && t == PresetLibrary::kHeader;
        return false;
    });
    return found;
}

LibraryReader::LibraryReader(std::string_view text) {
    if (text.size() > kMaxPresetFileBytes) {
        error_ = Error{fmt::format("the library is larger than {} MiB", kMaxPresetFileBytes >> 20)};
    } else if (!is_library_text(text)) {
        error_ = Error{fmt::format("not a preset library (its first line isn't \"{}\")", PresetLibrary::kHeader)};
    }
    done_ = error_.has_value();
    rest_ = lines::skip_bom(text);
}

void LibraryReader::close_section() {
    if (!open_) return;
    std::string body;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) body += '\n';
        body += lines_[i];
    }
    const size_t first = body.find_first_not_of('\n');
    body = first == std::string::npos ? std::string() : body.substr(first, body.find_last_not_of('\n') - first + 1);
    body += '\n';
    library_.presets.emplace_back(std::move(*open_), std::move(body));
    open_.reset();
    lines_.clear();
}

bool LibraryReader::line(size_t number, lines::Line cut_line) {
    const std::string_view line = cut_line.text;
    const std::string_view bare = trim_end(line);
    // A cut line that begins as a section line opens one: its name is longer than any
    // file name, so the preset is skipped, and its lines go with it.
    if (bare.size() >= 2 && bare.front() == '[' && (bare.back() == ']' || cut_line.cut)) {
        // Counted as met, before any of it is kept: a library of a million empty
        // sections stops here too.
        if (++entries_ > PresetLibrary::kMaxEntries) {
            error_ = Error{fmt::format("the library holds more than {} presets and folders", PresetLibrary::kMaxEntries)};
            return false;
        }
        const std::string_view inner = bare.substr(1, bare.size() - (cut_line.cut ? 1 : 2));
        const size_t slash = inner.find('/');
        std::optional<std::string> folder;
        std::string_view name = inner;
        if (slash != std::string_view::npos) {
            folder = std::string(inner.substr(0, slash));
            name = inner.substr(slash + 1);
        }
        close_section();
        if (!name.empty()) {
            open_ = PresetRef(std::move(folder), std::string(name));
        } else if (folder) {
            library_.folders.push_back(std::move(*folder));
        }
        return true;
    }
    if (open_) {
        // A cut line stays cut: the preset's own reader refuses it at its number.
        lines_.push_back(line);
        return true;
    }
    const std::string_view part = unicode::trim(line.substr(0, line.find('#')));
    if (part.empty()) {
        if (!cut_line.cut) return true;
        error_ = Error{lines::too_long_message(number)};
        return false;
    }
    const auto expected = [&] {
        return Error{fmt::format("line {}: expected `library = {}` or a `[folder/name]` section, found \"{}\"", number,
                                 PresetLibrary::kVersion, excerpt(part))};
    };
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
        error_ = expected();
        return false;
    }
    const std::string_view key = unicode::trim(part.substr(0, eq));
    const std::string_view value = unicode::trim(part.substr(eq + 1));
    if (cut_line.cut && (key == "product" || key == "version")) {
        error_ = Error{lines::too_long_message(number)};
        return false;
    }
    if (key == "product") {
        library_.product = std::string(value);
    } else if (key == "version") {
        library_.version = std::string(value);
    } else if (key == "library") {
        if (cut_line.cut || lines::parse_u32(value) != PresetLibrary::kVersion) {
            error_ = Error{fmt::format("line {}: preset library version \"{}\" is not supported (this build reads version {})",
                                       number, excerpt(value), PresetLibrary::kVersion)};
            return false;
        }
        library_line_ = true;
    } else {
        error_ = expected();
        return false;
    }
    return true;
}

bool LibraryReader::step(Clock::time_point deadline) {
    // The clock is asked every few hundred lines, or sooner after long ones: a line costs
    // about a nanosecond a byte, and lines::kMaxLineBytes at most.
    constexpr size_t kLinesBetweenLooks = 256;
    constexpr size_t kBytesBetweenLooks = size_t(256) << 10;
    while (!done_) {
        const size_t left = rest_.size();
        for (size_t i = 0; i < kLinesBetweenLooks && !done_ && left - rest_.size() < kBytesBetweenLooks; ++i) {
            if (rest_.empty()) {
                done_ = true;
                break;
            }
            if (!line(++number_, lines::next_line(rest_))) {
                done_ = true;
                break;
            }
            if (rest_.empty()) done_ = true;
        }
        if (Clock::now() >= deadline) break;
    }
    return done_;
}

Result<PresetLibrary> LibraryReader::result() && {
    if (error_) return *error_;
    close_section();
    if (!library_line_) return Error{"no `library = ...` line"};
    return std::move(library_);
}

Result<PresetLibrary> PresetLibrary::parse(std::string_view text) {
    LibraryReader reader(text);
    while (!reader.step(LibraryReader::Clock::time_point::max())) {
    }
    return std::move(reader).result();
}

WrittenLibrary write_library(PresetStore& store, const std::optional<ProductIdentity>& identity) {
    WrittenLibrary out;
    out.text = fmt::format("{}\nlibrary = {}\n", PresetLibrary::kHeader, PresetLibrary::kVersion);
    if (identity) out.text += fmt::format("product = {}\nversion = {}\n", identity->name, identity->version);
    for (const FolderListing& listing : store.list()) {
        if (listing.names.empty()) {
            if (listing.folder) out.text += fmt::format("\n[{}/]\n", *listing.folder);
            continue;
        }
        for (const std::string& name : listing.names) {
            const PresetRef ref(listing.folder, name);
            // What the browser opens, and only that: a text that does not read as a preset
            // could split the library (a line "[name]" in it would be a section of its own).
            const auto preset = store.load(ref);
            if (!preset || !Preset::parse(*preset)) {
                ++out.left_out;
                continue;
            }
            out.text += fmt::format("\n[{}]\n{}\n", ref.display(), trim_end(lines::skip_bom(*preset)));
            ++out.count;
        }
    }
    return out;
}

// One folder the import writes to: its name (none: the root), the lower-case forms of
// the names it holds (read when the first preset goes there), and for each name that
// clashed the last n whose "{name} {n}" is known to be taken, so a library of one name
// a thousand times is not searched from 2 each time.
struct LibraryImport::Folder {
    std::optional<std::string> folder;
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, uint64_t> taken_up_to;
    bool read = false;
};

LibraryImport::LibraryImport(PresetLibrary library, const std::optional<ProductIdentity>& identity, ParamTable table)
    : library_(std::move(library)), table_(table) {
    if (identity) identity_.emplace(std::string(identity->name), std::string(identity->version));
}

LibraryImport::LibraryImport(LibraryImport&&) noexcept = default;
LibraryImport& LibraryImport::operator=(LibraryImport&&) noexcept = default;
LibraryImport::~LibraryImport() = default;

size_t LibraryImport::total() const { return library_.folders.size() + library_.presets.size(); }
size_t LibraryImport::finished() const { return next_; }
bool LibraryImport::done() const { return next_ >= total(); }

bool LibraryImport::step(PresetStore& store, Clock::time_point deadline) {
    if (!writer_) {
        // The folders the store has, by name only; their presets' names are read when
        // the first preset goes there.
        writer_ = store.import_writer();
        folders_.push_back(Folder{});
        for (std::string& name : store.folder_names()) folders_.push_back(Folder{std::move(name), {}, {}, false});
    }
    // A piece of work costs what the one before it cost (much more in a large folder
    // under Wine, which searches the whole folder for every new name): the slice ends
    // before the one that would end past the deadline. The writer's placing of what it
    // holds comes first, in pieces of its own, whenever a batch is due.
    for (;;) {
        const auto started = Clock::now();
        if (writer_->place_next(done())) {
        } else if (done()) {
            break;
        } else if (next_ < library_.folders.size()) {
            const std::string& marker = library_.folders[next_];
            if (auto f = target_folder(store, marker); !f) {
                report_.skipped.push_back(fmt::format("folder \u201c{}\u201d: {}", excerpt(marker), f.error()));
            }
            ++next_;
        } else {
            const auto& section = library_.presets[next_ - library_.folders.size()];
            import_preset(store, section.first, section.second);
            ++next_;
        }
        const auto now = Clock::now();
        if (now + (now - started) >= deadline) return false;
    }
    // Only what is on the disk counts as imported, and the writer has put it all there.
    for (const auto& settled : writer_->finish()) {
        if (settled.error) {
            --report_.imported;
            report_.skipped.push_back(fmt::format("\u201c{}\u201d: {}", excerpt(settled.preset.display()), *settled.error));
        } else {
            ++report_.renamed;  // its name was taken meanwhile by another program
        }
    }
    writer_.reset();  // its staging goes now, not when the job is dropped
    return done();
}

// The entry for a folder of the library, made on the store when it is new.
Result<size_t> LibraryImport::target_folder(PresetStore& store, const std::optional<std::string>& folder) {
    if (!folder) return size_t(0);  // the root
    auto name = check_folder_name(*folder);
    if (!name) return Error{name.error()};
    const std::string lower = unicode::to_lower(*name);
    for (size_t i = 1; i < folders_.size(); ++i) {
        if (unicode::to_lower(*folders_[i].folder) == lower) return i;
    }
    if (auto s = store.create_folder(*name); !s) {
        // Another import (another instance) may have made it since: use it.
        for (std::string& made : store.folder_names()) {
            if (unicode::to_lower(made) != lower) continue;
            folders_.push_back(Folder{std::move(made), {}, {}, false});
            return folders_.size() - 1;
        }
        return Error{s.error()};
    }
    folders_.push_back(Folder{std::move(*name), {}, {}, true});  // new: it holds nothing
    return folders_.size() - 1;
}

void LibraryImport::import_preset(PresetStore& store, const PresetRef& ref, const std::string& text) {
    const auto skip = [&](const std::string& why) {
        report_.skipped.push_back(fmt::format("\u201c{}\u201d: {}", excerpt(ref.display()), why));
    };
    const auto name = check_preset_name(ref.name);
    if (!name) return skip(name.error());
    const auto preset = Preset::parse(text);
    if (!preset) return skip(preset.error());
    // A preset of an older version is carried as this one writes it.
    std::string carried;
    if (identity_) {
        const ProductIdentity identity{identity_->first, identity_->second};
        const Result<bool> older = Preset::check_importable(identity, preset->product, preset->version);
        if (!older) return skip(older.error());
        if (*older) {
            Preset now = *preset;
            now.product = identity_->first;
            now.version = identity_->second;
            carried = now.to_text(table_);
        }
    }
    const auto target = target_folder(store, ref.folder);
    if (!target) return skip(target.error());
    Folder& folder = folders_[*target];
    if (!folder.read) {
        for (std::string& n : writer_->taken(folder.folder)) folder.names.insert(std::move(n));
        folder.read = true;
    }
    // The folder's names say what is taken; the file system has the last word: a name it
    // says is taken (another import's file since, or a spelling it folds onto one known
    // under another case) joins the taken ones, and the next number is tried. The import
    // never writes over a file.
    const std::string lower_name = unicode::to_lower(*name);
    std::string final_name = *name;
    uint64_t number = 0;  // of the final name; 0: the name itself
    const std::string& written = carried.empty() ? text : carried;
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size());
    for (;;) {
        if (folder.names.contains(unicode::to_lower(final_name))) {
            uint64_t& taken = folder.taken_up_to.try_emplace(lower_name, 1).first->second;
            number = std::max(number, taken) + 1;
            while (folder.names.contains(unicode::to_lower(final_name = fmt::format("{} {}", *name, number)))) ++number;
            taken = number - 1;
        }
        const Result<bool> saved = writer_->save_new(PresetRef(folder.folder, final_name), bytes);
        if (!saved) return skip(saved.error());
        folder.names.insert(unicode::to_lower(final_name));
        if (!*saved) continue;
        ++report_.imported;
        if (number != 0) {
            ++report_.renamed;
            folder.taken_up_to[lower_name] = number;
        }
        return;
    }
}

ImportReport import_library(PresetStore& store, const PresetLibrary& library,
                            const std::optional<ProductIdentity>& identity, ParamTable table) {
    LibraryImport job(library, identity, table);
    while (!job.step(store, LibraryImport::Clock::time_point::max())) {
    }
    return job.report();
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
