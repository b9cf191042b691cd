#include "platform/win32/os_error.h"

#include <windows.h>

#include "platform/win32/utf16.h"

namespace win32 {

std::string os_error(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring description = n ? std::wstring(text, n) : L"unknown error";
    if (text) LocalFree(text);
    while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' ||
                                     description.back() == L' ' || description.back() == L'.'))
        description.pop_back();
    return to_utf8(description) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error() { return os_error(GetLastError()); }

}  // namespace win32
