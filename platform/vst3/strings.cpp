#include "platform/vst3/strings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace utf16 {

std::u16string from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = utf8::next(text, i);
        if (cp < 0x10000) {
            out += char16_t(cp);
        } else {
            cp -= 0x10000;
            out += char16_t(0xD800 | (cp >> 10));
            out += char16_t(0xDC00 | (cp & 0x3FF));
        }
    }
    return out;
}

std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = utf8::kReplacement;
        }
        utf8::append(out, u);
    }
    return out;
}

std::u16string_view view(const char16_t* s, size_t max) {
    if (!s) return {};
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return {s, n};
}

void copy(char16_t* dst, size_t capacity, std::u16string_view text) {
    if (!dst || capacity == 0) return;
    size_t n = std::min(text.size(), capacity - 1);
    // Never leave half of a surrogate pair at the end.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::memcpy(dst, text.data(), n * sizeof(char16_t));
    dst[n] = 0;
}

}  // namespace utf16

namespace utf8 {

void copy(char* dst, size_t capacity, std::string_view text) {
    if (!dst || capacity == 0) return;
    size_t n = std::min(text.size(), capacity - 1);
    // Back up to the start of a character when the cut falls inside one.
    if (n < text.size())
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

std::string_view view(const char* s, size_t max) {
    if (!s) return {};
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return {s, n};
}

}  // namespace utf8
