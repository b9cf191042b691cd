#include "host/prompt.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/utf16.h"

namespace prompt {

namespace {

// Module-private: its address names this copy's window class.
const char g_class_anchor = 0;

// The popup's handle, shared by the opener and the reply's closer.
struct PromptWindow {
    HWND hwnd = nullptr;
};

class Closer final : public PromptCloser {
public:
    explicit Closer(std::shared_ptr<PromptWindow> window) : window_(std::move(window)) {}
    ~Closer() override {
        if (window_->hwnd && IsWindow(window_->hwnd)) DestroyWindow(window_->hwnd);
    }

private:
    std::shared_ptr<PromptWindow> window_;
};

// Attached to the popup and to its edit box; freed when the popup is gone.
struct PopupData {
    std::optional<WeakShared<PromptSlot>> slot;  // taken out when the answer is delivered
    WNDPROC previous = nullptr;              // the edit box's own procedure
    bool was_active = false;
};

PopupData* data_of(HWND hwnd) { return reinterpret_cast<PopupData*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Answers once and destroys the popup; later answers are dropped. `data` is freed
// by the destruction, so nothing touches it afterwards.
void finish(HWND popup, PopupData* data, PromptAnswer a) {
    if (!data->slot) return;
    const WeakShared<PromptSlot> slot = std::move(*data->slot);
    data->slot.reset();
    PromptReply::answer(slot, std::move(a));
    DestroyWindow(popup);
}

std::string edit_text(HWND edit) {
    const int n = GetWindowTextLengthW(edit);
    std::wstring text(size_t(n > 0 ? n : 0) + 1, L'\0');
    const int got = GetWindowTextW(edit, text.data(), int(text.size()));
    text.resize(size_t(got > 0 ? got : 0));
    return win32::to_utf8(text);
}

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "morvex: fault in the text prompt: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

LRESULT CALLBACK edit_proc(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        PopupData* data = data_of(edit);
        if (data && msg == WM_KEYDOWN && wp == VK_RETURN) {
            finish(GetParent(edit), data, edit_text(edit));
            return 0;
        }
        if (data && msg == WM_KEYDOWN && wp == VK_ESCAPE) {
            finish(GetParent(edit), data, std::nullopt);
            return 0;
        }
        if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
        if (data && data->previous) return CallWindowProcW(data->previous, edit, msg, wp, lp);
        return DefWindowProcW(edit, msg, wp, lp);
    } catch (const std::exception& e) {
        fatal(e.what());
    }
}

LRESULT CALLBACK window_proc(HWND popup, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        PopupData* data = data_of(popup);
        switch (msg) {
            case WM_ACTIVATE:
                if (data) {
                    const WORD state = LOWORD(wp);
                    if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
                        data->was_active = true;
                    } else if (state == WA_INACTIVE && data->was_active) {
                        // Clicking anywhere else dismisses the prompt.
                        finish(popup, data, std::nullopt);
                    }
                }
                return 0;
            case WM_NCDESTROY:
                if (data) {
                    SetWindowLongPtrW(popup, GWLP_USERDATA, 0);
                    if (data->slot) PromptReply::answer(*data->slot, std::nullopt);
                    delete data;
                }
                return DefWindowProcW(popup, msg, wp, lp);
            default: return DefWindowProcW(popup, msg, wp, lp);
        }
    } catch (const std::exception& e) {
        fatal(e.what());
    }
}

void set_font(HWND control) {
    if (control) SendMessageW(control, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
}

}  // namespace

const std::wstring& TextPrompt::class_name() {
    static const std::wstring name = [] {
        wchar_t text[64];
        swprintf(text, 64, L"CorvanePrompt0x%llx",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&g_class_anchor)));
        return std::wstring(text);
    }();
    return name;
}

void TextPrompt::register_class() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = class_name().c_str();
        RegisterClassExW(&wc);  // a copy that registered before keeps its class
        return true;
    }();
    (void)registered;
}

PromptReply TextPrompt::open(std::string_view label, std::string_view initial) {
    PromptReply reply;
    auto window = std::make_shared<PromptWindow>();
    reply.closer = std::make_unique<Closer>(window);
    register_class();

    HWND editor = static_cast<HWND>(editor_);
    HWND owner = editor ? GetAncestor(editor, GA_ROOT) : nullptr;
    int x = 100, y = 100;
    RECT r;
    if (owner && GetWindowRect(owner, &r)) {
        x = (r.left + r.right) / 2 - 160;
        y = (r.top + r.bottom) / 2 - 42;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring wide_label = win32::to_wide(label);
    HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, class_name().c_str(), wide_label.c_str(),
                                 WS_POPUP | WS_VISIBLE | WS_BORDER, x, y, 320, 84, owner, nullptr, instance,
                                 nullptr);
    if (!popup) {
        PromptReply::answer(reply.weak(), std::nullopt);
        return reply;
    }
    set_font(CreateWindowExW(0, L"STATIC", wide_label.c_str(), WS_CHILD | WS_VISIBLE, 12, 12, 296, 16, popup,
                             nullptr, instance, nullptr));
    HWND edit = CreateWindowExW(0, L"EDIT", win32::to_wide(initial).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 12, 34, 296, 24, popup,
                                nullptr, instance, nullptr);
    set_font(edit);

    auto* data = new PopupData{reply.weak(), nullptr, false};
    SetWindowLongPtrW(popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    // A visible popup is activated while it is created, before its data is attached:
    // count that activation, or losing it later would not dismiss the prompt.
    if (GetActiveWindow() == popup) data->was_active = true;
    if (edit) {
        data->previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_proc)));
        SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
    }
    SetForegroundWindow(popup);
    window->hwnd = popup;
    return reply;
}

}  // namespace prompt
