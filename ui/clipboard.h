// The clipboard reader the editor window installs into the EditorState; text fields
// paste through it. A paste keeps a few dozen characters of what may be a huge
// clipboard, so the reader is told how many can be kept and reads no further than it
// must (paste_part).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/utf8.h"
#include "ui/presets/unicode.h"

class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    // [main-thread] What a paste of at most max_chars characters keeps of the clipboard's
    // text (paste_part), as UTF-8; none when it holds no text, the text is empty or the
    // clipboard cannot be read.
    virtual std::optional<std::string> read_text(size_t max_chars) = 0;
};

// What a paste keeps of a text: white space trimmed from both ends, then the first
// max_chars characters, as UTF-8. `next` gives the text a character at a time and none
// at its end. Past the last character kept it reads only the white space that follows
// (which counts when more text comes after it) and the one character after that.
template <class Next>
    requires std::is_invocable_r_v<std::optional<char32_t>, Next&>
std::string paste_part(Next&& next, size_t max_chars) {
    std::string kept;
    size_t count = 0;
    std::u32string blanks;  // white space after the last kept character
    while (count < max_chars) {
        const std::optional<char32_t> c = next();
        if (!c) break;  // white space at the end is dropped
        if (unicode::is_white_space(*c)) {
            if (count > 0 && count + blanks.size() < max_chars) blanks += *c;
            continue;
        }
        for (const char32_t b : blanks) utf8::append(kept, b);
        count += blanks.size();
        blanks.clear();
        if (count == max_chars) break;
        utf8::append(kept, *c);
        ++count;
    }
    return kept;
}

// The same over UTF-8 text (damaged bytes read as U+FFFD).
inline std::string paste_part(std::string_view text, size_t max_chars) {
    size_t i = 0;
    return paste_part(
        [&]() -> std::optional<char32_t> {
            if (i >= text.size()) return std::nullopt;
            return utf8::next(text, i);
        },
        max_chars);
}
