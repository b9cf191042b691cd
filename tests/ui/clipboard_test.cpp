// What a paste keeps of the clipboard's text, and that it reads no further than that
// needs: a clipboard may hold megabytes, a field keeps 64 characters.
#include "ui/clipboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A text of `length` characters read through paste_part, counting the reads.
struct Source {
    std::u32string text;
    size_t reads = 0;

    std::string keep(size_t max_chars) {
        size_t i = 0;
        return paste_part(
            [&]() -> std::optional<char32_t> {
                ++reads;
                if (i >= text.size()) return std::nullopt;
                return text[i++];
            },
            max_chars);
    }
};

TEST(PastePart, KeepsWhatAPasteOfTheWholeTextKeeps) {
    struct Case {
        const char* name;
        std::string text;
        size_t max_chars;
        std::string want;
    };
    const Case cases[] = {
        {"trimmed at both ends", "  a\tb\nc \r\n", 64, "a\tb\nc"},
        {"Unicode white space", "\u3000\u00A0name\u2003", 64, "name"},
        {"cut after max_chars", "abcdef", 4, "abcd"},
        {"blanks before the text do not count", "   abcdef", 3, "abc"},
        {"a blank at the cut stays when text follows it", "abc def", 4, "abc "},
        {"blanks at the end go, also at the cut", "abc    ", 4, "abc"},
        {"a run of blanks is cut with the rest", "ab    cd", 4, "ab  "},
        {"only white space keeps nothing", " \t ", 64, ""},
        {"no room keeps nothing", "abc", 0, ""},
        {"multi-byte text counts characters", "Grüße aus Köln", 5, "Grüße"},
        {"damaged bytes read as U+FFFD", "a\xFF" "b", 64, "a\xEF\xBF\xBD" "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(paste_part(c.text, c.max_chars), c.want) << c.name;
}

TEST(PastePart, ReadsNoFurtherThanItNeeds) {
    Source huge{std::u32string(1'000'000, U'x')};
    EXPECT_EQ(huge.keep(64), std::string(64, 'x'));
    EXPECT_EQ(huge.reads, 64u) << "the characters kept, nothing after them";

    Source none{U"abc"};
    EXPECT_EQ(none.keep(0), "");
    EXPECT_EQ(none.reads, 0u);

    // Past the cut only the blanks that follow, to learn whether text comes after them.
    Source blanks{U"ab" + std::u32string(1000, U' ') + U"c" + std::u32string(1'000'000, U'x')};
    EXPECT_EQ(blanks.keep(3), "ab ");
    EXPECT_EQ(blanks.reads, 2u + 1000u + 1u);
}

}  // namespace
