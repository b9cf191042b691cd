// The clipboard reader the editor window installs into the EditorState: the
// clipboard's Unicode text as UTF-8, for pasting into text fields. Windows only.
#pragma once

#include <optional>
#include <string>

#include "ui/clipboard.h"

namespace clipboard {

// The clipboard's CF_UNICODETEXT as UTF-8 (unpaired surrogates become U+FFFD); none
// when there is no text, the text is empty, or the clipboard cannot be opened or read.
// [main-thread]
std::optional<std::string> read_text();

class Reader final : public ClipboardReader {
public:
    std::optional<std::string> read_text() override { return clipboard::read_text(); }
};

}  // namespace clipboard
