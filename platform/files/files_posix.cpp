#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>  // flock
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/files/files.h"
#include "base/utf8.h"
#include "platform/files/files_internal.h"

namespace files {
namespace {

Error last_error() { return Error{os_error_text(errno)}; }

// Closes a descriptor on every road out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The rest of an open plain file, as read_file_at_most reads it.
Result<std::optional<std::string>> read_fd_at_most(int fd, size_t max_bytes) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    // As read_file: only a plain file, never a device or a pipe.
    if (!S_ISREG(st.st_mode)) return Error{os_error_text(S_ISDIR(st.st_mode) ? EISDIR : ENODEV)};
    if (uint64_t(st.st_size) > max_bytes) return std::optional<std::string>();
    std::string out;
    out.reserve(size_t(st.st_size));
    char chunk[16384];
    while (out.size() <= max_bytes) {
        const size_t want = std::min(sizeof chunk, max_bytes + 1 - out.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return std::optional<std::string>(std::move(out));
        out.append(chunk, size_t(n));
    }
    return std::optional<std::string>();
}

// A file system that has nothing to flush for this kind of file says so: not a failure.
bool nothing_to_flush(int code) { return code == EINVAL || code == EROFS || code == ENOTSUP; }

// The file's bytes on the disk (its size with them; other metadata may wait).
Status flush_fd(int fd, const Path& path) {
    note_step(Step::FlushFile, path);
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        if (nothing_to_flush(errno)) return {};
        return last_error();
    }
    return {};
}

Status write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        done += size_t(n);
    }
    return {};
}

Path folder_of(const Path& path) { return path.has_parent_path() ? path.parent_path() : Path("."); }

}  // namespace

Status sync_folder(const Path& folder) {
    note_step(Step::SyncFolder, folder);
    Fd f{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (f.fd < 0) return last_error();
    while (::fsync(f.fd) != 0) {
        if (errno == EINTR) continue;
        if (nothing_to_flush(errno)) return {};
        return last_error();
    }
    return {};
}

Status fits_name(const Path& file_name) {
    if (file_name.native().size() > NAME_MAX) return Error{os_error_text(ENAMETOOLONG)};
    return {};
}

void start_write_out(std::span<const Path> paths) {
    // On the test machines a flush then takes about 1 ms a file, against 3.5 ms from cold.
    for (const Path& path : paths) {
        const Fd f{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (f.fd >= 0) (void)::sync_file_range(f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

Status flush_file(const Path& path) {
    const Fd f{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (f.fd < 0) return last_error();
    return flush_fd(f.fd, path);
}

std::string os_error_text(int code) {
    return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Path from_utf8(std::string_view text) { return Path(utf8::to_valid(text, utf8::Replace::EachByte)); }

std::optional<std::string> to_utf8(const Path& path) {
    const std::string& s = path.native();
    if (!utf8::is_valid(s)) return std::nullopt;
    return s;
}

std::string display(const Path& path) { return utf8::to_valid(path.native(), utf8::Replace::EachByte); }

std::optional<Path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return Path(v);
}

Result<Kind> kind_of(const Path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

bool is_file(const Path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const Path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool same_file(const Path& a, const Path& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

Result<std::chrono::seconds> age(const Path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    const std::time_t now = std::time(nullptr);
    return std::chrono::seconds(now > st.st_mtime ? now - st.st_mtime : 0);
}

Result<Path> canonical(const Path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return last_error();
    Path out(resolved);
    std::free(resolved);
    return out;
}

Result<std::vector<Entry>> list_entries(const Path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return last_error();
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        Kind kind = Kind::Other;
        switch (e->d_type) {
            case DT_REG: kind = Kind::File; break;
            case DT_DIR: kind = Kind::Directory; break;
            case DT_LNK: kind = Kind::Link; break;
            case DT_UNKNOWN: {  // file systems that do not say: ask
                auto k = files::kind_of(folder / e->d_name);
                if (!k) continue;  // gone meanwhile
                kind = *k;
                break;
            }
            default: break;
        }
        entries.push_back(Entry{Path(e->d_name), kind, true, uint64_t(e->d_ino)});
    }
    const int end = errno;
    ::closedir(dir);
    if (end != 0) return Error{os_error_text(end)};
    return entries;
}

Status create_directories(const Path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return Error{os_error_text(ec.value())};
    return {};
}

Status create_directory(const Path& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return last_error();
    // A preset saved into it lasts only with the folder's own name.
    return sync_folder(folder_of(path));
}

Result<std::string> read_file(const Path& path) {
    // Without waiting: opening a pipe would block until someone writes to it.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return last_error();
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return Error{os_error_text(S_ISDIR(st.st_mode) ? EISDIR : ENODEV)};
    std::string out;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return out;
        out.append(chunk, size_t(n));
    }
}

Result<std::optional<std::string>> read_file_at_most(const Path& path, size_t max_bytes) {
    // Without waiting, as read_file: opening a pipe would block until someone writes to it.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return last_error();
    return read_fd_at_most(f.fd, max_bytes);
}

Status write_file(const Path& path, std::span<const uint8_t> bytes) {
    // A link here is replaced, not followed: a stale entry must not send the
    // bytes somewhere else.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) != 0) return last_error();
    Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (f.fd < 0) return last_error();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        done += size_t(n);
    }
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return last_error();
    return {};
}

Status rename(const Path& from, const Path& to) {
    note_step(Step::Rename, to);
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

Result<Name> create_file(const Path& path, std::span<const uint8_t> bytes, Flush flush) {
    // O_EXCL: fails on anything at the path, a link (dangling or not) included, so
    // nothing is written through a link or into another writer's file.
    Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (f.fd < 0) {
        if (errno == EEXIST) return Name::Taken;
        return last_error();
    }
    const auto failed = [&](int code) -> Result<Name> {
        if (f.fd >= 0) ::close(std::exchange(f.fd, -1));
        ::unlink(path.c_str());
        return Error{os_error_text(code)};
    };
    if (!write_all(f.fd, bytes)) return failed(errno);
    if (flush == Flush::Now && !flush_fd(f.fd, path)) return failed(errno);
    if (::close(std::exchange(f.fd, -1)) != 0) return failed(errno);
    return Name::Free;
}

Result<Name> rename_no_replace(const Path& from, const Path& to) {
    note_step(Step::Rename, to);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Name::Free;
    if (errno == EEXIST) return Name::Taken;
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // A file system without the flag: a hard link claims the name just as surely.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return Name::Taken;
        return last_error();
    }
    ::unlink(from.c_str());
    return Name::Free;
}

Result<Name> place_fresh_file(const Path& folder, std::string_view suffix, std::span<const uint8_t> bytes,
                              const Path& target, Replace replace) {
    // A file without a name until it is whole and on the disk: a crash leaves nothing.
    // Linked by its /proc name, which needs no privilege (AT_EMPTY_PATH would).
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    Fd nameless{proc ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1};
    if (!proc) errno = EOPNOTSUPP;
    if (nameless.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_error();
    if (nameless.fd >= 0) {
        if (auto s = write_all(nameless.fd, bytes); !s) return Error{s.error()};
        if (auto s = flush_fd(nameless.fd, target); !s) return Error{s.error()};
        const std::string self = "/proc/self/fd/" + std::to_string(nameless.fd);
        const auto link_as = [&](const Path& name) -> Result<Name> {
            note_step(Step::Rename, name);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return Name::Free;
            if (errno == EEXIST) return Name::Taken;
            return last_error();
        };
        Result<Name> placed = Name::Taken;
        if (replace == Replace::Never) {
            placed = link_as(target);
        } else {
            // Linked straight to its name when that is free; else under a fresh name and
            // renamed over the old file, which a link cannot replace.
            placed = link_as(target);
            for (int i = 0; placed && *placed == Name::Taken && i < kFreshTries; ++i) {
                const Path fresh = folder / from_utf8(fresh_name(suffix));
                placed = link_as(fresh);
                if (!placed || *placed == Name::Taken) continue;
                if (auto s = files::rename(fresh, target); !s) {
                    ::unlink(fresh.c_str());
                    return Error{s.error()};
                }
            }
            if (placed && *placed == Name::Taken) return Error{"no fresh name is free in this folder"};
        }
        if (!placed || *placed == Name::Taken) return placed;
        if (auto s = sync_folder(folder_of(target)); !s) return Error{s.error()};
        return Name::Free;
    }
    const FreshFile fresh = write_fresh_file(folder, suffix, bytes, Flush::Now);
    if (!fresh.written) return Error{fresh.written.error()};
    Result<Name> placed = Name::Free;
    if (replace == Replace::Always) {
        if (auto s = files::rename(fresh.path, target); !s) placed = Error{s.error()};
    } else {
        placed = rename_no_replace(fresh.path, target);
    }
    if (!placed || *placed == Name::Taken) {
        ::unlink(fresh.path.c_str());
        return placed;
    }
    if (auto s = sync_folder(folder_of(target)); !s) return Error{s.error()};
    return placed;
}

Status remove_file(const Path& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

Status remove_tree(const Path& path) {
    // std::filesystem::remove_all removes links without following them here.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return Error{os_error_text(ec.value())};
    return {};
}


// --- FileReader ---

FileReader::FileReader(FileReader&& other) noexcept
    : native_(std::exchange(other.native_, -1)),
      size_(other.size_),
      read_(other.read_),
      max_bytes_(other.max_bytes_),
      too_large_(other.too_large_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        std::swap(native_, other.native_);  // the other one closes what this one had
        size_ = other.size_;
        read_ = other.read_;
        max_bytes_ = other.max_bytes_;
        too_large_ = other.too_large_;
    }
    return *this;
}

FileReader::~FileReader() {
    if (native_ >= 0) ::close(int(std::exchange(native_, -1)));
}

Result<std::optional<FileReader>> FileReader::open(const Path& path, size_t max_bytes) {
    // Without waiting, as read_file: opening a pipe would block until someone writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_error();
    FileReader r;
    r.native_ = fd;
    r.max_bytes_ = max_bytes;
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return Error{os_error_text(S_ISDIR(st.st_mode) ? EISDIR : ENODEV)};
    if (uint64_t(st.st_size) > max_bytes) return std::optional<FileReader>();
    r.size_ = uint64_t(st.st_size);
    return std::optional<FileReader>(std::move(r));
}

Result<bool> FileReader::read_some(std::string& into, size_t bytes) {
    // Through a buffer of its own: `into` grows only by what was read, so a caller that
    // reserved the size never has it moved.
    char chunk[65536];
    for (size_t done = 0; done < bytes;) {
        // One byte past the bound tells a file that grew.
        const size_t want = size_t(std::min<uint64_t>({sizeof chunk, bytes - done, max_bytes_ + 1 - read_}));
        const ssize_t n = ::read(int(native_), chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_error();
        if (n == 0) return true;
        into.append(chunk, size_t(n));
        read_ += uint64_t(n);
        done += size_t(n);
        if (read_ > max_bytes_) {
            too_large_ = true;
            return Error{os_error_text(EFBIG)};
        }
    }
    return false;
}

// --- OpenEntry ---

Result<std::optional<OpenEntry>> OpenEntry::open(const Path& path, Access access) {
    OpenEntry e;
    e.path_ = path;
    struct stat st;
    // To read, the entry is opened first and known by what was opened, so a rename over
    // it meanwhile gives the one file or the other, whole; never through a link, and
    // never waiting on a pipe.
    const int fd = access == Access::Read ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW) : -1;
    if (fd < 0 && access == Access::Read && errno != ELOOP) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<OpenEntry>();
        return last_error();
    }
    if (fd >= 0) {
        e.native_ = fd;
        if (::fstat(fd, &st) != 0) return last_error();
    } else if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<OpenEntry>();
        return last_error();
    }
    e.id_ = uint64_t(st.st_dev);
    e.id_high_ = uint64_t(st.st_ino);
    e.identified_ = true;
    e.kind_ = S_ISLNK(st.st_mode) ? Kind::Link : S_ISDIR(st.st_mode) ? Kind::Directory
                                               : S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
    // Its folder resolved, and its own name: the last component is the entry itself
    // (a link included), never what it points to.
    const Path full = path.is_absolute() ? path : std::filesystem::absolute(path);
    const Path name = full.filename();
    const bool plain_name = !name.empty() && name != "." && name != "..";
    const Path resolve = plain_name ? full.parent_path() : full;
    char* real = ::realpath(resolve.empty() ? "/" : resolve.c_str(), nullptr);
    if (!real) return last_error();
    e.resolved_ = Path(real);
    std::free(real);
    if (plain_name) e.resolved_ /= name;
    return std::optional<OpenEntry>(std::move(e));
}

OpenEntry::OpenEntry(OpenEntry&& other) noexcept
    : path_(std::move(other.path_)),
      resolved_(std::move(other.resolved_)),
      kind_(other.kind_),
      identified_(other.identified_),
      id_(other.id_),
      id_high_(other.id_high_),
      native_(std::exchange(other.native_, -1)) {}

OpenEntry& OpenEntry::operator=(OpenEntry&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        resolved_ = std::move(other.resolved_);
        kind_ = other.kind_;
        identified_ = other.identified_;
        id_ = other.id_;
        id_high_ = other.id_high_;
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

OpenEntry::~OpenEntry() { close(); }

void OpenEntry::identify() const { identified_ = true; }

bool OpenEntry::same_as(const OpenEntry& other) const { return id_ == other.id_ && id_high_ == other.id_high_; }

Result<std::optional<Path>> resolve_entry(const Path& path) {
    auto e = OpenEntry::open(path, Access::Look);
    if (!e) return Error{e.error()};
    if (!*e) return std::optional<Path>();
    return std::optional<Path>((*e)->resolved());
}

void OpenEntry::close() {
    if (native_ >= 0) ::close(int(std::exchange(native_, -1)));
}

Result<std::optional<std::string>> OpenEntry::read_at_most(size_t max_bytes) {
    if (native_ < 0) return Error{os_error_text(kind_ == Kind::Directory ? EISDIR : EBADF)};
    return read_fd_at_most(int(native_), max_bytes);
}

Status OpenEntry::remove() {
    close();
    // unlink and rmdir act on the name itself: a link goes, never what it points to.
    const int done = kind_ == Kind::Directory ? ::rmdir(path_.c_str()) : ::unlink(path_.c_str());
    if (done != 0) return last_error();
    return {};
}

Result<Name> OpenEntry::rename(const Path& to, Replace replace) {
    Result<Name> moved = Name::Free;
    if (replace == Replace::Always) {
        if (auto s = files::rename(path_, to); !s) return Error{s.error()};
    } else {
        moved = rename_no_replace(path_, to);
        if (!moved || *moved == Name::Taken) return moved;
    }
    const Path from_folder = folder_of(path_);
    path_ = to;
    // The new name lasts; so does the old one's going, where the entry left a folder.
    if (auto s = sync_folder(folder_of(to)); !s) return Error{s.error()};
    if (from_folder != folder_of(to)) (void)sync_folder(from_folder);
    return moved;
}

// --- FolderHold ---

void FolderHold::release() {
    if (native_ >= 0) ::close(int(native_));  // the lock goes with the descriptor
    native_ = -1;
}

Status FolderHold::remove() {
    // Under the lock: a maker waiting for it finds the folder gone and makes another.
    const bool removed = ::rmdir(path_.c_str()) == 0 || errno == ENOENT;
    const Error error = last_error();
    release();
    if (!removed) return error;
    return {};
}

Result<FolderHold> FolderHold::create(const Path& folder, std::string_view suffix) {
    for (int i = 0; i < kFreshTries; ++i) {
        auto made = create_fresh_folder(folder, suffix);
        if (!made) return Error{made.error()};
        FolderHold hold;
        hold.path_ = std::move(*made);
        const int fd = ::open(hold.path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // removed already: another name
        hold.native_ = fd;
        // Waits out a remover that took it first, then sees whether it is still there.
        if (::flock(fd, LOCK_EX) != 0) return last_error();
        struct stat held, there;
        if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(hold.path_.c_str(), &there) == 0 &&
            held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
            return hold;
        }
    }
    return Error{"no fresh name is free in this folder"};
}

std::optional<FolderHold> FolderHold::take(const Path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    FolderHold hold;
    hold.path_ = path;
    hold.native_ = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return hold;
}

}  // namespace files
