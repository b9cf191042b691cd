#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <system_error>
#include <utility>

#include "platform/files/files.h"
#include "base/utf8.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace files {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error last_error() { return Error{os_error_text(int(GetLastError()))}; }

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

}  // namespace

std::string os_error_text(int code) { return win32::os_error(static_cast<unsigned long>(code)); }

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

Result<Path> canonical(const Path& path) {
    Handle f{open_for_info(wide(path))};
    if (!f) return last_error();
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(f.h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return last_error();
        if (n < out.size()) {
            out.resize(n);
            return Path(out);
        }
        out.resize(n + 1);
    }
}

Result<std::vector<Entry>> list_entries(const Path& folder) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(wide(folder / L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<Entry>{};  // an empty drive root
        return last_error();
    }
    std::vector<Entry> entries;
    do {
        if (!std::wcscmp(data.cFileName, L".") || !std::wcscmp(data.cFileName, L"..")) continue;
        entries.push_back(Entry{Path(data.cFileName), kind_from(data.dwFileAttributes, data.dwReserved0)});
    } while (FindNextFileW(find, &data));
    const DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES) return Error{os_error_text(int(end))};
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
    return {};
}

Result<std::string> read_file(const Path& path) {
    Handle f{CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!f) return last_error();
    // A pipe or a console would make the read wait for ever.
    if (GetFileType(f.h) != FILE_TYPE_DISK) return Error{os_error_text(ERROR_NOT_SUPPORTED)};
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
    // As read_file: a pipe or a console would make the read wait for ever.
    if (GetFileType(f.h) != FILE_TYPE_DISK) return Error{os_error_text(ERROR_NOT_SUPPORTED)};
    std::string out;
    // The size is checked first; the capped read below holds to the bound should it lie.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(f.h, &size)) {
        if (uint64_t(size.QuadPart) > max_bytes) return std::optional<std::string>();
        out.reserve(size_t(size.QuadPart));
    }
    char chunk[16384];
    while (out.size() <= max_bytes) {
        const DWORD want = DWORD(std::min<size_t>(sizeof chunk, max_bytes + 1 - out.size()));
        DWORD n = 0;
        if (!ReadFile(f.h, chunk, want, &n, nullptr)) return last_error();
        if (n == 0) return std::optional<std::string>(std::move(out));
        out.append(chunk, n);
    }
    return std::optional<std::string>();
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
    Handle f{CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr)};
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
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
    return {};
}

Result<Name> create_file(const Path& path, std::span<const uint8_t> bytes) {
    const std::wstring p = wide(path);
    // CREATE_NEW: fails on anything at the path, a link included, so nothing is written
    // through a link or into another writer's file.
    Handle f{CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr)};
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
    if (!CloseHandle(std::exchange(f.h, INVALID_HANDLE_VALUE))) return failed(GetLastError());
    return Name::Free;
}

Result<Name> rename_no_replace(const Path& from, const Path& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) return Name::Free;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Name::Taken;
    return Error{os_error_text(int(code))};
}

Status remove_file(const Path& path) {
    const std::wstring p = wide(path);
    const DWORD attributes = GetFileAttributesW(p.c_str());
    // A link to a folder is itself a (reparse) folder entry.
    const bool folder_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!(folder_link ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str()))) return last_error();
    return {};
}

Status remove_tree(const Path& path) {
    auto entries = files::list_entries(path);
    if (!entries) return Error{entries.error()};
    for (const Entry& e : *entries) {
        const Path child = path / e.name;
        if (e.kind == Kind::Directory) {
            if (auto s = files::remove_tree(child); !s) return s;
        } else if (auto s = files::remove_file(child); !s) {
            return s;
        }
    }
    if (!RemoveDirectoryW(wide(path).c_str())) return last_error();
    return {};
}

}  // namespace files
