// How the preset and library readers cut a text: lines at "\n" (a "\r" before it
// dropped, no empty line after a final "\n"), numbered from 1, after a UTF-8 byte-order
// mark that an editor may have put first; their small number and case rules; and the
// excerpt of a bad line that a message quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace lines {

// The UTF-8 byte-order mark (U+FEFF) some editors write at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without a byte-order mark at its start.
inline std::string_view skip_bom(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

// What a message quotes of a text from a file or the user: the whole text when it is
// short, else its first max_chars characters and "…", so a line of any length makes a
// message of a line's length. Invalid bytes count as a character each. Paths get more
// room (a root, a folder and a name of ordinary lengths fit whole).
inline constexpr size_t kExcerptChars = 64;
inline constexpr size_t kPathExcerptChars = 320;
inline std::string excerpt(std::string_view text, size_t max_chars = kExcerptChars) {
    size_t end = 0;
    for (size_t n = 0; end < text.size(); ++n) {
        if (n == max_chars) return std::string(text.substr(0, end)) + "\u2026";
        (void)utf8::next(text, end);
    }
    return std::string(text);
}

// Calls f(number, line) for each line until f answers false.
template <class F>
void for_each(std::string_view text, F&& f) {
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!f(++number, line)) return;
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// A u32 in decimal: an optional '+', then digits only, no overflow.
inline std::optional<uint32_t> parse_u32(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return uint32_t(v);
}

// Equal ignoring the case of ASCII letters.
inline bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace lines
