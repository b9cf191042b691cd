/*
 * Hooks a loaded module's import-address entries for C-runtime allocation and kernel object,
 * thread-slot, wait and yield calls, then runs its processor on threads the host makes itself and
 * checks what those calls did. `install` redirects each matching import to a `Counted<I>::call`,
 * which bumps `g_calls[phase][I]` only while the calling thread matches `g_thread`. `pool_thread`
 * counts a first and a later process call on a fresh thread, and `flow_thread` counts 300 paced
 * blocks while the main thread drives parameters, states and idle. The threads are joined, or the
 * process ended, before `uninstall` restores the entries and `listed` turns the counters into
 * verdicts.
 */
#include "tools/vst3host/first_block.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/vst3host/host_objects.h"

namespace vst3host {

namespace {

using namespace vst3;

// --- counting hooks on the module's imports --------------------------------------------

enum Kind { kAllocation, kKernelObject, kThreadSlot, kWait, kYield, kKinds };
// Indexed by `Kind`, so the order must follow the enum.
constexpr const char* kKindNames[kKinds] = {"allocations", "kernel objects", "thread-local slots", "waits",
                                            "sleeps or yields"};

// One import to redirect; `slot` is non-null only while hooked, which also keeps a second import
// of the same name from being hooked twice.
struct Hook {
    const char* dll;
    const char* name;
    Kind kind;
    void* replacement;
    // Stores the original in the typed static of the matching `Counted` instantiation, so the
    // counter can forward to it.
    void (*keep)(void* original);  // hands the original to the counting function
    void* original = nullptr;
    void** slot = nullptr;  // the module's import address entry while hooked
};

// Calls on this thread are counted, in this phase (0: the new thread's first call, 1: a
// later one, 2: blocks while the main thread is busy).
std::atomic<DWORD> g_thread{0};
// 0 counts the new thread's first call, 1 a later one, and 2 the paced blocks; the value picks the
// row of `g_calls`.
std::atomic<int> g_phase{0};
// Rows are phases and columns are hook indices; 32 columns leave room beyond the 21 hooks listed
// below.
std::array<std::array<std::atomic<uint32_t>, 32>, 3> g_calls{};

// Each hook index gets its own instantiation, hence its own `original` pointer and its own counter
// column.
template <size_t I, class R, class... A>
struct Counted {
    static inline R (*original)(A...) = nullptr;
    // Counts before forwarding, so a call that fails still counts; calls from any thread other
    // than `g_thread` pass through uncounted, and a `g_thread` of 0 turns counting off.
    static R call(A... a) {
        if (GetCurrentThreadId() == g_thread.load(std::memory_order_relaxed))
            g_calls[size_t(g_phase.load(std::memory_order_relaxed))][I].fetch_add(1, std::memory_order_relaxed);
        return original(a...);
    }
};

// Casts back to the exact type `Counted` was built with, so `call` forwards with the module's own
// signature.
template <size_t I, class R, class... A>
void keep_original(void* original) {
    Counted<I, R, A...>::original = reinterpret_cast<R (*)(A...)>(original);
}
// The unnamed last argument carries only its type for deduction; the macro passes a null pointer
// of that type.
template <size_t I, class R, class... A>
Hook hook(const char* dll, const char* name, Kind kind, R (*)(A...)) {
    return {dll, name, kind, reinterpret_cast<void*>(&Counted<I, R, A...>::call), &keep_original<I, R, A...>};
}

// The hooked functions' types, as the module imports them.
using Malloc = void* (*)(size_t);
using Calloc = void* (*)(size_t, size_t);
using Realloc = void* (*)(void*, size_t);
using AlignedMalloc = void* (*)(size_t, size_t);
using Strdup = char* (*)(const char*);
using CreateEventAFn = HANDLE (*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
using CreateSemaphoreAFn = HANDLE (*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR);
using DuplicateHandleFn = BOOL (*)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
using OpenProcessFn = HANDLE (*)(DWORD, BOOL, DWORD);
using BeginThreadEx = uintptr_t (*)(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*);
using TlsAllocFn = DWORD (*)();
using TlsSetValueFn = BOOL (*)(DWORD, LPVOID);
using InitCsFn = void (*)(LPCRITICAL_SECTION);
using SleepFn = void (*)(DWORD);
using WaitOneFn = DWORD (*)(HANDLE, DWORD);
using WaitManyFn = DWORD (*)(DWORD, const HANDLE*, BOOL, DWORD);
using SetEventFn = BOOL (*)(HANDLE);
using ReleaseSemaphoreFn = BOOL (*)(HANDLE, LONG, LPLONG);
using SleepExFn = DWORD (*)(DWORD, BOOL);
using SwitchToThreadFn = BOOL (*)();

// Columns are index, DLL, name, kind and imported type. Indices must run 0,1,2… in order, because
// `listed` reads `g_calls` by position in the vector `make_hooks` builds.
#define MORVEX_HOOKS(X)                                                   \
    X(0, "msvcrt.dll", "malloc", kAllocation, Malloc)                     \
    X(1, "msvcrt.dll", "calloc", kAllocation, Calloc)                     \
    X(2, "msvcrt.dll", "realloc", kAllocation, Realloc)                   \
    X(3, "msvcrt.dll", "_aligned_malloc", kAllocation, AlignedMalloc)     \
    X(4, "msvcrt.dll", "_strdup", kAllocation, Strdup)                    \
    X(5, "kernel32.dll", "CreateEventA", kKernelObject, CreateEventAFn)   \
    X(6, "kernel32.dll", "CreateSemaphoreA", kKernelObject, CreateSemaphoreAFn) \
    X(7, "kernel32.dll", "DuplicateHandle", kKernelObject, DuplicateHandleFn) \
    X(8, "kernel32.dll", "OpenProcess", kKernelObject, OpenProcessFn)     \
    X(9, "msvcrt.dll", "_beginthreadex", kKernelObject, BeginThreadEx)    \
    X(10, "kernel32.dll", "TlsAlloc", kThreadSlot, TlsAllocFn)            \
    X(11, "kernel32.dll", "TlsSetValue", kThreadSlot, TlsSetValueFn)      \
    X(12, "kernel32.dll", "InitializeCriticalSection", kThreadSlot, InitCsFn) \
    X(13, "kernel32.dll", "Sleep", kYield, SleepFn)                       \
    X(14, "kernel32.dll", "WaitForSingleObject", kWait, WaitOneFn)        \
    X(15, "kernel32.dll", "WaitForMultipleObjects", kWait, WaitManyFn)    \
    X(16, "kernel32.dll", "SetEvent", kWait, SetEventFn)                  \
    X(17, "kernel32.dll", "ResetEvent", kWait, SetEventFn)                \
    X(18, "kernel32.dll", "ReleaseSemaphore", kWait, ReleaseSemaphoreFn)  \
    X(19, "kernel32.dll", "SleepEx", kYield, SleepExFn)                   \
    X(20, "kernel32.dll", "SwitchToThread", kYield, SwitchToThreadFn)

std::vector<Hook> make_hooks() {
    std::vector<Hook> hooks;
// For example, row 0 expands to `hooks.push_back(hook<0>("msvcrt.dll", "malloc", kAllocation,
// Malloc{}))`.
#define MORVEX_MAKE(i, dll, name, kind, type) hooks.push_back(hook<i>(dll, name, kind, type{}));
    MORVEX_HOOKS(MORVEX_MAKE)
#undef MORVEX_MAKE
    return hooks;
}

// Returns false only when the page can't be made writable, leaving the entry unchanged; a failure
// to restore the old protection is ignored.
bool write_slot(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}

// Points the module's import entries of the hooked functions at the counting ones;
// how many it found.
size_t install(HMODULE module, std::vector<Hook>& hooks) {
    // Reads the PE headers in their 64-bit layout, starting from the module's load address.
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module with no import directory yields 0 hooks.
    if (!dir.VirtualAddress) return 0;
    size_t found = 0;
    // The descriptor array ends at the entry whose `Name` is zero.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        const char* dll = reinterpret_cast<const char*>(base + d->Name);
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
        // Both tables are walked in step, so the name at one position belongs to the address slot
        // at the same position.
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // Imports by ordinal carry no name to match, so they stay unhooked.
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (Hook& h : hooks) {
                // DLL names compare without case, function names with it.
                if (h.slot || _stricmp(h.dll, dll) != 0 || std::strcmp(h.name, by_name->Name) != 0) continue;
                auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
                // The original first: another thread of the module may call through the
                // slot the moment it is written.
                h.original = *slot;
                // If the write below fails, the original is still kept but `slot` stays null, so
                // the hook counts as not found.
                h.keep(h.original);
                if (write_slot(slot, h.replacement)) {
                    h.slot = slot;
                    ++found;
                }
            }
        }
    }
    return found;
}

// Restores each written entry and clears its `slot`, so a second call does nothing.
void uninstall(std::vector<Hook>& hooks) {
    for (Hook& h : hooks)
        if (h.slot) write_slot(std::exchange(h.slot, nullptr), h.original);
}

// --- the call on a new thread ------------------------------------------------------------

struct Call {
    IAudioProcessor* processor;
    ProcessData* data;
    // Both start as `kResultFalse`, so a thread that never ran its calls fails the check.
    tresult first = kResultFalse, later = kResultFalse;
};

// Phase is set before the thread id, so a counted call never lands in the wrong row.
DWORD WINAPI pool_thread(void* p) {
    auto* call = static_cast<Call*>(p);
    g_phase.store(0);
    g_thread.store(GetCurrentThreadId());
    call->first = call->processor->process(*call->data);
    g_thread.store(0);
    // Between the counted first call and the counted later one, so "later" measures the third call
    // on the thread.
    call->processor->process(*call->data);  // a block not counted
    g_phase.store(1);
    g_thread.store(GetCurrentThreadId());
    call->later = call->processor->process(*call->data);
    g_thread.store(0);
    return 0;
}

// Blocks at the pace of a 48 kHz host while the main thread is busy with the host's
// values and states; the module's sleeps and yields on this thread are counted.
struct Flow {
    IAudioProcessor* processor;
    ProcessData* data;
    // 300 blocks with a 10 ms sleep each keep the main thread busy for at least 3 s.
    int blocks = 300;
    // Updated per block and read by the main thread after the join, giving how many blocks ran
    // before a stop.
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
};

DWORD WINAPI flow_thread(void* p) {
    auto* flow = static_cast<Flow*>(p);
    g_phase.store(2);
    g_thread.store(GetCurrentThreadId());
    for (int i = 0; i < flow->blocks; ++i) {
        if (flow->processor->process(*flow->data) != kResultOk) flow->failed.fetch_add(1);
        flow->done.store(i + 1);
        // The host calls `Sleep` itself rather than through the module's imports, so the hook
        // never sees it.
        Sleep(10);  // the host's own pacing, not the module's: not counted
    }
    g_thread.store(0);
    return 0;
}

// Sums one phase's counters over hooks of one kind into `total` and names the nonzero ones, e.g.
// "malloc x3, calloc x1"; the result is empty when all are zero.
std::string listed(const std::vector<Hook>& hooks, int phase, Kind kind, uint32_t& total) {
    std::string out;
    total = 0;
    for (size_t i = 0; i < hooks.size(); ++i) {
        if (hooks[i].kind != kind) continue;
        const uint32_t n = g_calls[size_t(phase)][i].load();
        total += n;
        if (n) out += fmt::format("{}{} x{}", out.empty() ? "" : ", ", hooks[i].name, n);
    }
    return out;
}

}  // namespace

bool first_block_check(const ModuleApi& api, const Options& o, Report& r) {
    // The hooks need the module's own load address, so without it nothing can be counted.
    if (!api.module) return r.check(false, "the module's imports", "the host did not load the module itself");
    const std::string* want = expected(o, "audio-road");
    // Allocations on a known thread are checked only with `audio-road=quiet`; otherwise they are
    // just reported.
    const bool quiet = want && *want == "quiet";
    ComponentHandler handler;
    return with_instance(api, o, r, handler, 48000, 512, [&](const Opened& in) {
        bool ok = r.check(in.processor->setProcessing(1) == kResultOk, "setProcessing(true) on the main thread");
        // A block with the host's automation, as a worker of its pool gets it.
        std::vector<float> l(512), right(512);
        // A 0.25-amplitude sine, e.g. sample 10 is 0.25·sin(1.3) ≈ 0.24.
        for (size_t i = 0; i < l.size(); ++i) l[i] = right[i] = 0.25f * float(std::sin(double(i) * 0.13));
        float* channels[2] = {l.data(), right.data()};
        AudioBusBuffers in_bus{}, out_bus{};
        in_bus.num_channels = out_bus.num_channels = 2;
        // Input and output share the same two buffers, so the module processes in place.
        in_bus.channel_buffers32 = out_bus.channel_buffers32 = channels;
        auto changes = std::make_unique<ParameterChanges>();
        auto out_changes = std::make_unique<ParameterChanges>();
        auto events = std::make_unique<EventList>();
        auto out_events = std::make_unique<EventList>();
        // At most the first 8 parameters get a change; e.g. index 3 gets 0.45 at sample offset
        // 192.
        for (int32 i = 0; i < in.controller->getParameterCount() && i < 8; ++i) {
            ParameterInfo p{};
            if (in.controller->getParameterInfo(i, p) == kResultOk) changes->add(p.id, 64 * i, 0.3 + 0.05 * i);
        }
        ProcessData data{};
        data.process_mode = kRealtime;
        data.symbolic_sample_size = kSample32;
        data.num_samples = 512;
        data.num_inputs = data.num_outputs = 1;
        data.inputs = &in_bus;
        data.outputs = &out_bus;
        data.input_parameter_changes = changes.get();
        data.output_parameter_changes = out_changes.get();
        data.input_events = events.get();
        data.output_events = out_events.get();

        std::vector<Hook> hooks = make_hooks();
        // The counters are global, so they are zeroed before hooking.
        for (auto& phase : g_calls)
            for (auto& n : phase) n.store(0);
        const size_t found = install(static_cast<HMODULE>(api.module), hooks);
        r.info(fmt::format("{} of the module's imports counted", found));
        // Without malloc, a module's allocations go uncounted and "none" would prove nothing.
        const bool malloc_counted = std::any_of(hooks.begin(), hooks.end(), [](const Hook& h) {
            return h.slot && std::strcmp(h.name, "malloc") == 0;
        });
        // A failure here is recorded, but the run goes on, and the other kinds are still counted.
        ok &= r.check(malloc_counted, "the module's malloc import is counted",
                      "no import of malloc from msvcrt.dll could be hooked, so allocations go uncounted");
        Call call{in.processor, &data};
        HANDLE thread = CreateThread(nullptr, 0, &pool_thread, &call, 0, nullptr);
        ok &= r.check(thread != nullptr, "a new thread of the host's own (CreateThread)");
        if (thread) {
            // After 10 s the process ends instead of returning, because the thread still uses
            // `data` from this frame and calls through the hooks.
            if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) {
                // It still runs on this frame's data and through the hooks: nothing here
                // may be undone or returned from.
                r.check(false, "the new thread's process calls end within 10 s", "it is still running; the host stops");
                TerminateProcess(GetCurrentProcess(), 1);
            }
            CloseHandle(thread);
        }
        // Both the first and the later counted call must succeed; the uncounted middle call is not
        // checked.
        ok &= r.check(call.first == kResultOk && call.later == kResultOk, "its process calls answer kResultOk");

        // Blocks flow while the main thread sets values, saves and loads states and runs
        // the module's timer: the audio thread never sleeps or yields for it.
        Flow flow{in.processor, &data};
        HANDLE flowing = CreateThread(nullptr, 0, &flow_thread, &flow, 0, nullptr);
        int turns = 0, saves = 0, loads = 0;
        if (flowing) {
            std::vector<ParameterInfo> params;
            for (int32 i = 0; i < in.controller->getParameterCount(); ++i) {
                ParameterInfo p{};
                if (in.controller->getParameterInfo(i, p) == kResultOk) params.push_back(p);
            }
            // Loops until the block thread ends, with a cap of 100000 turns.
            while (WaitForSingleObject(flowing, 0) == WAIT_TIMEOUT && turns < 100000) {
                if (!params.empty()) {
                    const ParameterInfo& p = params[size_t(turns) % params.size()];
                    // Cycles through the parameters and sets values from 0.2 to 0.8; e.g. turn 10
                    // gives 10 % 7 = 3, so 0.2 + 0.6·3/6 = 0.5.
                    in.controller->setParamNormalized(p.id, 0.2 + 0.6 * double(turns % 7) / 6.0);
                }
                MemoryStream saved;
                if (in.component->getState(&saved) == kResultOk) {
                    ++saves;
                    // Every fourth turn, the state just saved is loaded back from a copy of its
                    // bytes.
                    if (turns % 4 == 0) {
                        MemoryStream again(saved.bytes());
                        if (in.component->setState(&again) == kResultOk) ++loads;
                    }
                }
                if (api.idle) api.idle(2);
                ++turns;
            }
            if (WaitForSingleObject(flowing, 20000) != WAIT_OBJECT_0) {
                r.check(false, "the blocks beside a busy main thread end within 20 s", "still running; the host stops");
                TerminateProcess(GetCurrentProcess(), 1);
            }
            CloseHandle(flowing);
        }
        // Both threads have ended by now (or the process has), so no counted call can be in flight
        // when the entries are restored.
        uninstall(hooks);
        // Passes only if the thread started and all 300 blocks ran and answered `kResultOk`.
        ok &= r.check(flowing != nullptr && flow.failed.load() == 0 && flow.done.load() == flow.blocks,
                      fmt::format("{} blocks beside a busy main thread answer kResultOk", flow.done.load()));
        r.info(fmt::format("the main thread meanwhile: {} turns, {} states saved, {} loaded", turns, saves, loads));
        {
            uint32_t n = 0;
            const std::string names = listed(hooks, 2, kYield, n);
            // Sleeps and yields during the paced blocks fail the run; waits there are only
            // reported.
            ok &= r.check(n == 0, fmt::format("those blocks: {} sleeps or yields", n), names);
            const std::string waits = listed(hooks, 2, kWait, n);
            r.info(fmt::format("those blocks: {} waits{}", n, waits.empty() ? "" : ": " + waits));
        }

        for (int kind = 0; kind < kKinds; ++kind) {
            uint32_t first = 0, later = 0;
            const std::string names = listed(hooks, 0, Kind(kind), first);
            const std::string later_names = listed(hooks, 1, Kind(kind), later);
            // Kernel objects, thread slots and waits must be zero on the first call; allocations
            // only with `quiet`.
            const bool required = kind != kAllocation || quiet;
            // Yields are always required to be zero and have no later-call line.
            if (kind == kYield) {
                // Counted apart from the waits before: a first block sleeps for nothing.
                ok &= r.check(first == 0, fmt::format("the first process on the new thread: {} {}", first,
                                                      kKindNames[kind]), names);
                continue;
            }
            const std::string what =
                fmt::format("the first process on the new thread: {} {}", first, kKindNames[kind]);
            if (required) ok &= r.check(first == 0, what, names);
            else r.info(what + (names.empty() ? "" : ": " + names));
            if (kind == kAllocation) {
                const std::string later_what = fmt::format("a later process on that thread: {} allocations", later);
                // The later call's allocations are from phase 1, the third call on the thread.
                if (quiet) ok &= r.check(later == 0, later_what, later_names);
                else r.info(later_what);
            }
        }
        ok &= r.check(in.processor->setProcessing(0) == kResultOk, "setProcessing(false)");
        return ok;
    });
}

}  // namespace vst3host
