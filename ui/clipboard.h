// The clipboard reader the editor window installs into the EditorState; text fields
// paste through it.
#pragma once

#include <optional>
#include <string>

class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    // [main-thread] The clipboard's text as UTF-8; none when it holds no text, the
    // text is empty or the clipboard cannot be read.
    virtual std::optional<std::string> read_text() = 0;
};
