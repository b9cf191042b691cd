// The one UTF-8 decoder, for everything that reads text a character at a time
// (glyph drawing, the badge, key names, parameter texts, host strings at the
// CLAP boundary, the VST3 strings, the state's strings, the art tool's letter
// spacing), its encoder, and the UTF-16 conversions of the Windows boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// What starts at text[i] (i < text.size()): a valid sequence, with its scalar
// value and length, or an invalid one (overlong, surrogate, above U+10FFFF, a
// byte that starts nothing, cut short), whose length is that of its maximal
// subpart: the longest start of a valid sequence there, at least one byte.
struct Sequence {
    char32_t value;  // kReplacement when invalid
    uint8_t length;
    bool valid;
};

inline Sequence at(std::string_view text, size_t i) noexcept {
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};
    // The length, the lead's bits, and the range allowed for the second byte,
    // which rules out overlong forms, surrogates and values above U+10FFFF.
    uint8_t length = 0, lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    uint8_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
        const uint8_t b = byte(i + k);
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
        c = c << 6 | (b & 0x3F);
    }
    if (k < length) return {kReplacement, k, false};
    return {c, length, true};
}

// How invalid text reads: one U+FFFD for each byte of an invalid sequence (so
// damaged text shows every bad byte and never stalls), or one for each of its
// maximal subparts (Unicode's recommended practice; the state's strings).
enum class Replace : uint8_t { EachByte, EachMaximalPart };

// One scalar value from text[i] (i < text.size()), advancing i.
inline char32_t next(std::string_view text, size_t& i, Replace replace = Replace::EachByte) noexcept {
    const Sequence s = at(text, i);
    i += s.valid || replace == Replace::EachMaximalPart ? s.length : 1;
    return s.value;
}

// The byte offset of the first invalid sequence; text.size() when all is valid.
inline size_t first_invalid(std::string_view text) noexcept {
    size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII eight bytes at a time: a file of megabytes is checked in a few
        // milliseconds.
        for (uint64_t word; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
        }
        if (i == text.size()) break;
        const Sequence s = at(text, i);
        if (!s.valid) return i;
        i += s.length;
    }
    return i;
}

// Appends the UTF-8 form of a scalar value.
inline void append(std::string& out, char32_t c) {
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

// The text with every invalid sequence replaced by U+FFFD as `replace` says;
// valid text comes back as it was.
inline std::string to_valid(std::string_view text, Replace replace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Sequence s = at(text, i);
        const size_t n = s.valid || replace == Replace::EachMaximalPart ? s.length : 1;
        if (s.valid)
            out.append(text.substr(i, n));
        else
            append(out, kReplacement);
        i += n;
    }
    return out;
}

inline bool is_valid(std::string_view text) noexcept { return first_invalid(text) == text.size(); }

// UTF-16 of the text; invalid bytes read as U+FFFD, one each.
inline std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = next(text, i);
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

constexpr bool is_surrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }

// One scalar value from units[i] (i < units.size()), advancing i: a surrogate pair
// gives its value, an unpaired surrogate itself (for the caller to refuse or replace).
template <class Unit>
char32_t next_utf16(std::basic_string_view<Unit> units, size_t& i) noexcept {
    const char32_t c = char16_t(units[i++]);
    if (c >= 0xD800 && c <= 0xDBFF && i < units.size()) {
        const char32_t low = char16_t(units[i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return c;
}

// UTF-8 of UTF-16 units (char16_t, or wchar_t on Windows). An unpaired surrogate
// gives none, or U+FFFD when `lossy`.
template <class Unit>
std::optional<std::string> from_utf16(std::basic_string_view<Unit> units, bool lossy) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size();) {
        char32_t c = next_utf16(units, i);
        if (is_surrogate(c)) {
            if (!lossy) return std::nullopt;
            c = kReplacement;
        }
        append(out, c);
    }
    return out;
}

}  // namespace utf8
