// Files dropped on a shell window through its registered OLE drop target, with a
// CF_HDROP data object as Explorer hands one over; and malformed file lists.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <vector>

#include "base/fault.h"
#include "platform/win32/drop_win32.h"
#include "tests/platform/win32/test_drop.h"
#include "tests/platform/win32/test_window.h"

namespace {

using testwin::drop_block;
using testwin::FileData;
using testwin::Seen;

// Opens a 400 by 300 child under a host-like parent with its events recorded into seen, then keeps
// the window's drop target and a drop point in screen coordinates; the fixture takes no reference
// of its own on the target.
class ShellDrop : public ::testing::Test {
protected:
    void SetUp() override {
        shell::OpenOptions o;
        o.width = 400;
        o.height = 300;
        // A scale of 1 makes physical and logical pixels equal, so events from the drop point are
        // expected back at 40, 60 with no scaling.
        o.scale = shell::ScalePolicy::fixed(1);
        auto w = shell::open_child(parent.hwnd, o, testwin::recording(seen));
        ASSERT_TRUE(w) << w.error();
        window = *w;
        target = static_cast<IDropTarget*>(window.drop_target());
        ASSERT_NE(target, nullptr);
        // OLE passes drag points in screen coordinates, so client point 40, 60 is converted once
        // here for the tests that call the target directly.
        POINT p{40, 60};
        ClientToScreen(testwin::hwnd_of(window), &p);
        at = {p.x, p.y};
    }
    // Several tests close the window themselves, and a second close would fail with "the window is
    // closed", so only a window still open is closed here.
    void TearDown() override {
        if (window.is_open()) {
            EXPECT_TRUE(window.close());
        }
    }

    testwin::Parent parent;
    Seen seen;
    shell::Window window;
    IDropTarget* target = nullptr;
    POINTL at{};
};

// Registering again on a window that already has a target fails with DRAGDROP_E_ALREADYREGISTERED,
// so this result shows the shell registered its target while opening.
TEST_F(ShellDrop, TheWindowIsRegisteredWithOle) {
    EXPECT_EQ(RegisterDragDrop(testwin::hwnd_of(window), target), DRAGDROP_E_ALREADYREGISTERED);
}

TEST_F(ShellDrop, DroppedFilePathsReachTheHandlerWithTheCopyEffect) {
    // One name with non-ASCII letters and one plain name, as wide strings the way Explorer lists
    // them.
    FileData data(drop_block({L"C:\\Presets\\Warm \u00e9t\u00e9.preset", L"D:\\Banks\\all.presetbank"}));
    // Runs enter, over and drop with Shift in the key state; each of the three effects is checked
    // to be copy.
    const auto effects = testwin::drag_and_drop(target, testwin::hwnd_of(window), {40, 60}, &data, MK_SHIFT);
    EXPECT_EQ(effects.enter, DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(effects.over, DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(effects.drop, DWORD(DROPEFFECT_COPY));

    auto entered = seen.all<shell::DragEntered>();
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].x, 40);
    EXPECT_EQ(entered[0].y, 60);
    // MK_SHIFT in the OLE key state becomes mods.shift.
    EXPECT_TRUE(entered[0].mods.shift);
    auto dropped = seen.all<shell::Dropped>();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].x, 40);
    ASSERT_TRUE(dropped[0].files);
    // The wide names arrive as UTF-8, so each é becomes the two bytes C3 A9.
    EXPECT_EQ(*dropped[0].files, (std::vector<std::string>{"C:\\Presets\\Warm \xC3\xA9t\xC3\xA9.preset",
                                                           "D:\\Banks\\all.presetbank"}));
    // The data object's count is back at one, so no reference taken on it during the drag is left
    // over.
    EXPECT_EQ(data.refs, 1u);
}

// Neither Captured nor Ignored from the handler gives an effect, and with the default answer a
// source that offers only move gets none either, since the target offers only copy.
TEST_F(ShellDrop, OnlyAcceptDropCopyGivesAnEffect) {
    FileData data(drop_block({L"C:\\a.preset"}));
    seen.answer = [](const shell::Event&) { return shell::EventStatus::Captured; };
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&data, 0, at, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    // The leave is still reported even though the enter was refused.
    target->DragLeave();
    EXPECT_EQ(seen.all<shell::DragLeft>().size(), 1u);

    // A drop the handler ignores is no copy.
    seen.answer = [](const shell::Event&) { return shell::EventStatus::Ignored; };
    effect = DROPEFFECT_COPY;
    target->Drop(&data, 0, at, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));

    // A source that only lets its files move gets no copy either.
    seen.answer = nullptr;
    effect = DROPEFFECT_MOVE;
    target->DragEnter(&data, 0, at, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
}

// An empty block holds no readable file list, yet the drop is still reported, with files empty
// rather than with no event at all.
TEST_F(ShellDrop, ADropWithoutFilesCarriesNone) {
    FileData data(std::vector<uint8_t>{});
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&data, 0, at, &effect);
    target->Drop(&data, 0, at, &effect);
    auto dropped = seen.all<shell::Dropped>();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_FALSE(dropped[0].files);
}

TEST_F(ShellDrop, AHandlerMayCloseItsWindowFromInsideADrop) {
    // Starts true so that the test also fails if the handler never runs.
    bool dropped_inside = true;
    seen.answer = [&](const shell::Event& e) {
        if (std::holds_alternative<shell::Dropped>(e)) {
            EXPECT_TRUE(seen.window.close());
            dropped_inside = seen.dropped;  // not while its call runs
        }
        return shell::EventStatus::Captured;
    };
    FileData data(drop_block({L"C:\\a.preset"}));
    DWORD effect = DROPEFFECT_COPY;
    // Closing inside the handler does not spoil the drop: Drop still returns S_OK with the copy
    // effect.
    EXPECT_EQ(target->Drop(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    EXPECT_FALSE(dropped_inside);
    EXPECT_TRUE(seen.dropped);
    EXPECT_FALSE(window.is_open());
    // Once the window is closed and Drop has returned, no drop target object is left alive.
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
}

// OLE calls the target from the system's frames, which no exception may cross.
TEST_F(ShellDrop, AFaultInTheHandlerDuringADropEndsTheProcess) {
    // The expected message shows the fault is turned into an end of the process with this prefix
    // instead of unwinding into OLE's frames.
    seen.answer = [](const shell::Event& e) {
        if (std::holds_alternative<shell::Dropped>(e)) fault("drop broke");
        return shell::EventStatus::Captured;
    };
    FileData data(drop_block({L"C:\\a.preset"}));
    DWORD effect = DROPEFFECT_COPY;
    // A death test runs the statement in a child process, so this test's process stays alive.
    EXPECT_DEATH(target->Drop(&data, 0, at, &effect), "fault in a window procedure: drop broke");
}

TEST_F(ShellDrop, AClosedWindowsTargetAnswersNoEffect) {
    target->AddRef();  // as OLE holds it during a drag
    // The test's extra reference keeps the target object alive after its window is gone.
    ASSERT_TRUE(window.close());
    FileData data(drop_block({L"C:\\a.preset"}));
    DWORD effect = DROPEFFECT_COPY;
    // A target left without a window still answers S_OK to OLE, but offers no effect.
    EXPECT_EQ(target->Drop(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    // Only the test's reference holds the target now; releasing it frees the last one.
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 1);
    target->Release();
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
}

// Parses raw CF_HDROP blocks directly; a list that is empty or malformed gives no value rather
// than an empty or partial one.
TEST(DropFiles, MalformedListsGiveNone) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        bool ok;
    };
    // Removing the last four bytes, which in a wide list are the two null characters that end it,
    // leaves the only name without a terminator.
    std::vector<uint8_t> unterminated = drop_block({L"C:\\a.preset"});
    unterminated.resize(unterminated.size() - 4);
    // The block starts with the DROPFILES header, whose first field is the offset of the file
    // list; raising its two low bytes to FF puts that offset well past the end of this short
    // block.
    std::vector<uint8_t> far_offset = drop_block({L"C:\\a.preset"});
    far_offset[0] = 0xFF;
    far_offset[1] = 0xFF;
    const Case cases[] = {
        {"wide", drop_block({L"C:\\a.preset"}), true},
        {"ANSI", drop_block({L"C:\\a.preset"}, false), true},
        {"no files", drop_block({}), false},
        {"name without its terminator", unterminated, false},
        {"offset past the block", far_offset, false},
        {"shorter than the header", std::vector<uint8_t>(6, 0), false},
    };
    for (const Case& c : cases) {
        auto files = win32::parse_drop_files(c.block.data(), c.block.size());
        // ok tells whether a list must come back; where one does, it must hold exactly the one
        // name.
        EXPECT_EQ(bool(files), c.ok) << c.name;
        if (files) {
            EXPECT_EQ(*files, std::vector<std::string>{"C:\\a.preset"}) << c.name;
        }
    }
}

}  // namespace
