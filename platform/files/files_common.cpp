// The parts of the seam that are the same on every platform: fresh names and the
// write-beside-then-rename of a whole file.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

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

}  // namespace

std::string fresh_name(std::string_view suffix) {
    char tag[20];
    std::snprintf(tag, sizeof tag, ".%016" PRIx64, fresh_tag());
    return std::string(tag) + std::string(suffix);
}

FreshFile write_fresh_file(const Path& folder, std::string_view suffix, std::span<const uint8_t> bytes) {
    FreshFile fresh;
    for (int i = 0; i < kFreshTries; ++i) {
        fresh.path = folder / from_utf8(fresh_name(suffix));
        const Result<Name> made = files::create_file(fresh.path, bytes);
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
    // Not of the store's temporary form: a crash between the two steps leaves the entry
    // hidden, never removed as a leftover.
    const Result<Name> first = rename(folder / from_utf8(fresh_name(".respell")), Replace::Never);
    if (!first || *first == Name::Taken) return first;
    const Result<Name> second = rename(to, Replace::Never);
    if (!second || *second == Name::Taken) (void)rename(old, Replace::Never);
    return second;
}

Status replace_file(const Path& path, std::span<const uint8_t> bytes) {
    const Path folder = path.has_parent_path() ? path.parent_path() : Path(".");
    const Result<Name> placed = place_fresh_file(folder, ".tmp", bytes, path, Replace::Always);
    if (!placed) return Error{placed.error()};
    return {};
}

}  // namespace files
