#include "platform/clap/strings.h"

#include <cstring>

#include "base/utf8.h"
#include "platform/clap/instance.h"

namespace clapbind {

std::optional<size_t> utf8_error_position(std::string_view text) noexcept {
    const size_t at = utf8::first_invalid(text);
    if (at == text.size()) return std::nullopt;
    return at;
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
