// The shared UTF-8 decoder: what counts as valid, and how damaged text reads in
// each of its two replacement modes.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, DamagedTextReadsInBothModes) {
    struct Case {
        const char* name;
        std::string_view text;
        size_t first_invalid;
        std::string each_byte, each_part;
    };
    const Case cases[] = {
        {"ascii", "Morvex", 6, "Morvex", "Morvex"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", 9, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {"empty", "", 0, "", ""},
        {"lone continuation", "ab\x80", 2, "ab" + R, "ab" + R},
        {"cut at the end", "a\xF0\x9F\x8E", 1, "a" + R + R + R, "a" + R},
        {"cut by another byte", "\xE2\x82x", 0, R + R + "x", R + "x"},
        {"overlong", "\xC0\xAF", 0, R + R, R + R},
        {"overlong three bytes", "\xE0\x80\xAF", 0, R + R + R, R + R + R},
        {"surrogate", "\xED\xA0\x80", 0, R + R + R, R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, R + R + R + R, R + R + R + R},
        {"0xFF", "ok\xFF", 2, "ok" + R, "ok" + R},
        // Past runs of eight ASCII bytes, which are checked a word at a time.
        {"after a run of ASCII", "abcdefghij\xFFk", 10, "abcdefghij" + R + "k", "abcdefghij" + R + "k"},
        {"inside the second word", "abcdefgh\xC3\xA9\x80xyz", 10, "abcdefgh\xC3\xA9" + R + "xyz",
         "abcdefgh\xC3\xA9" + R + "xyz"},
        {"cut at the end of a word", "abcdefg\xC3", 7, "abcdefg" + R, "abcdefg" + R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::first_invalid(c.text), c.first_invalid) << c.name;
        EXPECT_EQ(utf8::to_valid(c.text, utf8::Replace::EachByte), c.each_byte) << c.name;
        EXPECT_EQ(utf8::to_valid(c.text, utf8::Replace::EachMaximalPart), c.each_part) << c.name;
        // next walks the same way, one scalar value at a time.
        std::string walked;
        for (size_t i = 0; i < c.text.size();) utf8::append(walked, utf8::next(c.text, i));
        EXPECT_EQ(walked, c.each_byte) << c.name;
    }
}

TEST(Utf8, EncodesEveryLengthAndDecodesItBack) {
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F3B5', U'\U0010FFFF'}) {
        std::string text;
        utf8::append(text, c);
        const utf8::Sequence s = utf8::at(text, 0);
        EXPECT_TRUE(s.valid) << uint32_t(c);
        EXPECT_EQ(s.value, c);
        EXPECT_EQ(s.length, text.size());
    }
}

}  // namespace
