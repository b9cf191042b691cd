// Clipboard text set through the system and read back as UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "host/clipboard.h"

namespace {

// Puts `units` (with a terminating 0) on the clipboard as CF_UNICODETEXT.
void set_text(std::wstring units) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const size_t bytes = (units.size() + 1) * sizeof(wchar_t);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(g), units.c_str(), bytes);
    GlobalUnlock(g);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, g), nullptr);
    CloseClipboard();
}

void set_bitmap_only() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HDC screen = GetDC(nullptr);
    SetClipboardData(CF_BITMAP, CreateCompatibleBitmap(screen, 4, 4));
    ReleaseDC(nullptr, screen);
    CloseClipboard();
}

TEST(Clipboard, TextComesBackAsUtf8) {
    struct Case {
        const char* name;
        std::wstring units;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"ASCII", L"Init", "Init"},
        {"accents and a pair", L"Gr\u00fc\u00dfe \U0001F39B", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\x9B"},
        {"unpaired surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", "a\xEF\xBF\xBD" "b"},
        {"a high surrogate at the end", std::wstring(L"ab") + wchar_t(0xDBFF), "ab\xEF\xBF\xBD"},
        {"empty text", L"", std::nullopt},
    };
    clipboard::Reader reader;
    for (const Case& c : cases) {
        set_text(c.units);
        EXPECT_EQ(clipboard::read_text(64), c.want) << c.name;
        EXPECT_EQ(reader.read_text(64), c.want) << c.name;
    }
}

// What a paste keeps, read from the clipboard's block as far as that needs and no further.
TEST(Clipboard, ReadsOnlyWhatAPasteKeeps) {
    struct Case {
        const char* name;
        std::wstring units;
        size_t max_chars;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"a huge text gives its first characters", std::wstring(4'000'000, L'x'), 64, std::string(64, 'x')},
        {"trimmed at both ends", L"  Bass\tlead \r\n", 64, "Bass\tlead"},
        {"a blank at the cut stays when text follows", L"abc def", 4, "abc "},
        {"a pair counts as one character", L"\U0001F39B\U0001F39Bz", 2, "\xF0\x9F\x8E\x9B\xF0\x9F\x8E\x9B"},
        {"no room: text, but nothing kept", L"abc", 0, ""},
        {"only white space: nothing kept", L" \t ", 64, ""},
    };
    for (const Case& c : cases) {
        set_text(c.units);
        EXPECT_EQ(clipboard::read_text(c.max_chars), c.want) << c.name;
    }
}

TEST(Clipboard, NoTextGivesNone) {
    set_bitmap_only();
    EXPECT_EQ(clipboard::read_text(64), std::nullopt);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(clipboard::read_text(64), std::nullopt);
}

}  // namespace
