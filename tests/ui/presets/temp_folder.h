// A fresh folder under the system's temporary folder, removed with its contents at the
// end (links inside are removed, never followed), and small file helpers for tests.
#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "platform/files/files.h"

class TempFolder {
public:
    TempFolder() {
        static std::atomic<uint64_t> counter{0};
        std::random_device rd;
        // The random_device value keeps folders of separate processes apart, and the counter,
        // shared by every TempFolder in this process, keeps two folders of one process apart even
        // when that value repeats.
        const std::string name = "morvex-presets-" + std::to_string(rd()) + "-" + std::to_string(counter++);
        path_ = std::filesystem::temp_directory_path() / name;
        (void)files::create_directories(path_);
    }
    // Copying is deleted below, so only one object ever removes a given folder; a failed removal
    // is ignored.
    ~TempFolder() { (void)files::remove_tree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view utf8) const { return path_ / files::from_utf8(utf8); }

private:
    std::filesystem::path path_;
};

inline std::filesystem::path u8path(std::string_view utf8) { return files::from_utf8(utf8); }

inline void put_file(const std::filesystem::path& path, std::string_view text) {
    (void)files::write_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

inline std::string file_text(const std::filesystem::path& path) {
    auto t = files::read_file(path);
    // A missing or unreadable file reads as "<missing>", so a failed expectation shows that
    // instead of an empty text.
    return t ? *t : std::string("<missing>");
}

// The span points into the caller's characters, which must outlive it.
inline std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
