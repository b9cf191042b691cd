// UTF-8 checks and UTF-8 <-> UTF-16 conversions for file names and file texts.
// Everything inside is UTF-8; UTF-16 only at the Windows boundary. Decoding goes
// through base/utf8.h, so a damaged byte reads as U+FFFD everywhere alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace utf {

// Whether every byte belongs to a well-formed UTF-8 sequence.
inline bool is_valid(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        if (utf8::next(text, i) == utf8::kReplacement) {
            // A real U+FFFD is three bytes; a damaged byte advances by one.
            if (i - at != 3) return false;
        }
    }
    return true;
}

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

// The text with every damaged byte replaced by U+FFFD.
inline std::string repair(std::string_view text) {
    if (is_valid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) append_utf8(out, utf8::next(text, i));
    return out;
}

// UTF-16 of the text (damaged bytes as U+FFFD).
inline std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// UTF-8 of UTF-16 units; a lone surrogate gives none, or U+FFFD when `lossy`.
template <class Unit>
std::optional<std::string> from_utf16(std::basic_string_view<Unit> units, bool lossy) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = char16_t(units[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && char16_t(units[i + 1]) >= 0xDC00 &&
            char16_t(units[i + 1]) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char16_t(units[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (!lossy) return std::nullopt;
            c = utf8::kReplacement;
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace utf
