// C strings at the CLAP boundary: checking host text for UTF-8 and writing our
// text into the host's fixed buffers, cut at a byte count.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace clapbind {

// The byte offset of the first invalid UTF-8 sequence in `text`, or nullopt
// when all of it is valid. Overlong forms, surrogates and code points above
// U+10FFFF are invalid.
std::optional<size_t> utf8_error_position(std::string_view text) noexcept;

// A host's NUL-terminated text as a view when it is valid UTF-8; else
// "Encountered string containing invalid UTF-8 at position {}". A null pointer
// reads as "Plugin method was called with null {} pointer" with `what`.
Result<std::string_view> read_utf8(const char* text, std::string_view what = "string");

// Copies at most capacity - 1 bytes of `text` to `out` and a NUL after them;
// answers the bytes copied (0, and nothing written, for capacity 0). The cut
// falls on a byte, not a character. [any thread] no allocation
size_t write_c_string(char* out, size_t capacity, std::string_view text) noexcept;

template <size_t N>
size_t write_c_string(char (&out)[N], std::string_view text) noexcept {
    return write_c_string(out, N, text);
}

}  // namespace clapbind
