#include "platform/vst3/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, RoundTripKeepsAstralCharacters) {
    std::string text = "Gain \xC2\xB5 \xE2\x82\xAC \xF0\x9F\x8E\xB8";  // µ € 🎸
    std::u16string wide = utf16::from_utf8(text);
    EXPECT_EQ(wide, u"Gain \u00B5 \u20AC \U0001F3B8");
    EXPECT_EQ(utf16::to_utf8(wide), text);
}

TEST(Utf16, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string want;
    };
    const Case cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence at the end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"overlong encoding", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16::from_utf8(c.utf8), c.want) << c.name;
    EXPECT_EQ(utf16::to_utf8(u"x\xD800y"), "x\xEF\xBF\xBDy");
}

TEST(Utf16, CopyCutsBeforeAHalfSurrogatePair) {
    char16_t buf[4];
    utf16::copy(buf, 4, u"ab\U0001F3B8");  // room for three units: a, b and half the pair
    EXPECT_EQ(std::u16string(buf), u"ab");
    utf16::copy(buf, 4, u"abc");
    EXPECT_EQ(std::u16string(buf), u"abc");
    utf16::copy(buf, 1, u"abc");
    EXPECT_EQ(buf[0], 0);
}

TEST(Utf8, CopyCutsAtACharacterBoundary) {
    char buf[5];
    utf8::copy(buf, 5, "ab\xE2\x82\xAC");  // "ab€": four bytes fit, the euro sign needs five
    EXPECT_STREQ(buf, "ab");
    utf8::copy(buf, 5, "abcd");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(utf8::view(nullptr, 10), "");
}

}  // namespace
