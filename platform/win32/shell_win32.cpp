#include "platform/win32/shell.h"

#include <windows.h>
#include <ole2.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <map>
#include <vector>

#include "platform/win32/drop_win32.h"
#include "platform/win32/keys_win32.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNoWindow = "no window";
constexpr const char* kClosed = "the window is closed";
constexpr const char* kOtherThread = "the window belongs to another thread";

// Private to our class: a redraw that is due now.
constexpr UINT kRedrawMessage = WM_USER + 1;
// Frame timers count up from 1; the redraw timer keeps out of their way.
constexpr UINT_PTR kRedrawTimer = 0x7EDA;
constexpr auto kRedrawGap = std::chrono::milliseconds(15);

std::atomic<int> g_windows{0};
std::atomic<int> g_timers{0};

// Module-private: its address names this copy's window class, so two loaded copies
// of the module never share a class (and a window procedure).
const char g_class_anchor = 0;

HINSTANCE module_instance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&g_class_anchor), &module);
    return module;
}

const std::wstring& class_name() {
    static const std::wstring name = [] {
        wchar_t text[64];
        swprintf(text, 64, L"MorvexShell0x%llx",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&g_class_anchor)));
        return std::wstring(text);
    }();
    return name;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Registered on the first open, unregistered when the last window has gone and when
// the module unloads, so no class outlives the code of its window procedure.
struct WindowClass {
    bool registered = false;

    bool ensure() {
        if (registered) return true;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = module_instance();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = class_name().c_str();
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        registered = true;
        return true;
    }
    void release() {
        if (registered && g_windows == 0 && UnregisterClassW(class_name().c_str(), module_instance()))
            registered = false;
    }
    ~WindowClass() { release(); }
};
WindowClass g_class;

// A fault raised inside a window procedure that one of our own calls set off (the
// builder inside open, a handler inside resize or close) is carried back to that
// call and rethrown there; C++ exceptions never unwind through the system's frames.
// A fault during the host's own message dispatch ends the process.
struct ApiCall;
thread_local ApiCall* t_call = nullptr;

struct ApiCall {
    ApiCall() : outer(t_call) { t_call = this; }
    ~ApiCall() { t_call = outer; }
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;
    void rethrow() {
        if (fault) std::rethrow_exception(std::exchange(fault, nullptr));
    }
    ApiCall* outer;
    std::exception_ptr fault;
};

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "morvex: fault in a window procedure: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Runs a call into our code from the system's frames (a window message, a drag call
// from OLE): a fault goes back to the ApiCall that set it off, or ends the process.
template <class R, class F>
R from_system(R on_fault, F&& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        if (!t_call) fatal(e.what());
        if (!t_call->fault) t_call->fault = std::current_exception();
        return on_fault;
    } catch (...) {
        fatal("unknown exception");
    }
}

// Per-monitor DPI messages, named here since the headers show them only to newer
// WINVER targets.
constexpr UINT kDpiChanged = 0x02E0;             // WM_DPICHANGED: a top-level window's
constexpr UINT kDpiChangedAfterParent = 0x02E3;  // WM_DPICHANGED_AFTERPARENT: a child's

double screen_scale() {
    using DpiForSystem = UINT(WINAPI*)();
    static const auto dpi_for_system = reinterpret_cast<DpiForSystem>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
    UINT dpi = dpi_for_system ? dpi_for_system() : 0;
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = UINT(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi ? dpi / 96.0 : 1.0;
}

double system_scale(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpi_for_window = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = dpi_for_window ? dpi_for_window(window) : 0;
    return dpi ? dpi / 96.0 : screen_scale();
}

HCURSOR cursor_for(CursorKind kind) {
    const wchar_t* id = IDC_ARROW;
    switch (kind) {
        case CursorKind::Arrow: id = IDC_ARROW; break;
        case CursorKind::Hand: id = IDC_HAND; break;
        case CursorKind::GrabbingHand: id = IDC_SIZEALL; break;
        case CursorKind::UpDown: id = IDC_SIZENS; break;
        case CursorKind::LeftRight: id = IDC_SIZEWE; break;
        case CursorKind::TextBeam: id = IDC_IBEAM; break;
    }
    // Shared system cursors: loaded, never destroyed.
    return LoadCursorW(nullptr, id);
}

bool down(int vk) { return GetKeyState(vk) < 0; }

Modifiers key_modifiers() {
    Modifiers m;
    m.shift = down(VK_SHIFT);
    m.control = down(VK_CONTROL);
    m.alt = down(VK_MENU);
    m.logo = down(VK_LWIN) || down(VK_RWIN);
    return m;
}

// Mouse messages carry shift and control themselves.
Modifiers mouse_modifiers(WPARAM keys) {
    Modifiers m = key_modifiers();
    m.shift = keys & MK_SHIFT;
    m.control = keys & MK_CONTROL;
    return m;
}

bool valid_size(double w, double h) { return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0; }

int physical(double logical, double scale) {
    const double p = std::round(logical * scale);
    return int(std::clamp(p, 1.0, 32767.0));
}

}  // namespace

namespace detail {

struct Core {
    HWND hwnd = nullptr;
    DWORD thread = 0;
    // The window's own reference, released when the window is gone; dispatches hold
    // another for their duration.
    std::shared_ptr<Core> self;
    std::unique_ptr<WindowHandler> handler;
    // A handler dropped while one of its calls is still on the stack.
    std::unique_ptr<WindowHandler> doomed;
    int depth = 0;
    bool closing = false;

    const Builder* builder = nullptr;
    bool build_failed = false;
    std::string build_error;

    double scale = 1;
    // The display's DPI / 96: the parent's at opening, then what each WM_DPICHANGED
    // says. Every size under the system policy uses it, so the system's own answer
    // (GetDpiForWindow, which may still be the old DPI) never takes a size back.
    double display = 1;
    bool follow_display = true;  // the system policy: the scale is the display's
    WindowGeometry reported;
    HCURSOR cursor = nullptr;
    bool pointer_inside = false;
    // The MK_ flags of the buttons pressed on the window and not yet released there.
    WPARAM held = 0;

    std::vector<UINT_PTR> timers;
    UINT_PTR next_timer = 1;
    bool redraw_pending = false;
    bool redraw_timer = false;
    Clock::time_point last_paint{};
    std::string last_paint_error;

    win32::DropTarget* drop = nullptr;
    bool ole = false;

    // Keys that went down, with the text their release reports.
    struct DownKey {
        std::string text;
        bool character = false;
    };
    std::map<UINT, DownKey> down_keys;
    // A character key's WM_KEYDOWN waits for its WM_CHAR, which carries the text.
    struct KeyMessage {
        UINT msg = 0;
        WPARAM wp = 0;
        LPARAM lp = 0;
    };
    std::optional<KeyMessage> waiting_key;
    char16_t high_surrogate = 0;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    EventStatus drop_event(const Event& e);

    EventStatus emit(const Event& e) {
        if (!handler || closing) return EventStatus::Ignored;
        return handler->on_event(e);
    }

    WindowGeometry geometry_for(uint32_t pw, uint32_t ph) const {
        return {pw / scale, ph / scale, pw, ph, scale};
    }

    // Takes another scale and the physical size of a logical size at it: one on_resize,
    // through WM_SIZE when the physical size changes, else here. False when Windows
    // refused the size (the error code in `code`).
    bool rescale(double new_scale, double logical_width, double logical_height, DWORD& code) {
        scale = new_scale;
        const bool ok = SetWindowPos(hwnd, nullptr, 0, 0, physical(logical_width, scale),
                                     physical(logical_height, scale), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        code = GetLastError();
        if (hwnd && reported.scale != scale) {
            reported = geometry_for(reported.physical_width, reported.physical_height);
            if (handler && !closing) handler->on_resize(reported);
        }
        return ok;
    }

    // A move to a display of another DPI: under the system policy the window keeps
    // its logical size there.
    void display_changed(double dpi_scale) {
        if (dpi_scale > 0 && std::isfinite(dpi_scale)) display = dpi_scale;
        if (!follow_display || closing || !(dpi_scale > 0) || dpi_scale == scale) return;
        DWORD code = 0;
        rescale(dpi_scale, reported.logical_width, reported.logical_height, code);
        if (handler && !closing) handler->on_display_change(reported);
    }

    void paint() {
        last_paint = Clock::now();
        if (!handler) return;
        const Status s = handler->on_paint();
        if (s) {
            last_paint_error.clear();
        } else if (s.error() != last_paint_error) {
            last_paint_error = s.error();
            std::fprintf(stderr, "morvex: the window could not paint: %s\n", s.error().c_str());
        }
    }

    void stop_redraw_timer() {
        if (!redraw_timer) return;
        KillTimer(hwnd, kRedrawTimer);
        redraw_timer = false;
        --g_timers;
    }

    Status request_redraw() {
        if (redraw_pending) return {};
        const auto since = Clock::now() - last_paint;
        if (since >= kRedrawGap) {
            if (!PostMessageW(hwnd, kRedrawMessage, 0, 0)) return Error{win32::last_os_error()};
        } else {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kRedrawGap - since).count();
            if (!SetTimer(hwnd, kRedrawTimer, UINT(std::max<long long>(wait, 1)), nullptr))
                return Error{win32::last_os_error()};
            if (!redraw_timer) ++g_timers;
            redraw_timer = true;
        }
        redraw_pending = true;
        return {};
    }

    void redraw_due() {
        stop_redraw_timer();
        if (!redraw_pending) return;
        redraw_pending = false;
        // The paint validates the whole window: a repaint the system asked for and has
        // not sent yet (the window was just shown or uncovered) is served with it.
        if (hwnd && GetUpdateRect(hwnd, nullptr, FALSE)) {
            on_paint_message();
            return;
        }
        paint();
    }

    void on_paint_message() {
        if (GetUpdateRect(hwnd, nullptr, FALSE)) {
            if (handler) handler->invalidate();
            if (handler) handler->pre_paint();
            // This paint serves a pending redraw request as well.
            redraw_pending = false;
            stop_redraw_timer();
            if (handler) paint();
            if (hwnd) ValidateRect(hwnd, nullptr);
        }
    }

    static constexpr WPARAM kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;

    static WPARAM button_flag(MouseButton::Kind kind) {
        switch (kind) {
            case MouseButton::Left: return MK_LBUTTON;
            case MouseButton::Right: return MK_RBUTTON;
            case MouseButton::Middle: return MK_MBUTTON;
            case MouseButton::Back: return MK_XBUTTON1;
            case MouseButton::Forward: return MK_XBUTTON2;
            case MouseButton::Other: break;
        }
        return 0;
    }

    // The buttons held on the window are not ours any more: the press or drag ends.
    void lose_capture() {
        if (!held) return;
        held = 0;
        if (hwnd && GetCapture() == hwnd) ReleaseCapture();
        emit(CaptureLost{});
    }
    // A mouse message whose button state lacks a button pressed here: it went up
    // while another window had the mouse.
    void check_held(WPARAM keys) {
        if (held & ~keys & kButtons) lose_capture();
    }

    void press(MouseButton::Kind kind, uint8_t number, WPARAM keys) {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        if (!hwnd) return;
        check_held(keys);
        held |= button_flag(kind);
        SetCapture(hwnd);
        emit(ButtonPressed{{kind, number}, mouse_modifiers(keys)});
    }
    void release(MouseButton::Kind kind, uint8_t number, WPARAM keys) {
        const WPARAM flag = button_flag(kind);
        if (!(held & flag)) {
            // Not pressed here, or already lost: nothing of ours to end.
            check_held(keys);
            emit(ButtonReleased{{kind, number}, mouse_modifiers(keys)});
            return;
        }
        held &= ~flag;
        check_held(keys);
        emit(ButtonReleased{{kind, number}, mouse_modifiers(keys)});
        if (hwnd && !(keys & kButtons) && GetCapture() == hwnd) ReleaseCapture();
    }

    bool char_waiting() {
        MSG m;
        return PeekMessageW(&m, hwnd, WM_CHAR, WM_DEADCHAR, PM_NOREMOVE) ||
               PeekMessageW(&m, hwnd, WM_SYSCHAR, WM_SYSDEADCHAR, PM_NOREMOVE);
    }

    void key_down(const KeyMessage& m) {
        const UINT vk = UINT(m.wp);
        const Modifiers mods = key_modifiers();
        DownKey key;
        if (!win32::is_character_key(vk)) {
            key = {win32::key_name(vk), false};
        } else if (mods.control && !mods.alt) {
            // Control turns the character into a control code: report the key's own
            // character (unshifted letters in lower case), as a key value would.
            wchar_t c = wchar_t(MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0xFFFF);
            if (c >= L'A' && c <= L'Z' && !mods.shift) c = wchar_t(c - L'A' + L'a');
            key = c ? DownKey{win32::to_utf8(std::wstring_view(&c, 1)), true} : DownKey{"Unidentified", false};
        } else {
            // The text comes with WM_CHAR. A host that does not translate its
            // messages gets them translated here.
            if (!char_waiting()) {
                MSG msg{hwnd, m.msg, m.wp, m.lp, DWORD(GetMessageTime()), {}};
                TranslateMessage(&msg);
            }
            if (char_waiting()) {
                waiting_key = m;
                return;
            }
            key = {"Unidentified", false};
        }
        down_keys[vk] = key;
        emit(Key{true, key.character, key.text, mods});
    }

    void key_char(UINT msg, WPARAM wp) {
        char32_t c = char32_t(wp & 0xFFFF);
        if (c >= 0xD800 && c <= 0xDBFF) {
            high_surrogate = char16_t(c);
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            c = high_surrogate ? 0x10000 + ((char32_t(high_surrogate) - 0xD800) << 10) + (c - 0xDC00) : 0xFFFD;
        }
        high_surrogate = 0;
        const std::optional<KeyMessage> key = std::exchange(waiting_key, std::nullopt);
        if (msg == WM_DEADCHAR || msg == WM_SYSDEADCHAR) {
            // The next key composes with it; its own press reports as "Dead".
            if (key) down_keys[UINT(key->wp)] = {"Dead", false};
            emit(Key{true, false, "Dead", key_modifiers()});
            return;
        }
        // Enter, Tab, Backspace, Escape and control combinations went as key names.
        if (c < 0x20 || c == 0x7F) return;
        std::string text;
        utf8::append(text, c);
        if (key) down_keys[UINT(key->wp)] = {text, true};
        emit(Key{true, true, text, key_modifiers()});
    }

    void key_up(const KeyMessage& m) {
        const UINT vk = UINT(m.wp);
        DownKey key{win32::is_character_key(vk) ? "Unidentified" : win32::key_name(vk), false};
        if (auto it = down_keys.find(vk); it != down_keys.end()) {
            key = it->second;
            down_keys.erase(it);
        }
        emit(Key{false, key.character, key.text, key_modifiers()});
    }

    void created() {
        ++g_windows;
    }

    LRESULT create() {
        // File drops need OLE on this thread; a thread in another COM mode gets a
        // window without drops.
        ole = SUCCEEDED(OleInitialize(nullptr));
        drop = new win32::DropTarget(hwnd, [this](const Event& e) { return drop_event(e); });
        if (FAILED(RegisterDragDrop(hwnd, drop))) {
            drop->detach();
            drop->Release();
            drop = nullptr;
        }
        auto built = (*builder)(Window(self));
        if (!built || !*built) {
            build_failed = true;
            build_error = built ? "the window builder returned no handler" : built.error();
            return -1;
        }
        handler = std::move(*built);
        return 0;
    }

    // Timers, the drop target, OLE and the capture go with the window; safe twice.
    void release_resources() {
        for (UINT_PTR id : timers) {
            KillTimer(hwnd, id);
            --g_timers;
        }
        timers.clear();
        stop_redraw_timer();
        redraw_pending = false;
        if (drop) {
            RevokeDragDrop(hwnd);
            drop->detach();
            drop->Release();
            drop = nullptr;
        }
        if (ole) {
            OleUninitialize();
            ole = false;
        }
        if (GetCapture() == hwnd) ReleaseCapture();
    }

    void destroying() {
        closing = true;
        if (handler) handler->on_event(Closing{});
        release_resources();
    }

    // WM_NCDESTROY, the last message; a failed creation may skip WM_DESTROY.
    void gone() {
        closing = true;
        release_resources();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        hwnd = nullptr;
        doomed = std::move(handler);
        --g_windows;
        self.reset();
    }
};

LRESULT Core::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE: return create();
        case WM_DESTROY: destroying(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: on_paint_message(); return 0;
        case kRedrawMessage: redraw_due(); return 0;
        case WM_TIMER:
            if (wp == kRedrawTimer) {
                redraw_due();
                return 0;
            }
            if (std::find(timers.begin(), timers.end(), wp) != timers.end()) {
                if (handler && !closing) handler->on_frame();
                return 0;
            }
            break;
        case WM_SIZE: {
            const uint32_t pw = LOWORD(lp), ph = HIWORD(lp);
            if (pw != reported.physical_width || ph != reported.physical_height) {
                reported = geometry_for(pw, ph);
                if (handler && !closing) handler->on_resize(reported);
            }
            return 0;
        }
        case kDpiChanged: display_changed(LOWORD(wp) / 96.0); return 0;
        case kDpiChangedAfterParent: display_changed(system_scale(hwnd)); return 0;
        case WM_MOUSEMOVE:
            if (!pointer_inside) {
                pointer_inside = true;
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                emit(PointerEntered{});
            }
            check_held(wp);
            emit(PointerMoved{double(GET_X_LPARAM(lp)), double(GET_Y_LPARAM(lp)), mouse_modifiers(wp)});
            return 0;
        case WM_CAPTURECHANGED:
            // lp: the window that has the mouse now.
            if (reinterpret_cast<HWND>(lp) != hwnd) lose_capture();
            return 0;
        case WM_CANCELMODE: lose_capture(); break;
        // Sent only to top-level windows; a host that forwards them to its child is heard.
        case WM_ACTIVATE:
            if (LOWORD(wp) == WA_INACTIVE) lose_capture();
            break;
        case WM_ACTIVATEAPP:
            if (!wp) lose_capture();
            break;
        case WM_MOUSELEAVE:
            pointer_inside = false;
            emit(PointerLeft{});
            return 0;
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: press(MouseButton::Left, 0, wp); return 0;
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: press(MouseButton::Right, 0, wp); return 0;
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: press(MouseButton::Middle, 0, wp); return 0;
        case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK:
            press(GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? MouseButton::Back : MouseButton::Forward, 0, wp);
            return TRUE;
        case WM_LBUTTONUP: release(MouseButton::Left, 0, wp); return 0;
        case WM_RBUTTONUP: release(MouseButton::Right, 0, wp); return 0;
        case WM_MBUTTONUP: release(MouseButton::Middle, 0, wp); return 0;
        case WM_XBUTTONUP:
            release(GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? MouseButton::Back : MouseButton::Forward, 0, wp);
            return TRUE;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            // Lines: one notch is 120. DefWindowProc hands an ignored wheel to the parent.
            const float lines = GET_WHEEL_DELTA_WPARAM(wp) / 120.0f;
            const Modifiers mods = mouse_modifiers(GET_KEYSTATE_WPARAM(wp));
            const EventStatus s = msg == WM_MOUSEWHEEL ? emit(WheelLines{0, lines, mods})
                                                       : emit(WheelLines{lines, 0, mods});
            if (s != EventStatus::Ignored) return 0;
            break;
        }
        case WM_SETCURSOR:
            if (LOWORD(lp) == HTCLIENT) {
                SetCursor(cursor);
                return TRUE;
            }
            break;
        case WM_SETFOCUS: emit(FocusGained{}); return 0;
        case WM_KILLFOCUS: emit(FocusLost{}); return 0;
        case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
        case WM_KEYDOWN: case WM_SYSKEYDOWN: key_down({msg, wp, lp}); return 0;
        case WM_KEYUP: case WM_SYSKEYUP: key_up({msg, wp, lp}); return 0;
        case WM_CHAR: case WM_SYSCHAR: case WM_DEADCHAR: case WM_SYSDEADCHAR: key_char(msg, wp); return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace detail

namespace {

// Counts the calls of a window on the stack; the handler that the window dropped
// during them goes when the outermost one ends.
struct Dispatch {
    explicit Dispatch(detail::Core& c) : core(c) { ++core.depth; }
    ~Dispatch() {
        if (--core.depth == 0) core.doomed.reset();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    detail::Core& core;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return from_system<LRESULT>(msg == WM_CREATE ? -1 : 0, [&]() -> LRESULT {
        detail::Core* core = nullptr;
        if (msg == WM_NCCREATE) {
            core = static_cast<detail::Core*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            core->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(core));
            core->created();
        } else {
            core = reinterpret_cast<detail::Core*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!core) return DefWindowProcW(hwnd, msg, wp, lp);
        const std::shared_ptr<detail::Core> keep = core->self;
        const Dispatch dispatch(*core);
        if (msg == WM_NCDESTROY) {
            core->gone();
            return DefWindowProcW(hwnd, msg, wp, lp);
        }
        return core->handle(msg, wp, lp);
    });
}

}  // namespace

// OLE calls the drop target outside any message of the window: the drop is dispatched
// as a message is, so a handler that closes its window during it outlives its call.
EventStatus detail::Core::drop_event(const Event& e) {
    return from_system(EventStatus::Ignored, [&] {
        const std::shared_ptr<Core> keep = self;
        const Dispatch dispatch(*this);
        return emit(e);
    });
}

std::shared_ptr<detail::Core> Window::reach(std::string& error) const {
    auto core = core_.lock();
    if (!core || !core->hwnd || core->closing) {
        error = opened_ ? kClosed : kNoWindow;
        return nullptr;
    }
    if (core->thread != GetCurrentThreadId()) {
        error = kOtherThread;
        return nullptr;
    }
    return core;
}

bool Window::is_open() const {
    auto core = core_.lock();
    return core && core->hwnd && !core->closing;
}

Status Window::show() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    ApiCall call;
    ShowWindow(core->hwnd, SW_SHOW);
    call.rethrow();
    return {};
}

Status Window::hide() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    ApiCall call;
    ShowWindow(core->hwnd, SW_HIDE);
    call.rethrow();
    return {};
}

Status Window::close() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    ApiCall call;
    const bool ok = DestroyWindow(core->hwnd);
    const DWORD code = GetLastError();
    g_class.release();
    call.rethrow();
    if (!ok) return Error{"could not close the window: " + win32::os_error(code)};
    return {};
}

Status Window::request_redraw() const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    return core->request_redraw();
}

Status Window::set_cursor(CursorKind kind) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    core->cursor = cursor_for(kind);
    if (core->pointer_inside || GetCapture() == core->hwnd) SetCursor(core->cursor);
    return {};
}

Status Window::resize(double logical_width, double logical_height) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    if (!valid_size(logical_width, logical_height))
        return Error{"the window size must be positive and finite"};
    ApiCall call;
    DWORD code = 0;
    const bool ok = core->rescale(core->scale, logical_width, logical_height, code);
    call.rethrow();
    if (!ok) return Error{"could not resize the window: " + win32::os_error(code)};
    return {};
}

Status Window::resize(double logical_width, double logical_height, ScalePolicy policy) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    if (!valid_size(logical_width, logical_height))
        return Error{"the window size must be positive and finite"};
    const double scale = policy.system ? core->display : policy.factor;
    if (!std::isfinite(scale) || scale <= 0) return Error{"the scale factor must be positive and finite"};
    core->follow_display = policy.system;
    ApiCall call;
    DWORD code = 0;
    const bool ok = core->rescale(scale, logical_width, logical_height, code);
    call.rethrow();
    if (!ok) return Error{"could not resize the window: " + win32::os_error(code)};
    return {};
}

Result<TimerId> Window::start_timer(uint64_t period_ns) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    const uint64_t ms = std::clamp<uint64_t>((period_ns + 999'999) / 1'000'000, 1, 0x7FFFFFFF);
    if (core->next_timer == kRedrawTimer) ++core->next_timer;
    const UINT_PTR id = core->next_timer++;
    if (!SetTimer(core->hwnd, id, UINT(ms), nullptr))
        return Error{"could not start the window timer: " + win32::last_os_error()};
    core->timers.push_back(id);
    ++g_timers;
    return TimerId(id);
}

Status Window::stop_timer(TimerId id) const {
    std::string error;
    auto core = reach(error);
    if (!core) return Error{error};
    auto it = std::find(core->timers.begin(), core->timers.end(), UINT_PTR(id));
    if (it == core->timers.end()) return Error{"no such timer"};
    KillTimer(core->hwnd, *it);
    core->timers.erase(it);
    --g_timers;
    return {};
}

double Window::scale_factor() const {
    auto core = core_.lock();
    return core && core->hwnd ? core->scale : 1.0;
}

double Window::display_scale() const {
    auto core = core_.lock();
    return core && core->hwnd ? core->display : 1.0;
}

WindowGeometry Window::geometry() const {
    auto core = core_.lock();
    return core && core->hwnd ? core->reported : WindowGeometry{};
}

win32::RawHandle Window::raw_handle() const {
    auto core = core_.lock();
    if (!core || !core->hwnd) return {};
    return {core->hwnd, module_instance()};
}

void* Window::drop_target() const {
    auto core = core_.lock();
    return core && core->hwnd ? static_cast<IDropTarget*>(core->drop) : nullptr;
}

Result<Window> open_child(void* parent, const OpenOptions& options, const Builder& builder) {
    HWND parent_window = static_cast<HWND>(parent);
    if (!parent_window) return Error{"no parent window"};
    if (!IsWindow(parent_window)) return Error{"the parent handle is not a window"};
    if (!valid_size(options.width, options.height)) return Error{"the window size must be positive and finite"};
    if (!builder) return Error{"no window builder"};
    const double display = system_scale(parent_window);
    const double scale = options.scale.system ? display : options.scale.factor;
    if (!std::isfinite(scale) || scale <= 0) return Error{"the scale factor must be positive and finite"};
    if (!g_class.ensure()) return Error{"could not register the window class: " + win32::last_os_error()};

    auto core = std::make_shared<detail::Core>();
    core->self = core;
    core->thread = GetCurrentThreadId();
    core->scale = scale;
    core->display = display;
    core->follow_display = options.scale.system;
    core->builder = &builder;
    core->cursor = cursor_for(CursorKind::Arrow);
    const int pw = physical(options.width, scale), ph = physical(options.height, scale);
    core->reported = core->geometry_for(uint32_t(pw), uint32_t(ph));

    HWND hwnd = nullptr;
    DWORD code = 0;
    {
        ApiCall call;
        hwnd = CreateWindowExW(0, class_name().c_str(), win32::to_wide(options.title).c_str(),
                               WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, pw, ph,
                               parent_window, nullptr, module_instance(), core.get());
        code = GetLastError();
        core->builder = nullptr;
        if (!hwnd) {
            core->self.reset();
            g_class.release();
        }
        call.rethrow();
    }
    if (!hwnd) {
        if (core->build_failed) return Error{core->build_error};
        return Error{"could not create the window: " + win32::os_error(code)};
    }
    return Window(core);
}

double system_dpi_scale() { return screen_scale(); }

namespace diagnostics {
int live_windows() { return g_windows.load(); }
int live_timers() { return g_timers.load(); }
int live_drop_targets() { return win32::DropTarget::live(); }
bool class_registered() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExW(module_instance(), class_name().c_str(), &wc);
}
}  // namespace diagnostics

}  // namespace shell
