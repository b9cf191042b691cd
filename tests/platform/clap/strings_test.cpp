#include "platform/clap/strings.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace clapbind;

TEST(Utf8, FirstInvalidPosition) {
    struct Case {
        const char* name;
        std::string_view text;
        std::optional<size_t> want;
    };
    const Case cases[] = {
        {"ascii", "Morvex", std::nullopt},
        {"two, three and four bytes", "\xC3\xA9\xE2\x80\x9C\xF0\x9F\x8E\xB5", std::nullopt},
        {"empty", "", std::nullopt},
        {"lone continuation", "ab\x80", 2},
        {"truncated sequence at end", "abc\xE2\x80", 3},
        {"overlong slash", "x\xC0\xAF", 1},
        {"surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"bad continuation", "\xE2\x28\xA1", 0},
        {"0xFF byte", "ok\xFF", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_error_position(c.text), c.want) << c.name;
}

TEST(Utf8, ReadUtf8ReportsThePosition) {
    auto ok = read_utf8("separate");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "separate");
    EXPECT_EQ(read_utf8("Mor\xFFvex").error(), "Encountered string containing invalid UTF-8 at position 3");
    EXPECT_EQ(read_utf8(nullptr, "title").error(), "Plugin method was called with null title pointer");
}

TEST(WriteCString, CutsAtTheByteCapacity) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(write_c_string(buf, 4, "12.0 dB"), 3u);
    EXPECT_STREQ(buf, "12.");
    EXPECT_EQ(buf[4], '#');  // nothing beyond the capacity
    EXPECT_EQ(write_c_string(buf, 1, "12.0 dB"), 0u);
    EXPECT_STREQ(buf, "");
    buf[0] = '#';
    EXPECT_EQ(write_c_string(buf, 0, "12.0 dB"), 0u);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(write_c_string(nullptr, 10, "x"), 0u);

    char name[256];
    std::string long_name(300, 'n');
    EXPECT_EQ(write_c_string(name, long_name), 255u);
    EXPECT_EQ(std::strlen(name), 255u);
}

}  // namespace
