// The native text prompt on real windows: its popup and class, typing into the edit
// box by messages, and every way it answers (Enter, Escape, losing activation, being
// destroyed, the asker dropping its reply).
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "host/prompt.h"
#include "platform/win32/utf16.h"
#include "tests/platform/win32/test_window.h"

namespace {

using testwin::pump;

HWND find_popup() { return FindWindowW(prompt::TextPrompt::class_name().c_str(), nullptr); }

HWND edit_of(HWND popup) { return FindWindowExW(popup, nullptr, L"EDIT", nullptr); }

std::wstring text_of(HWND hwnd) {
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    return text;
}

// The slot's state: none while waiting, then the answer (none for cancel).
PromptSlot slot_of(const PromptReply& reply) { return *reply.slot.borrow(); }

// What the asker takes out: the answer, after which its popup handle is dropped.
PromptSlot take(PromptReply& reply) { return PromptReply::take(reply); }

class Prompt : public ::testing::Test {
protected:
    void SetUp() override {
        // The editor: a child of the host's window.
        editor = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 400, 300, parent.hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        if (HWND popup = find_popup()) DestroyWindow(popup);
        pump();
    }
    // Types into the edit box as a keyboard would, character by character.
    void type(HWND edit, std::string_view utf8) {
        for (wchar_t c : win32::to_wide(utf8)) SendMessageW(edit, WM_CHAR, c, 1);
    }
    void key(HWND edit, UINT vk) {
        PostMessageW(edit, WM_KEYDOWN, vk, 1);
        pump();
    }

    testwin::Parent parent;
    HWND editor = nullptr;
};

TEST_F(Prompt, OpensACentredPopupWithALabelAndTheInitialTextSelected) {
    prompt::TextPrompt opener(editor);
    PromptReply reply = opener.open("Preset Name", "Init");
    pump();
    EXPECT_FALSE(slot_of(reply).has_value());  // waiting
    HWND popup = find_popup();
    ASSERT_NE(popup, nullptr);

    const std::string name = win32::to_utf8(prompt::TextPrompt::class_name());
    EXPECT_TRUE(std::regex_match(name, std::regex("CorvanePrompt0x[0-9a-f]+"))) << name;
    EXPECT_EQ(GetWindow(popup, GW_OWNER), parent.hwnd);
    EXPECT_EQ(GetWindowLongW(popup, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongW(popup, GWL_STYLE) & (WS_POPUP | WS_VISIBLE | WS_BORDER), WS_POPUP | WS_VISIBLE | WS_BORDER);
    RECT host, r;
    GetWindowRect(parent.hwnd, &host);
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, (host.left + host.right) / 2 - 160);
    EXPECT_EQ(r.top, (host.top + host.bottom) / 2 - 42);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 84);

    EXPECT_EQ(text_of(FindWindowExW(popup, nullptr, L"STATIC", nullptr)), L"Preset Name");
    HWND edit = edit_of(popup);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(text_of(edit), L"Init");
    DWORD from = 9, to = 9;
    SendMessageW(edit, EM_GETSEL, WPARAM(&from), LPARAM(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 4u);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
}

TEST_F(Prompt, EnterAnswersTheTypedTextAndClosesThePopup) {
    prompt::TextPrompt opener(editor);
    PromptReply reply = opener.open("Name", "Init");
    HWND popup = find_popup();
    HWND edit = edit_of(popup);
    type(edit, "Warm \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x9B");  // replaces the selected text
    key(edit, VK_RETURN);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(slot_of(reply), PromptSlot(PromptAnswer("Warm \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x9B")));
}

TEST_F(Prompt, EnterInAnEmptyBoxAnswersAnEmptyTextNotACancel) {
    prompt::TextPrompt opener(editor);
    PromptReply reply = opener.open("Name", "");
    key(edit_of(find_popup()), VK_RETURN);
    EXPECT_EQ(slot_of(reply), PromptSlot(PromptAnswer("")));
}

TEST_F(Prompt, EscapeAnswersCancel) {
    prompt::TextPrompt opener(editor);
    PromptReply reply = opener.open("Name", "Init");
    HWND popup = find_popup();
    type(edit_of(popup), "abc");
    key(edit_of(popup), VK_ESCAPE);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(slot_of(reply), PromptSlot(PromptAnswer(std::nullopt)));
}

TEST_F(Prompt, LosingActivationAnswersCancel) {
    prompt::TextPrompt opener(editor);
    PromptReply reply = opener.open("Name", "Init");
    HWND popup = find_popup();
    pump();
    ASSERT_EQ(GetActiveWindow(), popup);
    SetActiveWindow(parent.hwnd);  // a click back into the host's window
    pump();
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(slot_of(reply), PromptSlot(PromptAnswer(std::nullopt)));
}

TEST_F(Prompt, TheFirstAnswerStays) {
    prompt::TextPrompt opener(editor);
    PromptReply reply = opener.open("Name", "kept");
    HWND popup = find_popup();
    HWND edit = edit_of(popup);
    SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);  // answers and destroys
    SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1);  // a window that is gone: nothing
    pump();
    EXPECT_EQ(take(reply), PromptSlot(PromptAnswer("kept")));
    EXPECT_EQ(reply.closer, nullptr);

    // Destroyed by someone else before any answer: cancel.
    PromptReply other = opener.open("Name", "x");
    DestroyWindow(find_popup());
    EXPECT_EQ(slot_of(other), PromptSlot(PromptAnswer(std::nullopt)));
}

TEST_F(Prompt, DroppingTheReplyClosesThePopup) {
    prompt::TextPrompt opener(editor);
    auto reply = std::make_unique<PromptReply>(opener.open("Name", "Init"));
    HWND popup = find_popup();
    ASSERT_TRUE(IsWindow(popup));
    reply.reset();
    EXPECT_FALSE(IsWindow(popup));
    pump();

    // A reply whose popup has already answered closes nothing.
    PromptReply answered = opener.open("Name", "y");
    key(edit_of(find_popup()), VK_ESCAPE);
    answered = PromptReply{};

    // An asker that let go of its slot while the popup stays: the answer goes nowhere.
    PromptReply left = opener.open("Name", "z");
    popup = find_popup();
    std::unique_ptr<PromptCloser> closer = std::move(left.closer);
    left = PromptReply{};
    key(edit_of(popup), VK_RETURN);
    EXPECT_FALSE(IsWindow(popup));
    closer.reset();
}

TEST_F(Prompt, WithoutATopLevelWindowThePopupSitsAt100x100) {
    prompt::TextPrompt opener(nullptr);
    PromptReply reply = opener.open("Name", "");
    HWND popup = find_popup();
    ASSERT_NE(popup, nullptr);
    RECT r;
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), nullptr);
}

TEST_F(Prompt, TheClassIsRegisteredOnceForTheProcess) {
    prompt::TextPrompt opener(editor);
    PromptReply a = opener.open("A", "");
    a = PromptReply{};
    PromptReply b = opener.open("B", "");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), prompt::TextPrompt::class_name().c_str(), &wc));
    EXPECT_EQ(text_of(find_popup()), L"B");
}

}  // namespace
