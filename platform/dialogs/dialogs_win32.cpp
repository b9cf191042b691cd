#define NOMINMAX
#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/dialogs/dialogs.h"
#include "platform/win32/utf16.h"

namespace dialogs {
namespace {

using win32::to_wide;

// What a dialog and the thread running it share; the thread holds it too, so a thread left
// to finish alone still writes into live memory. The thread writes `outcome`, then sets
// `done`; the owner reads `outcome` only after it has seen `done`.
struct State {
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    Outcome outcome;
    bool abandoned = false;  // under the pool's lock: the dialog gave up waiting for it
};

// A dialog thread, kept for the next dialog once its dialog has ended, so that every
// dialog it runs shares one COM apartment. Wine gives each apartment that marshals an
// object (the item dialog registers a drop target) a pipe endpoint it never frees, and
// its RPC server stops at the 64th: a new thread per dialog would hang every later COM
// call in the host's process. Workers are never destroyed.
struct Worker {
    std::atomic<DWORD> thread{0};
    HANDLE wake = nullptr;         // auto-reset: `job` was given
    std::function<void()> job;     // under the pool's lock
};

struct Pool {
    std::mutex lock;
    std::vector<Worker*> idle;
    int stuck = 0;  // workers whose dialog gave up waiting for them, until they end
};

// Never destroyed: its threads outlive the module's static teardown.
Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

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

// Keeps this module loaded until the process ends: the workers go on executing its code
// after the host may have unloaded the plug-in.
void pin_module() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pin_module), &self);
}

// A worker's life: one apartment, held from start to end, whose messages it takes while
// it waits for the next job, as a single-threaded apartment must.
void serve(Worker* worker) {
    worker->thread.store(GetCurrentThreadId());
    // Unchecked: a body that needs COM starts it itself and says why it could not.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &worker->wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) {
            std::function<void()> job;
            {
                std::lock_guard hold(pool().lock);
                job = std::move(worker->job);
                worker->job = nullptr;
            }
            if (job) job();
        } else if (woke == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        } else {
            Sleep(10);
        }
    }
}

// An idle worker, else a new one; null when no thread can be started.
Worker* take_worker() {
    Pool& p = pool();
    {
        std::lock_guard hold(p.lock);
        if (!p.idle.empty()) {
            Worker* w = p.idle.back();
            p.idle.pop_back();
            return w;
        }
    }
    auto* w = new Worker;
    w->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!w->wake) {
        delete w;
        return nullptr;
    }
    pin_module();
    try {
        std::thread(serve, w).detach();
    } catch (const std::system_error&) {
        CloseHandle(w->wake);
        delete w;
        return nullptr;
    }
    return w;
}

class WorkerDialog final : public Dialog {
public:
    WorkerDialog(Worker* worker, std::shared_ptr<State> state, std::chrono::milliseconds close_wait)
        : worker_(worker), state_(std::move(state)), close_wait_(close_wait) {}

    ~WorkerDialog() override {
        if (!worker_) return;
        Pool& p = pool();
        state_->cancel.store(true);
        const auto deadline = std::chrono::steady_clock::now() + close_wait_;
        while (!state_->done.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                {
                    std::lock_guard hold(p.lock);
                    if (state_->done.load(std::memory_order_acquire)) break;
                    // Stuck (seen under Wine inside a COM call): the host's thread must not
                    // hang with it. The worker goes back to the pool when its body ends.
                    state_->abandoned = true;
                    ++p.stuck;
                }
                std::fprintf(stderr,
                             "morvex: a file dialog's thread did not end within %lld ms; it is left to finish alone\n",
                             static_cast<long long>(close_wait_.count()));
                std::fflush(stderr);
                return;
            }
            if (const DWORD thread = worker_->thread.load()) EnumThreadWindows(thread, close_dialog, 0);
            // The closing dialog sends messages to its owner, which may be this thread:
            // take them while waiting.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            Sleep(10);
        }
        std::lock_guard hold(p.lock);
        p.idle.push_back(worker_);
    }

    std::optional<Outcome> poll() override {
        if (!state_->done.load(std::memory_order_acquire)) return std::nullopt;
        return state_->outcome;
    }

private:
    Worker* worker_;  // null: the dialog failed before it had one
    std::shared_ptr<State> state_;
    std::chrono::milliseconds close_wait_;
};

std::unique_ptr<Dialog> failed_at_once(std::string why) {
    auto state = std::make_shared<State>();
    state->outcome = Outcome{Outcome::Failed, {}, std::move(why)};
    state->done.store(true);
    return std::make_unique<WorkerDialog>(nullptr, std::move(state), kCloseWait);
}

}  // namespace

std::unique_ptr<Dialog> run_on_thread(DialogBody body, std::chrono::milliseconds close_wait) {
    {
        // A stuck thread is likely stuck on what every new one would meet too (Wine's RPC
        // server gone): while one is, a new dialog fails at once instead of leaving another.
        std::lock_guard hold(pool().lock);
        if (pool().stuck > 0) return failed_at_once("the last file dialog has not closed yet");
    }
    Worker* worker = take_worker();
    if (!worker) return failed_at_once("the file dialog failed to start its thread");
    auto state = std::make_shared<State>();
    {
        std::lock_guard hold(pool().lock);
        worker->job = [worker, state, body = std::move(body)] {
            Outcome outcome = body(state->cancel);
            std::lock_guard hold(pool().lock);
            state->outcome = std::move(outcome);
            state->done.store(true, std::memory_order_release);
            if (state->abandoned) {
                --pool().stuck;
                pool().idle.push_back(worker);
            }
        };
    }
    SetEvent(worker->wake);
    return std::make_unique<WorkerDialog>(worker, std::move(state), close_wait);
}

std::unique_ptr<Dialog> show(const Request& request) {
    return run_on_thread([request](const std::atomic<bool>& cancel) { return run(request, cancel); });
}

}  // namespace dialogs
