// The parts of the seam that are the same on every platform: fresh names, the
// write-beside-then-rename of a whole file, the two steps of a respelling and the
// watcher of the steps that make a write last.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/files/files.h"
#include "platform/files/files_internal.h"

namespace files {
namespace {

// 64 bits from the system's random source, drawn afresh each time, so a forked
// process never repeats its parent's names; the counter and the clock keep names of
// one process apart should that source be poor.
uint64_t fresh_tag() {
    static std::atomic<uint64_t> counter{0};
    std::random_device device;
    const uint64_t random = (uint64_t(device()) << 32) ^ uint64_t(device());
    const uint64_t clock = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return random ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ (clock << 17);
}

std::atomic<StepWatcher> step_watcher{nullptr};

// The separator of a respell name: no hex digit, and never in a fresh name's tag.
constexpr char kRespellMark = '~';

}  // namespace

void watch_steps(StepWatcher watcher) { step_watcher.store(watcher); }

void note_step(Step step, const Path& path) {
    if (const StepWatcher w = step_watcher.load()) w(step, path);
}

std::optional<std::string> respell_name(std::string_view name) {
    // The longest name every file system here takes, in bytes (ext4) and UTF-16 units (NTFS).
    std::string out = fresh_name("");
    out += kRespellMark;
    out += name;
    if (out.size() > 255) return std::nullopt;
    return out;
}

std::optional<std::string> respelled_from(std::string_view entry_name) {
    if (entry_name.size() < 19 || entry_name[0] != '.' || entry_name[17] != kRespellMark) return std::nullopt;
    for (size_t i = 1; i < 17; ++i) {
        const char c = entry_name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return std::string(entry_name.substr(18));
}

Result<Name> restore_respelled(const Path& folder, const Path& entry_name) {
    const auto text = to_utf8(entry_name);
    const auto name = text ? respelled_from(*text) : std::nullopt;
    if (!name) return Error{"not an entry of a respelling"};
    auto e = OpenEntry::open(folder / entry_name, Access::Change);
    if (!e) return Error{e.error()};
    if (!*e) return Name::Free;  // brought back meanwhile (by its own respell, or another listing)
    return (*e)->rename(folder / from_utf8(*name), Replace::Never);
}

std::string fresh_name(std::string_view suffix) {
    char tag[20];
    std::snprintf(tag, sizeof tag, ".%016" PRIx64, fresh_tag());
    return std::string(tag) + std::string(suffix);
}

FreshFile write_fresh_file(const Path& folder, std::string_view suffix, std::span<const uint8_t> bytes,
                           Flush flush) {
    FreshFile fresh;
    for (int i = 0; i < kFreshTries; ++i) {
        fresh.path = folder / from_utf8(fresh_name(suffix));
        const Result<Name> made = files::create_file(fresh.path, bytes, flush);
        if (!made) {
            fresh.written = Error{made.error()};
            return fresh;
        }
        if (*made == Name::Free) return fresh;
    }
    fresh.written = Error{"no fresh name is free in this folder"};
    return fresh;
}

Result<Path> create_fresh_folder(const Path& folder, std::string_view suffix) {
    for (int i = 0; i < kFreshTries; ++i) {
        const Path path = folder / from_utf8(fresh_name(suffix));
        const Status made = files::create_directory(path);
        if (made) return path;
        if (!files::kind_of(path)) return Error{made.error()};  // nothing there: no clash
    }
    return Error{"no fresh name is free in this folder"};
}

Result<Name> OpenEntry::respell(const Path& to) {
    const Path old = path_;
    const Path folder = to.has_parent_path() ? to.parent_path() : Path(".");
    const auto target = to_utf8(to.filename());
    const auto between = target ? respell_name(*target) : std::nullopt;
    if (!between) return rename(to, Replace::Never);
    // Under a name that carries the new one: a crash between the two steps leaves an
    // entry that the next listing gives that name, never one hidden or removed.
    const Result<Name> first = rename(folder / from_utf8(*between), Replace::Never);
    if (!first || *first == Name::Taken) return first;
    const Result<Name> second = rename(to, Replace::Never);
    if (second && *second == Name::Free) return second;
    // A listing of another instance may have finished the respelling meanwhile.
    if (auto there = OpenEntry::open(to, Access::Look); there && *there && (*there)->same_as(*this)) {
        path_ = to;
        return Name::Free;
    }
    (void)rename(old, Replace::Never);
    return second;
}

Status replace_file(const Path& path, std::span<const uint8_t> bytes) {
    const Path folder = path.has_parent_path() ? path.parent_path() : Path(".");
    const Result<Name> placed = place_fresh_file(folder, ".tmp", bytes, path, Replace::Always);
    if (!placed) return Error{placed.error()};
    return {};
}

// Only the release of what holds the folder is the system's own.
FolderHold::FolderHold(FolderHold&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, -1)) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

FolderHold::~FolderHold() { release(); }

}  // namespace files
