#include "host/clipboard.h"

#include <windows.h>

#include <string_view>

#include "platform/win32/utf16.h"

namespace clipboard {

std::optional<std::string> read_text() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Up to the terminating 0, but never past the block: the owner may have
            // put text there without one.
            const size_t capacity = GlobalSize(data) / sizeof(wchar_t);
            size_t n = 0;
            while (n < capacity && units[n] != 0) ++n;
            std::string utf8 = win32::to_utf8(std::wstring_view(units, n));
            if (!utf8.empty()) text = std::move(utf8);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace clipboard
