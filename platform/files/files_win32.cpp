#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/files/files.h"
#include "base/utf8.h"
#include "platform/files/files_internal.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace files {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The entry itself, a link as the link; a folder as much as a file.
constexpr DWORD kOpenItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// What MinGW's headers leave out at this _WIN32_WINNT (checked against the Windows
// SDK's minwinbase.h and winbase.h): the two classes of Windows 10 1607 and their flags.
constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = FILE_INFO_BY_HANDLE_CLASS(21);
constexpr FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

// FILE_RENAME_INFO as FileRenameInfoEx reads it: a flags word where FileRenameInfo
// reads the byte ReplaceIfExists.
struct RenameInfo {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length;  // bytes, without the terminating NUL
    WCHAR file_name[1];
};
static_assert(sizeof(RenameInfo) == sizeof(FILE_RENAME_INFO));
static_assert(offsetof(RenameInfo, root_directory) == offsetof(FILE_RENAME_INFO, RootDirectory));
static_assert(offsetof(RenameInfo, file_name_length) == offsetof(FILE_RENAME_INFO, FileNameLength));
static_assert(offsetof(RenameInfo, file_name) == offsetof(FILE_RENAME_INFO, FileName));

struct DispositionInfoEx {
    DWORD flags;
};

Error error_of(DWORD code) { return Error{os_error_text(int(code))}; }
Error last_error() { return error_of(GetLastError()); }

// The answers of a system, a volume or Wine that has no such class or flag.
bool unsupported(DWORD code) {
    return code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
           code == ERROR_CALL_NOT_IMPLEMENTED || code == ERROR_INVALID_LEVEL;
}

// A replacing rename refused because someone has the old file open for a moment.
bool busy(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The path for a wide call, in the one extended-length form for every absolute path,
// short or long. Without the prefix the system strips a trailing dot or blank ("Drums."
// opens "Drums") and turns a device name with any extension ("COM1.preset") into the
// device. The prefix also turns off its handling of "." and ".." and of '/', so the
// path is normalised first (lexically, as the system would have). A relative path is
// made absolute against the current folder first.
std::wstring wide(const Path& path) {
    const std::wstring& given = path.native();
    if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) return given;
    Path full = path;
    if (!full.is_absolute() && !full.has_root_name() && !full.has_root_directory()) {
        std::error_code ec;
        full = std::filesystem::current_path(ec) / path;
        if (ec) return given;
    }
    if (!full.is_absolute()) return given;  // "C:x", "\x": relative to a drive's own folder
    std::wstring p = full.lexically_normal().native();
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    if (p.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + p.substr(2);
    return L"\\\\?\\" + p;
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    explicit operator bool() const { return h != INVALID_HANDLE_VALUE; }
};

// Opens whatever is at the path for reading its information, following links.
HANDLE open_for_info(const std::wstring& p) {
    return CreateFileW(p.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A reparse point is a link when its tag is a name surrogate (symbolic links,
// junctions, mount points). Wine reports its Unix links with no tag at all; a
// reparse point without a tag cannot be anything else. Other tags (cloud files,
// deduplication) stand for the folder or file itself.
bool is_link(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

Kind kind_from(DWORD attributes, DWORD tag) {
    if (is_link(attributes, tag)) return Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::Other;
    return Kind::File;
}

bool info_of(const Path& path, BY_HANDLE_FILE_INFORMATION& info) {
    Handle f{open_for_info(wide(path))};
    return f && GetFileInformationByHandle(f.h, &info);
}

// The object's own name, "\??\C:\...", asked of ntdll: Wine's GetFinalPathNameByHandleW
// reads it into a buffer of MAX_PATH and fails beyond that. None where the name is not
// of that form (Windows names the volume's device instead).
std::optional<std::wstring> object_name(HANDLE h) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (!query) return std::nullopt;
    constexpr ULONG kBytes = 65536 + sizeof(OBJECT_NAME_INFORMATION);
    const auto storage = std::make_unique<uint64_t[]>(kBytes / 8 + 1);
    auto* info = reinterpret_cast<OBJECT_NAME_INFORMATION*>(storage.get());
    ULONG used = 0;
    if (query(h, ObjectNameInformation, info, kBytes, &used) < 0 || !info->Name.Buffer) return std::nullopt;
    const std::wstring_view name(info->Name.Buffer, info->Name.Length / sizeof(WCHAR));
    if (!name.starts_with(L"\\??\\")) return std::nullopt;
    return L"\\\\?\\" + std::wstring(name.substr(4));
}

// Where the system resolves an open entry, in the extended-length form.
Result<Path> final_path(HANDLE h) {
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
        if (n == 0) {
            const DWORD code = GetLastError();
            if (code == ERROR_MORE_DATA) {
                if (auto name = object_name(h)) return Path(std::move(*name));
            }
            return error_of(code);
        }
        if (n < out.size()) {
            out.resize(n);
            return Path(out);
        }
        out.resize(n + 1);
    }
}

// One rename of the open entry to `to`: with POSIX semantics when replacing a file (a
// reader that shares deleting does not stand in the way), else the plain one. 0 or the
// error.
DWORD set_name(HANDLE h, const std::wstring& to, bool replace, bool folder = false) {
    const size_t bytes = offsetof(RenameInfo, file_name) + (to.size() + 1) * sizeof(WCHAR);
    const auto storage = std::make_unique<uint64_t[]>((bytes + 7) / 8);  // zeroed, aligned
    auto* info = reinterpret_cast<RenameInfo*>(storage.get());
    info->root_directory = nullptr;
    info->file_name_length = DWORD(to.size() * sizeof(WCHAR));
    std::memcpy(info->file_name, to.c_str(), (to.size() + 1) * sizeof(WCHAR));
    if (replace && !folder) {
        info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
        if (SetFileInformationByHandle(h, kFileRenameInfoEx, info, DWORD(bytes))) return 0;
        if (const DWORD code = GetLastError(); !unsupported(code)) return code;
    }
    info->flags = replace ? 1 : 0;  // ReplaceIfExists
    if (SetFileInformationByHandle(h, FileRenameInfo, info, DWORD(bytes))) return 0;
    return GetLastError();
}

// set_name; a replacing rename that a reader refuses is tried again until kReplaceWait
// has passed: at once a few times (a reader holds a preset for well under a
// millisecond), then every millisecond.
DWORD rename_handle(HANDLE h, const std::wstring& to, Replace replace, bool folder = false) {
    if (replace == Replace::Never || folder) return set_name(h, to, replace == Replace::Always, folder);
    const auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
    for (int attempt = 0;; ++attempt) {
        const DWORD code = set_name(h, to, true);
        if (!busy(code) || std::chrono::steady_clock::now() >= deadline) return code;
        if (attempt < 16)
            SwitchToThread();
        else
            Sleep(1);
    }
}

// Marks an open entry for removal: at once with POSIX semantics, else when the last
// handle closes. 0 or the error.
DWORD mark_removed(HANDLE h) {
    DispositionInfoEx ex{kDispositionDelete | kDispositionPosixSemantics};
    if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &ex, sizeof ex)) return 0;
    if (const DWORD code = GetLastError(); !unsupported(code)) return code;
    FILE_DISPOSITION_INFO plain{TRUE};
    if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return 0;
    return GetLastError();
}

// Volume and file of an open entry. The file id class first: Wine answers the volume
// serial of GetFileInformationByHandle through its mount manager, at ten times the cost.
bool file_id(HANDLE h, uint64_t& volume, uint64_t& file) {
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
        uint64_t low = 0, high = 0;
        std::memcpy(&low, id.FileId.Identifier, 8);
        std::memcpy(&high, id.FileId.Identifier + 8, 8);
        volume = id.VolumeSerialNumber;
        file = low ^ (high * 0x9E3779B97F4A7C15ull);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Whether the entry of that identity has left the path, waiting as a replacing rename
// does: without POSIX semantics a removal waits for the last reader to close the file,
// and Wine may report one that it then does not make (a read-only file system).
bool left(const Path& path, uint64_t volume, uint64_t index) {
    const auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
    for (;;) {
        {
            Handle f{CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 kOpenItself, nullptr)};
            if (!f) {
                // A file whose removal waits for a reader refuses to open (access denied):
                // its name is still taken.
                if (missing(GetLastError())) return true;
            } else {
                uint64_t now_volume = 0, now_index = 0;
                if (!file_id(f.h, now_volume, now_index)) return true;
                if (now_volume != volume || now_index != index) return true;  // another file under the name since
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(1);
    }
}

// The rest of an open plain file, as read_file_at_most reads it.
Result<std::optional<std::string>> read_handle_at_most(HANDLE h, size_t max_bytes) {
    // As read_file: a pipe or a console would make the read wait for ever.
    if (GetFileType(h) != FILE_TYPE_DISK) return error_of(ERROR_NOT_SUPPORTED);
    std::string out;
    // The size is checked first; the capped read below holds to the bound should it lie.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size)) {
        if (uint64_t(size.QuadPart) > max_bytes) return std::optional<std::string>();
        out.reserve(size_t(size.QuadPart));
    }
    char chunk[16384];
    while (out.size() <= max_bytes) {
        const DWORD want = DWORD(std::min<size_t>(sizeof chunk, max_bytes + 1 - out.size()));
        DWORD n = 0;
        if (!ReadFile(h, chunk, want, &n, nullptr)) return last_error();
        if (n == 0) return std::optional<std::string>(std::move(out));
        out.append(chunk, n);
    }
    return std::optional<std::string>();
}

// The file's bytes on the disk. Wine makes it an fsync of the Unix file.
DWORD flush_handle(HANDLE h, const Path& path) {
    note_step(Step::FlushFile, path);
    if (FlushFileBuffers(h)) return 0;
    const DWORD code = GetLastError();
    return unsupported(code) ? 0 : code;
}

// Marks an open file for removal when its last handle closes, or takes the mark back: a
// fresh file carries it until it is renamed, so a crash leaves none behind.
bool set_removed_on_close(HANDLE h, bool removed) {
    FILE_DISPOSITION_INFO plain{BOOLEAN(removed ? TRUE : FALSE)};
    return SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain);
}

Path folder_of(const Path& path) { return path.has_parent_path() ? path.parent_path() : Path("."); }

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull; }

// Removes a file or a link itself. Wine opens a Unix link to a file as the file it leads
// to, and would remove that: an entry that resolves to anything but its own name in its
// own folder (`folder`, canonical) is refused, a link to a neighbour included.
Status remove_entry(const Path& path, const std::optional<Path>& folder) {
    auto e = OpenEntry::open(path, Access::Change);
    if (!e) return Error{e.error()};
    if (!*e) return error_of(ERROR_FILE_NOT_FOUND);
    if ((*e)->kind() != Kind::Link && folder) {
        const Path& resolved = (*e)->resolved();
        const std::wstring name = resolved.filename().native();
        const std::wstring meant = path.filename().native();
        const bool same_name = CompareStringOrdinal(name.data(), int(name.size()), meant.data(), int(meant.size()),
                                                    TRUE) == CSTR_EQUAL;
        if (resolved.parent_path() != *folder || !same_name) return error_of(ERROR_CANT_RESOLVE_FILENAME);
    }
    return (*e)->remove();
}

}  // namespace

std::string os_error_text(int code) { return win32::os_error(static_cast<unsigned long>(code)); }

Status sync_folder(const Path& folder) {
    note_step(Step::SyncFolder, folder);
    // NTFS journals its names: a folder has nothing to flush there, and a volume or a
    // user that refuses the flush needs none. Wine makes it the fsync its Unix folder needs.
    Handle f{CreateFileW(wide(folder).c_str(), FILE_ADD_FILE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!f) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED || unsupported(code)) return {};
        return error_of(code);
    }
    if (FlushFileBuffers(f.h)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_HANDLE || unsupported(code)) return {};
    return error_of(code);
}

Status fits_name(const Path& file_name) {
    if (file_name.native().size() > 255) return error_of(ERROR_FILENAME_EXCED_RANGE);
    return {};
}

void start_write_out(std::span<const Path>) {}  // no call for it: each flush writes its own

Status flush_file(const Path& path) {
    Handle f{CreateFileW(wide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr)};
    if (!f) return last_error();
    if (const DWORD code = flush_handle(f.h, path)) return error_of(code);
    return {};
}

Path from_utf8(std::string_view text) { return Path(win32::to_wide(text)); }

std::optional<std::string> to_utf8(const Path& path) {
    return utf8::from_utf16(std::wstring_view(path.native()), false);
}

std::string display(const Path& path) { return win32::to_utf8(path.native()); }

std::optional<Path> env_path(const char* name) {
    // The wide environment: a user name outside the ANSI code page stays intact.
    const wchar_t* v = _wgetenv(win32::to_wide(name).c_str());
    if (!v || !*v) return std::nullopt;
    return Path(v);
}

Result<Kind> kind_of(const Path& path) {
    const std::wstring p = wide(path);
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    DWORD tag = 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW(p.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return Kind::Link;  // unreadable tag: not to be entered
        FindClose(find);
        tag = data.dwReserved0;
    }
    return kind_from(attributes, tag);
}

bool is_file(const Path& path) {
    BY_HANDLE_FILE_INFORMATION info;
    return info_of(path, info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const Path& path) {
    Handle f{open_for_info(wide(path))};
    return bool(f);
}

bool same_file(const Path& a, const Path& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return info_of(a, ia) && info_of(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

Result<std::chrono::seconds> age(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return last_error();
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const uint64_t now = ticks(now_time), written = ticks(data.ftLastWriteTime);
    return std::chrono::seconds(now > written ? (now - written) / 10000000 : 0);  // 100 ns ticks
}

Result<Path> canonical(const Path& path) {
    Handle f{open_for_info(wide(path))};
    if (!f) return last_error();
    return final_path(f.h);
}

Result<std::vector<Entry>> list_entries(const Path& folder) {
    Handle dir{CreateFileW(wide(folder).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!dir) return last_error();
    std::vector<Entry> entries;
    const auto buffer = std::make_unique<uint64_t[]>(8192);  // 64 KiB, aligned for the records
    FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(dir.h, query, buffer.get(), 8192 * sizeof(uint64_t))) {
            const DWORD end = GetLastError();
            // The end, or an empty drive root.
            if (end == ERROR_NO_MORE_FILES || (end == ERROR_FILE_NOT_FOUND && entries.empty())) break;
            return error_of(end);
        }
        query = FileIdBothDirectoryInfo;
        const auto* record = reinterpret_cast<const std::byte*>(buffer.get());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            if (name != L"." && name != L"..") {
                // A reparse point's tag stands where the extended attributes' size would.
                const DWORD tag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0;
                uint64_t stamp = mix(0, uint64_t(info->FileId.QuadPart));
                stamp = mix(stamp, uint64_t(info->ChangeTime.QuadPart));
                stamp = mix(stamp, uint64_t(info->LastWriteTime.QuadPart));
                stamp = mix(stamp, uint64_t(info->EndOfFile.QuadPart));
                stamp = mix(stamp, info->FileAttributes);
                entries.push_back(Entry{Path(name), kind_from(info->FileAttributes, tag), false, stamp});
            }
            if (info->NextEntryOffset == 0) break;
            record += info->NextEntryOffset;
        }
    }
    return entries;
}

Status create_directories(const Path& path) {
    // A folder reached through a junction counts as a folder (redirected profiles).
    const auto is_folder = [&] { return files::exists(path) && !files::is_file(path); };
    if (files::kind_of(path)) {
        if (is_folder()) return {};
        return Error{os_error_text(ERROR_ALREADY_EXISTS)};
    }
    const Path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto s = files::create_directories(parent); !s) return s;
    }
    if (!CreateDirectoryW(wide(path).c_str(), nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS && is_folder()) return {};
        return Error{os_error_text(int(code))};
    }
    return {};
}

Status create_directory(const Path& path) {
    if (!CreateDirectoryW(wide(path).c_str(), nullptr)) return last_error();
    // A preset saved into it lasts only with the folder's own name.
    return sync_folder(folder_of(path));
}

Result<std::string> read_file(const Path& path) {
    Handle f{CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!f) return last_error();
    // A pipe or a console would make the read wait for ever.
    if (GetFileType(f.h) != FILE_TYPE_DISK) return error_of(ERROR_NOT_SUPPORTED);
    std::string out;
    char chunk[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(f.h, chunk, sizeof chunk, &n, nullptr)) return last_error();
        if (n == 0) return out;
        out.append(chunk, n);
    }
}

Result<std::optional<std::string>> read_file_at_most(const Path& path, size_t max_bytes) {
    Handle f{CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!f) return last_error();
    return read_handle_at_most(f.h, max_bytes);
}

Status write_file(const Path& path, std::span<const uint8_t> bytes) {
    const std::wstring p = wide(path);
    // A link here is replaced, not followed: a stale entry must not send the
    // bytes somewhere else.
    if (auto kind = files::kind_of(path); kind && *kind == Kind::Link) {
        const DWORD attributes = GetFileAttributesW(p.c_str());
        const BOOL gone = (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                              ? RemoveDirectoryW(p.c_str())
                              : DeleteFileW(p.c_str());
        if (!gone) return last_error();
    }
    Handle f{CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!f) return last_error();
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(f.h, bytes.data() + done, want, &n, nullptr)) return last_error();
        done += n;
    }
    const HANDLE h = f.h;
    f.h = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return last_error();
    return {};
}

Status rename(const Path& from, const Path& to) {
    note_step(Step::Rename, to);
    Handle f{CreateFileW(wide(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING, kOpenItself,
                         nullptr)};
    if (!f) return last_error();
    if (const DWORD code = rename_handle(f.h, wide(to), Replace::Always)) return error_of(code);
    return {};
}

Result<Name> create_file(const Path& path, std::span<const uint8_t> bytes, Flush flush) {
    const std::wstring p = wide(path);
    // CREATE_NEW: fails on anything at the path, a link included, so nothing is written
    // through a link or into another writer's file.
    Handle f{CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!f) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Name::Taken;
        return Error{os_error_text(int(code))};
    }
    const auto failed = [&](DWORD code) -> Result<Name> {
        if (f) CloseHandle(std::exchange(f.h, INVALID_HANDLE_VALUE));
        DeleteFileW(p.c_str());
        return Error{os_error_text(int(code))};
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(f.h, bytes.data() + done, want, &n, nullptr)) return failed(GetLastError());
        done += n;
    }
    if (flush == Flush::Now) {
        if (const DWORD code = flush_handle(f.h, path)) return failed(code);
    }
    if (!CloseHandle(std::exchange(f.h, INVALID_HANDLE_VALUE))) return failed(GetLastError());
    return Name::Free;
}

Result<Name> rename_no_replace(const Path& from, const Path& to) {
    note_step(Step::Rename, to);
    Handle f{CreateFileW(wide(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING, kOpenItself,
                         nullptr)};
    if (!f) return last_error();
    const DWORD code = set_name(f.h, wide(to), false);
    if (code == 0) return Name::Free;
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Name::Taken;
    return error_of(code);
}

Result<Name> place_fresh_file(const Path& folder, std::string_view suffix, std::span<const uint8_t> bytes,
                              const Path& target, Replace replace) {
    for (int i = 0; i < kFreshTries; ++i) {
        const Path path = folder / from_utf8(fresh_name(suffix));
        // Held until it is in place: the handle that writes it also renames it, so what
        // goes into place is these bytes, whatever happens at the fresh name meanwhile.
        Handle f{CreateFileW(wide(path).c_str(), GENERIC_WRITE | DELETE | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!f) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            return error_of(code);
        }
        // Removed when the handle closes, a crash's closing included, until it is renamed.
        const bool marked = set_removed_on_close(f.h, true);
        const auto discard = [&](DWORD code) -> Result<Name> {
            if (!marked || !set_removed_on_close(f.h, true)) (void)mark_removed(f.h);
            return error_of(code);
        };
        size_t done = 0;
        while (done < bytes.size()) {
            const DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
            DWORD n = 0;
            if (!WriteFile(f.h, bytes.data() + done, want, &n, nullptr)) return discard(GetLastError());
            done += n;
        }
        if (const DWORD code = flush_handle(f.h, target)) return discard(code);
        note_step(Step::Rename, target);
        if (marked && !set_removed_on_close(f.h, false)) return discard(GetLastError());
        const DWORD code = rename_handle(f.h, wide(target), replace);
        if (code == 0) {
            if (auto s = sync_folder(folder_of(target)); !s) return Error{s.error()};
            return Name::Free;
        }
        if (replace == Replace::Never && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
            (void)discard(code);
            return Name::Taken;
        }
        return discard(code);
    }
    return Error{"no fresh name is free in this folder"};
}

Status remove_file(const Path& path) {
    const Path parent = path.has_parent_path() ? path.parent_path() : Path(".");
    auto folder = files::canonical(parent);
    return remove_entry(path, folder ? std::optional<Path>(std::move(*folder)) : std::nullopt);
}

Status remove_tree(const Path& path) {
    auto entries = files::list_entries(path);
    if (!entries) return Error{entries.error()};
    const auto resolved = files::canonical(path);
    const std::optional<Path> folder = resolved ? std::optional<Path>(*resolved) : std::nullopt;
    for (const Entry& e : *entries) {
        const Path child = path / e.name;
        if (e.kind == Kind::Directory) {
            if (auto s = files::remove_tree(child); !s) return s;
        } else if (auto s = remove_entry(child, folder); !s) {
            return s;
        }
    }
    if (!RemoveDirectoryW(wide(path).c_str())) return last_error();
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
    if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, -1)));
}

Result<std::optional<FileReader>> FileReader::open(const Path& path, size_t max_bytes) {
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    FileReader r;
    r.native_ = reinterpret_cast<intptr_t>(h);
    r.max_bytes_ = max_bytes;
    // As read_file: a pipe or a console would make the read wait for ever.
    if (GetFileType(h) != FILE_TYPE_DISK) return error_of(ERROR_NOT_SUPPORTED);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) return last_error();
    if (uint64_t(size.QuadPart) > max_bytes) return std::optional<FileReader>();
    r.size_ = uint64_t(size.QuadPart);
    return std::optional<FileReader>(std::move(r));
}

Result<bool> FileReader::read_some(std::string& into, size_t bytes) {
    // Through a buffer of its own: `into` grows only by what was read, so a caller that
    // reserved the size never has it moved.
    char chunk[65536];
    for (size_t done = 0; done < bytes;) {
        // One byte past the bound tells a file that grew.
        const DWORD want = DWORD(std::min<uint64_t>({sizeof chunk, bytes - done, max_bytes_ + 1 - read_}));
        DWORD n = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(native_), chunk, want, &n, nullptr)) return last_error();
        if (n == 0) return true;
        into.append(chunk, n);
        read_ += n;
        done += n;
        if (read_ > max_bytes_) {
            too_large_ = true;
            return error_of(ERROR_FILE_TOO_LARGE);
        }
    }
    return false;
}

// --- OpenEntry ---

Result<std::optional<OpenEntry>> OpenEntry::open(const Path& path, Access access) {
    DWORD desired = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    if (access == Access::Read) desired |= GENERIC_READ;
    if (access == Access::Change) desired |= DELETE;
    const HANDLE h = CreateFileW(wide(path).c_str(), desired, kShareAll, nullptr, OPEN_EXISTING, kOpenItself, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (missing(code)) return std::optional<OpenEntry>();
        return error_of(code);
    }
    OpenEntry e;
    e.native_ = reinterpret_cast<intptr_t>(h);
    e.path_ = path;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        // A device (\\.\NUL) has no such information: it is no entry to act on.
        e.kind_ = Kind::Other;
        e.resolved_ = Path(wide(path));
        return std::optional<OpenEntry>(std::move(e));
    }
    e.kind_ = kind_from(tag.FileAttributes, tag.ReparseTag);
    auto resolved = final_path(h);
    if (!resolved) return Error{resolved.error()};
    e.resolved_ = std::move(*resolved);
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

void OpenEntry::identify() const {
    if (identified_ || native_ == -1) return;
    identified_ = file_id(reinterpret_cast<HANDLE>(native_), id_, id_high_);
}

bool OpenEntry::same_as(const OpenEntry& other) const {
    identify();
    other.identify();
    return identified_ && other.identified_ && id_ == other.id_ && id_high_ == other.id_high_;
}

Result<std::optional<Path>> resolve_entry(const Path& path) {
    Handle f{CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kOpenItself,
                         nullptr)};
    if (!f) {
        const DWORD code = GetLastError();
        if (missing(code)) return std::optional<Path>();
        return error_of(code);
    }
    auto resolved = final_path(f.h);
    if (!resolved) return Error{resolved.error()};
    return std::optional<Path>(std::move(*resolved));
}

void OpenEntry::close() {
    if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, -1)));
}

Result<std::optional<std::string>> OpenEntry::read_at_most(size_t max_bytes) {
    if (native_ == -1) return error_of(ERROR_INVALID_HANDLE);
    if (kind_ == Kind::Directory) return error_of(ERROR_ACCESS_DENIED);
    return read_handle_at_most(reinterpret_cast<HANDLE>(native_), max_bytes);
}

Status OpenEntry::remove() {
    if (native_ == -1) return error_of(ERROR_INVALID_HANDLE);
    identify();  // to tell it from a file saved under its name afterwards
    if (const DWORD code = mark_removed(reinterpret_cast<HANDLE>(native_))) return error_of(code);
    close();
    if (identified_ && !left(path_, id_, id_high_)) return error_of(ERROR_ACCESS_DENIED);
    return {};
}

Result<Name> OpenEntry::rename(const Path& to, Replace replace) {
    if (native_ == -1) return error_of(ERROR_INVALID_HANDLE);
    note_step(Step::Rename, to);
    const DWORD code = rename_handle(reinterpret_cast<HANDLE>(native_), wide(to), replace, kind_ == Kind::Directory);
    if (code == 0) {
        const Path from_folder = folder_of(path_);
        path_ = to;
        // The new name lasts; so does the old one's going, where the entry left a folder.
        if (auto s = sync_folder(folder_of(to)); !s) return Error{s.error()};
        if (from_folder != folder_of(to)) (void)sync_folder(from_folder);
        return Name::Free;
    }
    if (replace == Replace::Never && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) return Name::Taken;
    return error_of(code);
}

// --- FolderHold ---

void FolderHold::release() {
    if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

Status FolderHold::remove() {
    // Let go first: a folder removed while a handle is open on it stays until that
    // handle closes (Wine). No maker comes back to a folder once it was taken.
    release();
    if (!RemoveDirectoryW(wide(path_).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND) {
        return last_error();
    }
    return {};
}

Result<FolderHold> FolderHold::create(const Path& folder, std::string_view suffix) {
    for (int i = 0; i < kFreshTries; ++i) {
        auto made = create_fresh_folder(folder, suffix);
        if (!made) return Error{made.error()};
        // Shares no deleting: while it is open no one removes or renames the folder; a
        // remover's handle open on it already makes this open fail, and another name is made.
        HANDLE h = CreateFileW(wide(*made).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        FolderHold hold;
        hold.path_ = std::move(*made);
        hold.native_ = reinterpret_cast<intptr_t>(h);
        return hold;
    }
    return Error{"no fresh name is free in this folder"};
}

std::optional<FolderHold> FolderHold::take(const Path& path) {
    // Asking to delete fails while a holder shares no deleting; this handle shares none
    // either, so a maker's open and another taker's fail while it is held.
    HANDLE h = CreateFileW(wide(path).c_str(), DELETE | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    FolderHold hold;
    hold.path_ = path;
    hold.native_ = reinterpret_cast<intptr_t>(h);
    return hold;
}

}  // namespace files
