// UTF-8 inside, UTF-16 at the Win32 boundary. Header-only and portable (char16_t), so
// any Win32 caller converts the same way: unpaired surrogates and damaged UTF-8 become
// U+FFFD, nothing is dropped silently.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace win32 {

inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

inline std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = utf8::kReplacement;
        }
        append_utf8(out, c);
    }
    return out;
}

inline std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

#ifdef _WIN32
// wchar_t is UTF-16 on Windows.
inline std::string to_utf8(std::wstring_view text) {
    return to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
inline std::wstring to_wide(std::string_view text) {
    const std::u16string u = to_utf16(text);
    return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}
#endif

}  // namespace win32
