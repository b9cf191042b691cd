// Ctrl+V of a huge clipboard into a text field, as the editor's fields paste: the
// clipboard holds MiB mebibytes of UTF-16 text, the field keeps 64 characters at most.
// Prints how long the paste took and how much memory it needed: the growth of the heap
// (what our code allocated, peak) and of the process's peak working set (which also holds
// the copy of the clipboard's block that GetClipboardData makes for a reading process).
// For comparison, the same for the system's part alone: opening the clipboard, getting
// and locking its block, closing it, without reading a character.
// Plain timing, not a test; built for Windows, run under Wine or on Windows.
//
//   paste_timing [MiB]   (default 64) the parent puts the text on the clipboard and runs
//                        itself again for each measure, so a child's peaks are its own
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bridge/native.h"
#include "host/clipboard.h"
#include "product/editor.h"
#include "ui/editor.h"
#include "ui/textfield.h"

namespace {

// The heap's use and its peak, counted by the replaced operator new and delete below.
std::atomic<size_t> g_heap{0}, g_heap_peak{0};
constexpr size_t kHeader = 16;  // keeps the block aligned as operator new must

void* counted_alloc(size_t n) {
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, &n, sizeof n);
    const size_t now = g_heap.fetch_add(n) + n;
    size_t peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p + kHeader;
}

void counted_free(void* q) {
    if (!q) return;
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    size_t n = 0;
    std::memcpy(&n, p, sizeof n);
    g_heap.fetch_sub(n);
    std::free(p);
}

double mib(size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

size_t working_set(bool peak) {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) return 0;
    return peak ? c.PeakWorkingSetSize : c.WorkingSetSize;
}

bool put_on_clipboard(size_t megabytes) {
    const size_t units = megabytes * 1024 * 1024 / sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(wchar_t));
    if (!block) return false;
    auto* text = static_cast<wchar_t*>(GlobalLock(block));
    static constexpr wchar_t kWords[] = L"Deep Bass Crush, Growl 4-bit, Sub Bitter; ";
    constexpr size_t kLength = std::size(kWords) - 1;
    for (size_t i = 0; i < units; ++i) text[i] = kWords[i % kLength];
    text[units] = 0;
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    const bool set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    return set;
}

struct Peaks {
    size_t heap_before = 0, ws_before = 0;
    std::chrono::steady_clock::time_point t0;

    Peaks() : heap_before(g_heap.load()), ws_before(working_set(false)), t0(std::chrono::steady_clock::now()) {
        g_heap_peak.store(heap_before);
    }
    void print(const char* what, size_t megabytes) const {
        const auto t1 = std::chrono::steady_clock::now();
        const size_t heap_peak = g_heap_peak.load(), ws_peak = working_set(true);
        std::printf("%s of a %zu MiB clipboard: %.1f ms, heap peak +%.1f MiB, peak working set +%.1f MiB\n", what,
                    megabytes, std::chrono::duration<double, std::milli>(t1 - t0).count(), mib(heap_peak - heap_before),
                    mib(ws_peak > ws_before ? ws_peak - ws_before : 0));
    }
};

int system_read(size_t megabytes) {
    const Peaks peaks;
    if (!OpenClipboard(nullptr)) return 1;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        GlobalLock(data);
        GlobalUnlock(data);
    }
    CloseClipboard();
    peaks.print("the system's part alone (open, get, lock)", megabytes);
    return 0;
}

int paste(size_t megabytes) {
    EditorState state = morvex::build_editor_state(std::make_unique<NullHostLink>());
    state.set_clipboard(Shared<ClipboardReader>(Shared<clipboard::Reader>::make()));
    TextField field({10, 10, 200, 20}, "", {});
    const InputEvent ctrl_v{InputEvent::Key{KeyCode(U'v'), Modifiers{.ctrl = true, .primary = true}, true}};

    const Peaks peaks;
    field.on_event(ctrl_v, state);
    peaks.print("Ctrl+V into a 64-character field", megabytes);
    return field.char_count() == field.max_chars ? 0 : 1;
}

}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

// Runs this program again with the mode; its exit code.
int run_child(size_t megabytes, const wchar_t* mode) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + std::to_wstring(megabytes) + L" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "paste_timing: could not start a child process\n");
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::max(1, std::atoi(argv[1]))) : 64;
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "--system") return system_read(megabytes);
    if (mode == "--paste") return paste(megabytes);

    if (!put_on_clipboard(megabytes)) {
        std::fprintf(stderr, "paste_timing: could not put %zu MiB on the clipboard\n", megabytes);
        return 1;
    }
    // Each in a fresh process, which reads the clipboard as another program's.
    const int system = run_child(megabytes, L"--system");
    const int pasted = run_child(megabytes, L"--paste");
    return system || pasted;
}
