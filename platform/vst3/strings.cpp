#include "platform/vst3/strings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace utf16 {

std::u16string from_utf8(std::string_view text) { return utf8::to_utf16(text); }

std::string to_utf8(std::u16string_view text) { return *utf8::from_utf16(text, true); }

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
