#include "platform/clap/strings.h"

#include <cstdint>
#include <cstring>

#include "platform/clap/instance.h"

namespace clapbind {

std::optional<size_t> utf8_error_position(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        uint32_t min;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return i;
        }
        if (n - i < len) return i;
        for (size_t k = 1; k < len; ++k) {
            unsigned t = s[i + k];
            if ((t & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::nullopt;
}

Result<std::string_view> read_utf8(const char* text, std::string_view what) {
    if (!text) return Error{null_pointer_text(what)};
    std::string_view view(text);
    if (auto at = utf8_error_position(view))
        return Error{"Encountered string containing invalid UTF-8 at position " + std::to_string(*at)};
    return view;
}

size_t write_c_string(char* out, size_t capacity, std::string_view text) noexcept {
    if (!out || capacity == 0) return 0;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n) std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

}  // namespace clapbind
