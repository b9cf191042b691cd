// The clipboard reader the editor window installs into the EditorState: the part of
// the clipboard's Unicode text that a paste keeps, as UTF-8. Windows only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/clipboard.h"

namespace clipboard {

// paste_part of the clipboard's CF_UNICODETEXT (unpaired surrogates become U+FFFD),
// decoded only as far as that needs; none when there is no text, the text is empty, or
// the clipboard cannot be opened or read. [main-thread]
std::optional<std::string> read_text(size_t max_chars);

class Reader final : public ClipboardReader {
public:
    std::optional<std::string> read_text(size_t max_chars) override { return clipboard::read_text(max_chars); }
};

}  // namespace clipboard
