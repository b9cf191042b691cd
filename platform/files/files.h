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
// A file that others may read while it changes is never written in place: it is written
// beside (write_fresh_file, created exclusively under a fresh name) and renamed over.
//
// Windows: wide-character calls throughout, and every absolute path in the one
// extended-length form ("\\?\C:\..."), short or long, so "Drums." is never "Drums" and
// "COM1.preset" is a file, not a device. [any thread] Nothing here keeps state.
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

// The whole file. A link at the path is followed; anything but a plain file (a device,
// a pipe) is refused without waiting on it.
Result<std::string> read_file(const Path& path);
// The whole file when it holds at most max_bytes; none when it holds more. The size
// is checked before anything is read, and the read itself stops after max_bytes + 1
// bytes, so a size that lies or a file that grows meanwhile costs no more. As with
// read_file, anything but a plain file is refused unread. A link at the path is followed.
Result<std::optional<std::string>> read_file_at_most(const Path& path, size_t max_bytes);
// Creates the file or truncates it and writes every byte. A link already at the path
// is replaced by a plain file, never written through.
Status write_file(const Path& path, std::span<const uint8_t> bytes);
// Renames, replacing an existing file at `to` (atomic where the system allows). Windows
// before 10 1709 (and Wine) will not replace a file that someone has open: there it
// waits a quarter second at most for a reader to close it.
Status rename(const Path& from, const Path& to);

// What a call that never replaces found at its name: free (and the work is done), or
// taken by anything at all: a file, a folder, a link (a dangling one too), whatever
// spelling the file system takes for the same name (Windows folds case its own way).
enum class Name : uint8_t { Free, Taken };
// Creates the file, exclusively, and writes every byte; a link at the path is never
// followed. On a failure after creating it, the file is removed again.
Result<Name> create_file(const Path& path, std::span<const uint8_t> bytes);
// Renames, but never over anything at `to`.
Result<Name> rename_no_replace(const Path& from, const Path& to);

// A new file in the folder under a fresh name, ".<16 hex digits><suffix>" (28 characters
// with ".preset.tmp"), that no other writer can open, truncate or hold: created
// exclusively, another name tried when one is taken. On failure nothing of it stays;
// `path` is the name it had, for the message.
struct FreshFile {
    Path path;
    Status written;
};
FreshFile write_fresh_file(const Path& folder, std::string_view suffix, std::span<const uint8_t> bytes);
// Replaces the file at `path`, or creates it, with the bytes, never writing in place: a
// fresh file beside it, renamed over it. A failure leaves the old file as it was.
Status replace_file(const Path& path, std::span<const uint8_t> bytes);
// A file, or a link itself (never its target).
Status remove_file(const Path& path);
// A folder with everything in it. Links and junctions inside are removed as links;
// what they point to is left alone.
Status remove_tree(const Path& path);

}  // namespace files
