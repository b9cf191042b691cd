// UTF-8 inside, UTF-16 at the Win32 boundary: the wide-string forms of base/utf8.h's
// conversions, so every Win32 caller converts alike (unpaired surrogates and damaged
// UTF-8 become U+FFFD, nothing is dropped silently).
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace win32 {

inline std::string to_utf8(std::u16string_view text) { return *utf8::from_utf16(text, /*lossy=*/true); }

#ifdef _WIN32
// wchar_t is UTF-16 on Windows.
inline std::string to_utf8(std::wstring_view text) { return *utf8::from_utf16(text, /*lossy=*/true); }
inline std::wstring to_wide(std::string_view text) {
    const std::u16string u = utf8::to_utf16(text);
    return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}
#endif

}  // namespace win32
