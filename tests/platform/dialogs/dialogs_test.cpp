// The thread a file dialog runs on, with a stand-in body in place of the item dialog:
// dropping the dialog cancels it and waits for the thread, but never for ever. A thread
// stuck past the wait (seen under Wine inside a COM call) is left to finish alone, said
// on stderr, and later finishes on what it owns.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/dialogs/dialogs.h"

namespace {

using namespace std::chrono_literals;

// Events shared by the test and a body; the body holds them as long as it runs.
struct Gate {
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Gate() {
        for (HANDLE h : {started, release, finished}) CloseHandle(h);
    }
};

bool signalled(HANDLE event, DWORD ms) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0; }

// Drops the dialog on another thread, so that a hang fails the test instead of stopping
// it; `unstick` then lets a body that is still waiting go. True when the drop returned
// within 20 s.
bool drop(std::unique_ptr<dialogs::Dialog>& dialog, HANDLE unstick) {
    HANDLE dropped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread dropper([&] {
        dialog.reset();
        SetEvent(dropped);
    });
    const bool returned = signalled(dropped, 20000);
    SetEvent(unstick);
    dropper.join();
    CloseHandle(dropped);
    return returned;
}

TEST(DialogThread, AStuckThreadIsLeftToFinishOnWhatItOwns) {
    auto gate = std::make_shared<Gate>();
    auto written = std::make_shared<std::string>();
    const std::string title = "Export Preset";
    std::unique_ptr<dialogs::Dialog> dialog = dialogs::run_on_thread(
        [gate, written, title](const std::atomic<bool>& cancel) {
            SetEvent(gate->started);
            WaitForSingleObject(gate->release, INFINITE);  // deaf to the cancel, as a hung call is
            *written = title + (cancel.load() ? ", cancelled" : "");
            SetEvent(gate->finished);
            return dialogs::Outcome{dialogs::Outcome::Cancelled, {}, {}};
        },
        200ms);
    ASSERT_TRUE(signalled(gate->started, 10000));
    EXPECT_FALSE(dialog->poll());

    testing::internal::CaptureStderr();
    const bool returned = drop(dialog, gate->release);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returned) << "dropping the dialog waited for its stuck thread";
    EXPECT_NE(said.find("file dialog's thread did not end within 200 ms"), std::string::npos) << said;

    // Released now, the thread finishes alone: its body, its captures and the cancel flag
    // it reads outlive the dialog.
    ASSERT_TRUE(signalled(gate->finished, 10000));
    EXPECT_EQ(*written, "Export Preset, cancelled");
}

TEST(DialogThread, AThreadThatEndsOnTheCancelIsWaitedFor) {
    auto gate = std::make_shared<Gate>();
    std::unique_ptr<dialogs::Dialog> dialog = dialogs::run_on_thread([gate](const std::atomic<bool>& cancel) {
        SetEvent(gate->started);
        while (!cancel.load()) Sleep(1);
        SetEvent(gate->finished);
        return dialogs::Outcome{};
    });
    ASSERT_TRUE(signalled(gate->started, 10000));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(drop(dialog, gate->release));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(signalled(gate->finished, 0)) << "the drop returned only after the thread had ended";
}

}  // namespace
