// How the preset and library readers cut a text: lines at "\n" (a "\r" before it
// dropped, no empty line after a final "\n"), numbered from 1, after a UTF-8 byte-order
// mark that an editor may have put first, each read up to kMaxLineBytes; their small
// number and case rules; and the excerpt of a bad line that a message quotes.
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

// The most of one line a reader looks at. No line that the writers write comes near it
// (a name or comment is at most 16 KiB); a longer line is refused at its number, so a
// line of any length costs a reader no more than this.
inline constexpr size_t kMaxLineBytes = size_t(128) << 10;

// One line as a reader sees it: the whole line, or for a line longer than kMaxLineBytes
// (cut) its first kMaxLineBytes + 1 bytes.
struct Line {
    std::string_view text;
    bool cut = false;
};

// Cuts the next line off the front of `rest`. Of a cut line only its end is looked for
// (a byte search), nothing else of it is read.
inline Line next_line(std::string_view& rest) {
    size_t end = rest.substr(0, kMaxLineBytes + 2).find('\n');
    if (end == std::string_view::npos && rest.size() > kMaxLineBytes + 2) end = rest.find('\n', kMaxLineBytes + 2);
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() <= kMaxLineBytes) return {line, false};
    return {line.substr(0, kMaxLineBytes + 1), true};
}

// What a reader says of a cut line that its first bytes do not refuse otherwise (a
// comment): "line 7: the line is longer than 128 KiB".
inline std::string too_long_message(size_t number) {
    return "line " + std::to_string(number) + ": the line is longer than " + std::to_string(kMaxLineBytes >> 10) + " KiB";
}

// Calls f(number, line) for each Line until f answers false.
template <class F>
void for_each(std::string_view text, F&& f) {
    for (size_t number = 1; !text.empty(); ++number) {
        if (!f(number, next_line(text))) return;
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
