// The file-system seam of the preset store and the preset file dialogs: the few
// operations they need, with links and junctions told apart from folders, canonical
// paths that resolve them, and errors as text. std::filesystem gives the path type
// and joining; the operations themselves are native, because on Windows the standard
// library neither sees junctions nor resolves them, and its remove_all would walk
// through one.
//
//   auto root = files::from_utf8(app_data_text) / files::from_utf8("Presets");
//   if (auto s = files::create_directories(root); !s) show(s.error());   // "... (os error 5)"
//
// Windows: wide-character calls throughout; long absolute paths get the
// extended-length prefix. [any thread] Nothing here keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace files {

using Path = std::filesystem::path;

// What an entry is, read without following a link at its own path. A Link is a
// symbolic link, or on Windows any name-surrogate reparse point (a junction, a mount
// point); a link that has no target is still a Link.
enum class Kind : uint8_t { File, Directory, Link, Other };

// An error of the operating system as one text: "<description> (os error <code>)".
// Every failure below is such a text alone; callers put the path in front.
std::string os_error_text(int code);

// UTF-8 text to a path and back. from_utf8 replaces invalid sequences with U+FFFD;
// to_utf8 answers none for a name that is not valid Unicode (Windows: a lone
// surrogate; elsewhere invalid UTF-8 bytes); display replaces what does not convert.
Path from_utf8(std::string_view text);
std::optional<std::string> to_utf8(const Path& path);
std::string display(const Path& path);

// The named environment variable as a path; none when unset or empty.
std::optional<Path> env_path(const char* name);

// Without following a link at the path. The error text when nothing can be read there.
Result<Kind> kind_of(const Path& path);
// Following links: a regular file / anything at all (a dangling link is nothing).
bool is_file(const Path& path);
bool exists(const Path& path);
// Whether both paths name one existing file (following links).
bool same_file(const Path& a, const Path& b);

// Absolute, every link and junction resolved, "." and ".." gone. On Windows the
// result carries the extended-length prefix ("\\?\C:\..."). Fails for a missing path.
Result<Path> canonical(const Path& path);

// One name in a folder, with its kind read without following a link.
struct Entry {
    Path name;
    Kind kind;
};
// The entries of a folder, without "." and "..", in no particular order.
Result<std::vector<Entry>> list_entries(const Path& folder);

Status create_directories(const Path& path);
// Exactly one folder; fails when anything exists at the path.
Status create_directory(const Path& path);

// The whole file. A link at the path is followed.
Result<std::string> read_file(const Path& path);
// The whole file when it holds at most max_bytes; none when it holds more. The size
// is checked before anything is read, and the read itself stops after max_bytes + 1
// bytes, so a size that lies or a file that grows meanwhile costs no more. Never waits
// for a writer (a pipe or terminal answers at once). A link at the path is followed.
Result<std::optional<std::string>> read_file_at_most(const Path& path, size_t max_bytes);
// Creates the file or truncates it and writes every byte. A link already at the path
// is replaced by a plain file, never written through.
Status write_file(const Path& path, std::span<const uint8_t> bytes);
// Renames, replacing an existing file at `to` (atomic where the system allows).
Status rename(const Path& from, const Path& to);
// A file, or a link itself (never its target).
Status remove_file(const Path& path);
// A folder with everything in it. Links and junctions inside are removed as links;
// what they point to is left alone.
Status remove_tree(const Path& path);

}  // namespace files
