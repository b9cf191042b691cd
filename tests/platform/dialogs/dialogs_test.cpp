// The thread a file dialog runs on, with a stand-in body in place of the item dialog:
// dropping the dialog cancels it and waits for the thread, but never for ever. A thread
// stuck past the wait (seen under Wine inside a COM call) is left to finish alone, said
// on stderr, and later finishes on what it owns. Dialogs one after another share a
// thread, and with it a COM apartment: Wine stops serving COM calls in the process
// after 64 apartments that have marshalled an object.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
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

// A body's outcome that names the thread it ran on.
std::filesystem::path thread_name(DWORD thread) { return std::to_wstring(thread); }
dialogs::Outcome ran_here() { return {dialogs::Outcome::Chosen, thread_name(GetCurrentThreadId()), {}}; }

// Drops the dialog on another thread, so that a hang fails the test instead of stopping
// it; `unstick` then lets the body go. True when the drop returned within 20 s.
bool drop(std::unique_ptr<dialogs::Dialog>& dialog, HANDLE unstick) {
    HANDLE dropped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread dropper([&] {
        dialog.reset();
        SetEvent(dropped);
    });
    const bool returned = signalled(dropped, 20000);
    if (!returned) SetEvent(unstick);
    dropper.join();
    CloseHandle(dropped);
    return returned;
}

TEST(DialogThread, AStuckThreadIsLeftToFinishOnWhatItOwns) {
    auto gate = std::make_shared<Gate>();
    auto written = std::make_shared<std::string>();
    auto thread = std::make_shared<std::atomic<DWORD>>(0);
    const std::string title = "Export Preset";
    std::unique_ptr<dialogs::Dialog> dialog = dialogs::run_on_thread(
        [gate, written, thread, title](const std::atomic<bool>& cancel) {
            thread->store(GetCurrentThreadId());
            SetEvent(gate->started);
            WaitForSingleObject(gate->release, INFINITE);  // deaf to the cancel, as a hung call is
            *written = title + (cancel.load() ? ", cancelled" : "");
            SetEvent(gate->finished);
            return dialogs::Outcome{dialogs::Outcome::Cancelled, {}, {}};
        },
        200ms);
    ASSERT_TRUE(signalled(gate->started, 10000));
    EXPECT_FALSE(dialog->poll());
    const DWORD stuck = thread->load();

    testing::internal::CaptureStderr();
    const bool returned = drop(dialog, gate->release);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returned) << "dropping the dialog waited for its stuck thread";
    EXPECT_NE(said.find("file dialog's thread did not end within 200 ms"), std::string::npos) << said;

    // While it is stuck, a new dialog fails at once rather than leave another thread behind.
    auto refused = dialogs::run_on_thread([](const std::atomic<bool>&) { return dialogs::Outcome{}; });
    const auto outcome = refused->poll();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, dialogs::Outcome::Failed);
    EXPECT_EQ(outcome->error, "the last file dialog has not closed yet");
    refused.reset();

    // Released now, the thread finishes alone: its body, its captures and the cancel flag
    // it reads outlive the dialog.
    SetEvent(gate->release);
    ASSERT_TRUE(signalled(gate->finished, 10000));
    EXPECT_EQ(*written, "Export Preset, cancelled");

    // Then dialogs run again, on that same thread, once it is back.
    std::optional<dialogs::Outcome> next;
    for (int i = 0; i < 1000; ++i) {
        auto again = dialogs::run_on_thread([](const std::atomic<bool>&) { return ran_here(); });
        for (int k = 0; k < 1000 && !(next = again->poll()); ++k) Sleep(1);
        if (!next || next->kind != dialogs::Outcome::Failed) break;
        Sleep(10);
    }
    ASSERT_TRUE(next);
    ASSERT_EQ(next->kind, dialogs::Outcome::Chosen) << next->error;
    EXPECT_EQ(next->path, thread_name(stuck));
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

// What the item dialog does in its apartment: it registers its view as a drop target,
// and so marshals an object.
struct Object final : IUnknown {
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = iid == IID_IUnknown ? this : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&refs)); }
};

dialogs::Outcome marshal_an_object(const std::atomic<bool>&) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return {dialogs::Outcome::Failed, {}, "no COM"};
    static Object object;  // outlives any stub COM keeps for it
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (SUCCEEDED(hr)) hr = CoMarshalInterface(stream, IID_IUnknown, &object, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL);
    if (SUCCEEDED(hr)) {
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        CoReleaseMarshalData(stream);
    }
    if (stream) stream->Release();
    CoUninitialize();
    if (FAILED(hr)) return {dialogs::Outcome::Failed, {}, "could not marshal"};
    return ran_here();
}

// Seen under Wine: the 64th dialog's thread hung in its apartment's first marshal, and
// every later one waited out the close and stayed behind.
TEST(DialogThread, AHundredDialogsInARowEachEndAndShareOneThread) {
    std::set<std::filesystem::path> threads;
    for (int i = 0; i < 100; ++i) {
        auto dialog = dialogs::run_on_thread(marshal_an_object, 500ms);
        std::optional<dialogs::Outcome> outcome;
        for (int k = 0; k < 5000 && !(outcome = dialog->poll()); ++k) Sleep(1);
        ASSERT_TRUE(outcome) << "dialog " << i + 1 << " did not end";
        ASSERT_EQ(outcome->kind, dialogs::Outcome::Chosen) << "dialog " << i + 1 << ": " << outcome->error;
        threads.insert(outcome->path);
    }
    EXPECT_EQ(threads.size(), 1u);
}

}  // namespace
