// Text at the VST 3 boundary: UTF-8 inside, UTF-16 in String128 and the
// unicode class info, fixed-size char arrays in the factory records.
// Invalid sequences become U+FFFD; cuts never split a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf16 {

std::u16string from_utf8(std::string_view text);
std::string to_utf8(std::u16string_view text);

// The text at s up to its NUL, reading at most max units; null reads as "".
std::u16string_view view(const char16_t* s, size_t max = 0x10000);

// Copies text into dst[capacity] with a NUL, cut at a character boundary.
void copy(char16_t* dst, size_t capacity, std::u16string_view text);
inline void copy_utf8(char16_t* dst, size_t capacity, std::string_view text) {
    copy(dst, capacity, from_utf8(text));
}

}  // namespace utf16

namespace utf8 {

// Copies text into dst[capacity] with a NUL, cut at a UTF-8 character boundary.
void copy(char* dst, size_t capacity, std::string_view text);

// The text at s up to its NUL, reading at most max bytes; null reads as "".
std::string_view view(const char* s, size_t max);

}  // namespace utf8
