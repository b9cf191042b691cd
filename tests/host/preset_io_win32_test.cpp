// The real Windows file dialogs behind NativePresetIo, driven as a user would: the
// test finds the dialog window, checks its title, owner, filter and proposed name,
// types a file name and confirms or cancels, while it keeps ticking the editor's
// poll() as the editor would. Runs under Wine with the null graphics driver.
#define NOMINMAX
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/preset_io.h"
#include "platform/win32/utf16.h"
#include "tests/ui/presets/temp_folder.h"

namespace {

std::string text_of(HWND w) {
    wchar_t buf[512] = {};
    SendMessageW(w, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf));
    return win32::to_utf8(std::wstring_view(buf));
}

std::string class_of(HWND w) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    return win32::to_utf8(std::wstring_view(buf));
}

// The first descendant for which the test holds.
HWND find_child(HWND parent, const std::function<bool(HWND)>& test) {
    struct Search {
        const std::function<bool(HWND)>* test;
        HWND found = nullptr;
    } search{&test};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            if (!(*s->test)(w)) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The handles this process holds. GetProcessHandleCount says 0 under Wine; the system's
// handle table does not.
int handle_count() {
    struct Entry {
        ULONG process;
        BYTE type, flags;
        USHORT value;
        void* object;
        ULONG access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    using Query = NTSTATUS(NTAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    constexpr ULONG kHandleInformation = 16;
    std::vector<char> buffer(1 << 20);
    NTSTATUS status;
    ULONG needed = 0;
    while ((status = query(kHandleInformation, buffer.data(), ULONG(buffer.size()), &needed)) == NTSTATUS(0xC0000004L))
        buffer.resize(buffer.size() * 2);
    if (status != 0) return -1;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    int mine = 0;
    for (ULONG i = 0; i < table->count; ++i) mine += table->entries[i].process == GetCurrentProcessId();
    return mine;
}

int thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int mine = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        mine += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return mine;
}

// The editor's thread: a window that owns the dialogs, its messages pumped and
// NativePresetIo polled every 10 ms, as the editor tick does.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner = CreateWindowExW(0, L"STATIC", L"Morvex editor", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        io.emplace([this] { return static_cast<void*>(owner); });
    }
    void TearDown() override {
        io.reset();
        DestroyWindow(owner);
    }

    // One editor tick: messages, then poll().
    std::optional<PresetIoResult> tick() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        ++ticks;
        auto r = io->poll();
        if (!r) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return r;
    }

    // How long a dialog may take to show, close or answer: a loaded machine under Wine
    // takes seconds for the first one.
    static constexpr auto kPatience = std::chrono::seconds(60);
    static bool within(std::chrono::steady_clock::time_point since) {
        return std::chrono::steady_clock::now() - since < kPatience;
    }

    // Ticks until a dialog with the title shows; null when none did.
    HWND wait_for_dialog(const char* title) {
        for (const auto start = std::chrono::steady_clock::now(); within(start);) {
            if (HWND d = FindWindowW(L"#32770", win32::to_wide(title).c_str())) return d;
            EXPECT_EQ(tick(), std::nullopt);
        }
        return nullptr;
    }

    // Ticks until a result comes; none when none did.
    std::optional<PresetIoResult> wait_for_result() {
        for (const auto start = std::chrono::steady_clock::now(); within(start);)
            if (auto r = tick()) return r;
        return std::nullopt;
    }

    // Ticks until no dialog of the title is left.
    bool wait_until_closed(const char* title) {
        for (const auto start = std::chrono::steady_clock::now(); within(start);) {
            if (!FindWindowW(L"#32770", win32::to_wide(title).c_str())) return true;
            EXPECT_EQ(tick(), std::nullopt);
        }
        return false;
    }

    HWND file_name_box(HWND dialog) {
        return find_child(dialog, [](HWND w) { return class_of(w) == "Edit" && IsWindowVisible(w); });
    }
    HWND filter_box(HWND dialog, const char* filter) {
        return find_child(dialog, [&](HWND w) { return class_of(w) == "ComboBox" && text_of(w) == filter; });
    }
    void type_and_confirm(HWND dialog, const std::filesystem::path& path) {
        const std::wstring p = path.native();
        SendMessageW(file_name_box(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(p.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    }

    HWND owner = nullptr;
    std::optional<NativePresetIo> io;
    int ticks = 0;
    TempFolder tmp;
};

TEST_F(DialogTest, ExportThroughTheSaveDialog) {
    const std::string name = "Bass \xE2\x80\x93 \xC3\x91" "and\xC3\xBA \xE6\x97\xA5\xE6\x9C\xAC.preset";
    io->export_dialog(name, bytes_of("name = Bass\n"));
    HWND dialog = wait_for_dialog("Export Preset");
    ASSERT_NE(dialog, nullptr) << "no save dialog showed";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
    EXPECT_NE(filter_box(dialog, "Preset"), nullptr);
    ASSERT_NE(file_name_box(dialog), nullptr);
    EXPECT_EQ(text_of(file_name_box(dialog)), name);

    // The editor keeps ticking while the dialog is open, and a second request is dropped.
    const int before = ticks;
    io->import_dialog();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(tick(), std::nullopt);
    EXPECT_EQ(ticks - before, 10);
    EXPECT_EQ(FindWindowW(L"#32770", L"Import Presets"), nullptr);

    type_and_confirm(dialog, tmp / name);
    const auto r = wait_for_result();
    ASSERT_TRUE(r) << "no result";
    EXPECT_EQ(r->kind, PresetIoResult::Exported) << r->text;
    EXPECT_EQ(r->text, name);
    EXPECT_EQ(file_text(tmp / name), "name = Bass\n");
}

TEST_F(DialogTest, ALibraryNameGetsTheLibraryDialog) {
    io->export_dialog("User presets.presetbank", bytes_of("# corvane preset library\nlibrary = 1\n"));
    HWND dialog = wait_for_dialog("Export User Presets");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(filter_box(dialog, "Preset library"), nullptr);
    // A typed name without an extension gets the filter's.
    type_and_confirm(dialog, tmp / "All mine");
    const auto r = wait_for_result();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "All mine.presetbank");
    EXPECT_EQ(file_text(tmp / "All mine.presetbank"), "# corvane preset library\nlibrary = 1\n");
}

TEST_F(DialogTest, ImportThroughTheOpenDialog) {
    put_file(tmp / "Pad.preset", "name = Pad\np1 = 3\n");
    io->import_dialog();
    HWND dialog = wait_for_dialog("Import Presets");
    ASSERT_NE(dialog, nullptr) << "no open dialog showed";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
    EXPECT_NE(filter_box(dialog, "Preset or library"), nullptr);
    type_and_confirm(dialog, tmp / "Pad.preset");
    const auto r = wait_for_result();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, PresetIoResult::Opened);
    EXPECT_EQ(r->text, "name = Pad\np1 = 3\n");
}

TEST_F(DialogTest, CancelLeavesNothingAndFreesTheWay) {
    io->export_dialog("Bass.preset", bytes_of("x"));
    HWND dialog = wait_for_dialog("Export Preset");
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(wait_until_closed("Export Preset"));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(tick(), std::nullopt);
    EXPECT_FALSE(files::exists(tmp / "Bass.preset"));
    // The next request opens a dialog again.
    io->import_dialog();
    dialog = wait_for_dialog("Import Presets");
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(wait_until_closed("Import Presets"));
    EXPECT_EQ(tick(), std::nullopt);
}

// Seen under Wine: each dialog's thread left a pipe endpoint of its COM apartment behind,
// and from the 64th on a dialog never showed, its close waited the full bound and its
// thread stayed.
TEST_F(DialogTest, DialogsOneAfterAnotherLeaveNoHandlesOrThreadsBehind) {
    int handles = 0, threads = 0;
    for (int i = 0; i < 16; ++i) {
        const bool save = i % 2 == 0;
        const char* title = save ? "Export Preset" : "Import Presets";
        // A request while the last dialog is still ending is dropped: ask again, as a user
        // would click again.
        HWND dialog = nullptr;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; within(start) && !dialog; ++k) {
            if (k % 20 == 0 && save) io->export_dialog("Bass.preset", bytes_of("x"));
            if (k % 20 == 0 && !save) io->import_dialog();
            dialog = FindWindowW(L"#32770", win32::to_wide(title).c_str());
            if (!dialog) {
                EXPECT_EQ(tick(), std::nullopt);
            }
        }
        ASSERT_NE(dialog, nullptr) << "dialog " << i + 1 << " did not show";
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        ASSERT_TRUE(wait_until_closed(title)) << "dialog " << i + 1 << " did not close";
        if (i == 0) {
            handles = handle_count();
            threads = thread_count();
        }
    }
    // What a dialog leaves stays; Wine's own workers come and go (one more at most once
    // they settle, which a loaded machine takes a while to let them do).
    const auto settled = [&] { return handle_count() <= handles + 4 && thread_count() <= threads + 1; };
    for (const auto start = std::chrono::steady_clock::now();
         !settled() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10);)
        EXPECT_EQ(tick(), std::nullopt);
    EXPECT_LE(handle_count(), handles + 4) << "handles after the first dialog: " << handles;
    EXPECT_LE(thread_count(), threads + 1) << "threads after the first dialog: " << threads;
}

TEST_F(DialogTest, DroppingAnOpenDialogClosesIt) {
    io->import_dialog();
    ASSERT_NE(wait_for_dialog("Import Presets"), nullptr);
    io.reset();  // as when the EditorState goes with a dialog still open
    EXPECT_EQ(FindWindowW(L"#32770", L"Import Presets"), nullptr);
}

}  // namespace
