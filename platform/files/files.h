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
// What reports success is on the disk: the file flushed, then renamed, then its folder
// synced where the system needs it (watch_steps lets a test see that order).
// Before acting on a name that may not be what it seems (a link that the system shows as
// a plain file, a short 8.3 name, another letter case), open it as an OpenEntry: it says
// what the entry itself is and where the system resolves it, and removes or renames that
// very entry.
//
// Windows: wide-character calls throughout, and every absolute path in the one
// extended-length form ("\\?\C:\..."), short or long, so "Drums." is never "Drums" and
// "COM1.preset" is a file, not a device. Every open shares reading, writing and deleting,
// so a reader never stands in the way of a replacing rename where the system allows one.
// [any thread] Nothing here keeps state but the watcher of watch_steps.
#pragma once

#include <chrono>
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

// The steps that make a write last, in the order they must come: the file's bytes
// flushed to the disk, the rename that gives them their name, the folder synced so the
// name lasts too. Every call below that writes takes them in this order.
enum class Step : uint8_t { FlushFile, Rename, SyncFolder };
// Called with each step and its path before it is taken; none (nullptr) by default. For
// tests, which record the order; set it before the calls it watches, on any thread.
using StepWatcher = void (*)(Step step, const std::filesystem::path& path);
void watch_steps(StepWatcher watcher);

// Whether a file written now is flushed at once (Now), or later with others by
// start_write_out and flush_file (Later: many files cost one commit of the disk rather
// than one each).
enum class Flush : uint8_t { Now, Later };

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
// How long ago the entry at the path (not what a link there points to) was last written;
// zero for a time in the future.
Result<std::chrono::seconds> age(const Path& path);

// Absolute, every link and junction resolved, "." and ".." gone. On Windows the
// result carries the extended-length prefix ("\\?\C:\..."). Fails for a missing path.
Result<Path> canonical(const Path& path);

// One name in a folder, with its kind as the folder's own listing gives it.
struct Entry {
    Path name;
    Kind kind;
    // The kind is the entry's own, read without following a link (POSIX). Not so on
    // Windows, where Wine lists a Unix link to a file as a plain file: OpenEntry tells.
    bool exact = true;
    // Changes when the entry is replaced or changed (Windows: from its file id and its
    // change and write times and size; elsewhere the inode).
    uint64_t stamp = 0;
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
// A plain file read a piece at a time, for a caller that must not hold its thread for
// the whole of a large file. A link at the path is followed, as by read_file.
class FileReader {
public:
    // The file, opened and unread: none when it holds more than max_bytes (from its size,
    // unread); anything but a plain file refused, as by read_file.
    static Result<std::optional<FileReader>> open(const Path& path, size_t max_bytes);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // The size it had when opened.
    uint64_t size() const { return size_; }
    // Appends up to `bytes` more to `into`; true once the whole file is in. A file that
    // grew beyond max_bytes meanwhile is an error (too_large() then tells).
    Result<bool> read_some(std::string& into, size_t bytes);
    bool too_large() const { return too_large_; }

private:
    FileReader() = default;

    intptr_t native_ = -1;
    uint64_t size_ = 0, read_ = 0;
    size_t max_bytes_ = 0;
    bool too_large_ = false;
};

// Creates the file or truncates it and writes every byte. A link already at the path
// is replaced by a plain file, never written through.
Status write_file(const Path& path, std::span<const uint8_t> bytes);

// Whether a rename may take the place of something already at its target.
enum class Replace : uint8_t { Always, Never };

// Renames, replacing an existing file at `to`, atomically where the system allows. The
// new name lasts once the target's folder is synced (sync_folder); the calls further down
// that place a file sync it themselves.
// Windows: a rename with POSIX semantics, which goes ahead while others have the old
// file open (each of this seam's readers lets it); where that rename does not exist
// (Wine, Windows before 10 1607, FAT) a plain replacing rename, which such a reader
// refuses for as long as it holds the file, so a refusal is tried again for up to
// kReplaceWait before it is reported.
Status rename(const Path& from, const Path& to);
inline constexpr std::chrono::milliseconds kReplaceWait{500};

// What a call that never replaces found at its name: free (and the work is done), or
// taken by anything at all: a file, a folder, a link (a dangling one too), whatever
// spelling the file system takes for the same name (Windows folds case its own way).
enum class Name : uint8_t { Free, Taken };
// Creates the file, exclusively, and writes every byte (flushed before it answers, with
// Flush::Now); a link at the path is never followed. On a failure after creating it, the
// file is removed again.
Result<Name> create_file(const Path& path, std::span<const uint8_t> bytes, Flush flush = Flush::Now);
// Renames, but never over anything at `to`. As rename, the name lasts once the folder is synced.
Result<Name> rename_no_replace(const Path& from, const Path& to);

// Whether the system takes a name of that length in a folder (255 bytes on Linux, 255
// UTF-16 units on Windows): the system's own error for a name too long, else success.
Status fits_name(const Path& file_name);

// Files already written (Flush::Later) put on their way to the disk, so that a
// flush_file of each after it finds its data there already (natively; elsewhere
// nothing to do). Many files then cost about one commit of the disk.
void start_write_out(std::span<const Path> paths);
// The bytes of a file already written (Flush::Later) on the disk.
Status flush_file(const Path& path);
// The folder's own entries (names made, renamed or removed in it) on the disk, where the
// system needs it asked (POSIX; Wine on its Unix folders); elsewhere nothing to do.
Status sync_folder(const Path& folder);

// A new file in the folder under a fresh name, ".<16 hex digits><suffix>" (28 characters
// with ".preset.tmp"), that no other writer can open, truncate or hold: created
// exclusively, another name tried when one is taken. On failure nothing of it stays;
// `path` is the name it had, for the message.
struct FreshFile {
    Path path;
    Status written;
};
FreshFile write_fresh_file(const Path& folder, std::string_view suffix, std::span<const uint8_t> bytes,
                           Flush flush = Flush::Now);
// The bytes in a fresh file of `folder`, flushed, which then becomes `target` (its folder
// synced before this answers): replacing what is there as rename does (Replace::Always),
// or never (Replace::Never: Taken when anything is there). On any failure, and when the
// name is taken, the fresh file is gone again and the target as it was; a crash leaves
// no fresh file either, but for the moment between the two steps of a replacing rename
// (Linux: a file without a name until it is linked; Windows: a file marked for removal
// until it is renamed). Windows renames the fresh file through the handle that wrote it,
// Linux links the nameless file it wrote: no one can put anything else in its place
// meanwhile. The folder may be another one than the target's, on the same volume.
Result<Name> place_fresh_file(const Path& folder, std::string_view suffix, std::span<const uint8_t> bytes,
                              const Path& target, Replace replace);
// A new folder inside `folder` under a fresh name, as write_fresh_file names files.
Result<Path> create_fresh_folder(const Path& folder, std::string_view suffix);

// A folder held by this process for as long as the FolderHold lives, so that others tell
// a folder in use from a crash's leftover without guessing from its age: a hold ends with
// its process. POSIX: an advisory lock (flock) on the folder; Windows: a handle on it that
// shares no deleting, so no one removes or renames it meanwhile. Move-only.
class FolderHold {
public:
    // A new folder under a fresh name (as create_fresh_folder), held before anyone can
    // take it for a leftover: one that a leftover's remover takes in the moment between
    // its making and its hold is given up, and another name made.
    static Result<FolderHold> create(const Path& folder, std::string_view suffix);
    // The folder, held when no one else holds it (none: someone does, or nothing is
    // there). A leftover's remover clears it while holding it.
    static std::optional<FolderHold> take(const Path& path);

    FolderHold(FolderHold&& other) noexcept;
    FolderHold& operator=(FolderHold&& other) noexcept;
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold();

    const Path& path() const { return path_; }
    // Removes the folder, which must be empty by now, and lets go: in the order that
    // leaves no moment in which another holder could take it on the way.
    Status remove();
    // Lets go; the folder stays.
    void release();

private:
    FolderHold() = default;

    Path path_;
    intptr_t native_ = -1;  // HANDLE or file descriptor
};
// Replaces the file at `path`, or creates it, with the bytes, never writing in place: a
// fresh file beside it, renamed over it (as place_fresh_file). A failure leaves the old
// file as it was.
Status replace_file(const Path& path, std::span<const uint8_t> bytes);
// A file, or a link itself (never its target). Fails when the file is still there
// afterwards (where the system reports a removal that it then does not make). Under
// Wine, which shows a Unix link to a file as that file and would remove the target, such
// a link is refused.
Status remove_file(const Path& path);
// A folder with everything in it. Links and junctions inside are removed as links;
// what they point to is left alone.
Status remove_tree(const Path& path);

// The name an entry has while respell moves it from one spelling to another:
// ".<16 hex digits>.<its name as hex UTF-8>.respell", so whoever finds one knows the name
// to give back (restore_respelled). For a name too long to carry so, none: respell then
// renames in one step.
std::optional<std::string> respell_name(std::string_view name);
// The name that a respell_name carries; none for any other name.
std::optional<std::string> respelled_from(std::string_view entry_name);
// An entry a crash left under its respell_name, in `folder`, renamed back to the name
// it carries, never over anything: Taken when that name is another entry's now (then it
// stays as it is, for the caller to say so).
Result<Name> restore_respelled(const Path& folder, const Path& entry_name);

// Where the system resolves the entry at the path itself (a link as the link, as
// OpenEntry::resolved says), without keeping it open: none when nothing is there. For a
// listed entry whose kind the listing already gives, this is the one question left.
Result<std::optional<Path>> resolve_entry(const Path& path);

// What an OpenEntry may do besides telling what it is.
enum class Access : uint8_t {
    Look,    // kind, resolved path and identity only
    Read,    // also read_at_most (files)
    Change,  // also remove and rename
};

// The entry at a path, opened itself and never through a link there: a link is opened
// as the link. Windows answers where it resolves the entry from the open entry itself
// (GetFinalPathNameByHandleW), so a short 8.3 name gives the long one, another letter
// case the one on disk, and a link that Wine shows as a plain file the file it leads to.
// What it removes or renames is that entry, by its handle. Move-only; closes on
// destruction.
class OpenEntry {
public:
    // None when nothing is at the path; the system's error when it cannot be opened.
    static Result<std::optional<OpenEntry>> open(const Path& path, Access access);

    OpenEntry(OpenEntry&& other) noexcept;
    OpenEntry& operator=(OpenEntry&& other) noexcept;
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;
    ~OpenEntry();

    // The entry itself: a Link for a link or junction, never its target's kind.
    Kind kind() const { return kind_; }
    // Absolute, in the canonical form of canonical(): where the system resolves the entry.
    // For a link on POSIX, the link's own path (its folder resolved).
    const Path& resolved() const { return resolved_; }
    // Whether both are one file or folder.
    bool same_as(const OpenEntry& other) const;

    // Access::Read, a plain file: as read_file_at_most.
    Result<std::optional<std::string>> read_at_most(size_t max_bytes);
    // Access::Change: removes the entry (a folder only when empty) and closes it. Fails
    // when it is still there afterwards.
    Status remove();
    // Access::Change: gives the entry the new path, as rename (Replace::Always: over a
    // file there, waiting out a reader as rename does) or rename_no_replace; the folders
    // synced before it answers.
    Result<Name> rename(const Path& to, Replace replace);
    // Access::Change: gives the entry a name that the system takes for its own (another
    // letter case), through a fresh name first (respell_name), so the new spelling is on
    // disk also where a rename onto itself changes nothing (Wine). Taken when something
    // else has the name meanwhile; the entry then keeps its old name. A crash between the
    // two steps leaves the entry under its respell_name: restore_respelled brings it back.
    Result<Name> respell(const Path& to);

private:
    OpenEntry() = default;
    void close();

    // Volume and file, or device and inode; asked when first needed (Windows).
    void identify() const;

    Path path_;
    Path resolved_;
    Kind kind_ = Kind::Other;
    mutable bool identified_ = false;
    mutable uint64_t id_ = 0, id_high_ = 0;
    intptr_t native_ = -1;  // HANDLE or file descriptor; -1 when none is held
};

}  // namespace files
