#define NOMINMAX
#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "platform/dialogs/dialogs.h"
#include "platform/win32/utf16.h"

namespace dialogs {
namespace {

using win32::to_wide;

// What the dialog's thread and its owner share; the thread holds it too, so a thread left
// to finish alone still writes into live memory. The thread writes `outcome`, then sets
// `done`; the owner reads `outcome` only after it has seen `done`.
struct State {
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::atomic<DWORD> thread{0};
    Outcome outcome;
};

template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

Outcome failed(const char* step, HRESULT hr) {
    return Outcome{Outcome::Failed, {}, fmt::format("the file dialog failed to {} (error 0x{:08X})", step, uint32_t(hr))};
}

Outcome run(const Request& request, const std::atomic<bool>& cancel) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr)) return failed("start COM", hr);
    struct Uninitialise {
        ~Uninitialise() { CoUninitialize(); }
    } uninitialise;

    ComPtr<IFileDialog> dialog;
    const bool save = request.mode == Mode::Save;
    hr = CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IFileDialog, reinterpret_cast<void**>(&dialog.p));
    if (FAILED(hr)) return failed("open", hr);

    std::vector<std::wstring> names, patterns;
    for (const Filter& f : request.filters) {
        std::string pattern;
        for (const std::string& e : f.extensions) pattern += (pattern.empty() ? "*." : ";*.") + e;
        names.push_back(to_wide(f.name));
        patterns.push_back(to_wide(pattern));
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
    if (!specs.empty()) {
        dialog->SetFileTypes(UINT(specs.size()), specs.data());
        dialog->SetFileTypeIndex(1);
    }
    dialog->SetTitle(to_wide(request.title).c_str());
    if (save && !request.file_name.empty()) dialog->SetFileName(to_wide(request.file_name).c_str());
    if (save && !request.default_extension.empty()) dialog->SetDefaultExtension(to_wide(request.default_extension).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
    options |= save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
    dialog->SetOptions(options);

    if (cancel.load()) return Outcome{};
    HWND owner = static_cast<HWND>(request.owner);
    if (owner && !IsWindow(owner)) owner = nullptr;  // the window closed meanwhile
    hr = dialog->Show(owner);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return Outcome{};
    if (FAILED(hr)) return failed("show", hr);

    ComPtr<IShellItem> item;
    hr = dialog->GetResult(&item.p);
    if (FAILED(hr)) return failed("give its file", hr);
    wchar_t* path = nullptr;
    hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr)) return failed("give its file", hr);
    Outcome chosen{Outcome::Chosen, std::filesystem::path(path), {}};
    CoTaskMemFree(path);
    return chosen;
}

// Asks every dialog box of the thread to close, as its Cancel button would.
BOOL CALLBACK close_dialog(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring_view(name) == L"#32770") PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// Keeps this module loaded until the process ends: a thread left running goes on
// executing its code after the host may have unloaded the plug-in.
void pin_module() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pin_module), &self);
}

class ThreadDialog final : public Dialog {
public:
    ThreadDialog(DialogBody body, std::chrono::milliseconds close_wait)
        : state_(std::make_shared<State>()),
          close_wait_(close_wait),
          thread_([state = state_, body = std::move(body)] {
              state->thread.store(GetCurrentThreadId());
              state->outcome = body(state->cancel);
              state->done.store(true, std::memory_order_release);
          }) {}

    ~ThreadDialog() override {
        state_->cancel.store(true);
        const auto deadline = std::chrono::steady_clock::now() + close_wait_;
        while (!state_->done.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // Stuck (seen under Wine inside a COM call): the host's thread must not
                // hang with it. The thread owns its State and its body.
                pin_module();
                thread_.detach();
                std::fprintf(stderr,
                             "morvex: a file dialog's thread did not end within %lld ms; it is left to finish alone\n",
                             static_cast<long long>(close_wait_.count()));
                std::fflush(stderr);
                return;
            }
            if (const DWORD thread = state_->thread.load()) EnumThreadWindows(thread, close_dialog, 0);
            // The closing dialog sends messages to its owner, which may be this thread:
            // take them while waiting.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            Sleep(10);
        }
        thread_.join();
    }

    std::optional<Outcome> poll() override {
        if (!state_->done.load(std::memory_order_acquire)) return std::nullopt;
        return state_->outcome;
    }

private:
    std::shared_ptr<State> state_;
    std::chrono::milliseconds close_wait_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Dialog> run_on_thread(DialogBody body, std::chrono::milliseconds close_wait) {
    return std::make_unique<ThreadDialog>(std::move(body), close_wait);
}

std::unique_ptr<Dialog> show(const Request& request) {
    return run_on_thread([request](const std::atomic<bool>& cancel) { return run(request, cancel); });
}

}  // namespace dialogs
