#include "host/clipboard.h"

#include <windows.h>

#include <string_view>

#include "base/utf8.h"

namespace clipboard {

std::optional<std::string> read_text(size_t max_chars) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Up to the terminating 0, but never past the block: the owner may have
            // put text there without one.
            const std::wstring_view block(units, GlobalSize(data) / sizeof(wchar_t));
            if (!block.empty() && block[0] != 0) {
                size_t i = 0;
                text = paste_part(
                    [&]() -> std::optional<char32_t> {
                        if (i >= block.size() || block[i] == 0) return std::nullopt;
                        const char32_t c = utf8::next_utf16(block, i);
                        return utf8::is_surrogate(c) ? utf8::kReplacement : c;
                    },
                    max_chars);
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace clipboard
