#include "platform/win32/drop_win32.h"

#include <shlobj.h>

#include <cstring>

#include "platform/win32/utf16.h"

namespace win32 {

namespace {

std::atomic<int> g_live{0};

// The effect for the source, from what it allows: over the window only AcceptDropCopy
// asks for files; the drop itself is a copy unless the handler ignored it.
DWORD effect_for(std::optional<shell::EventStatus> status, DWORD allowed, bool drop) {
    const bool accepted = drop ? status && *status != shell::EventStatus::Ignored
                               : status == shell::EventStatus::AcceptDropCopy;
    return accepted && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

shell::Modifiers drag_modifiers(DWORD keys) {
    shell::Modifiers m;
    m.shift = keys & MK_SHIFT;
    m.control = keys & MK_CONTROL;
    m.alt = keys & MK_ALT;
    return m;
}

}  // namespace

std::optional<std::vector<std::string>> parse_drop_files(const void* data, size_t size) {
    DROPFILES head;
    if (!data || size < sizeof head) return std::nullopt;
    std::memcpy(&head, data, sizeof head);
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t at = head.pFiles;
    if (at < sizeof head || at > size) return std::nullopt;

    std::vector<std::string> files;
    if (head.fWide) {
        while (true) {
            std::u16string name;
            bool ended = false;
            for (; at + 2 <= size; at += 2) {
                char16_t c;
                std::memcpy(&c, bytes + at, 2);
                if (c == 0) {
                    ended = true;
                    at += 2;
                    break;
                }
                name += c;
            }
            if (!ended) return std::nullopt;
            if (name.empty()) break;
            files.push_back(to_utf8(name));
        }
    } else {
        while (true) {
            const char* start = reinterpret_cast<const char*>(bytes + at);
            const void* end = std::memchr(start, 0, size - at);
            if (!end) return std::nullopt;
            const size_t n = static_cast<const char*>(end) - start;
            at += n + 1;
            if (n == 0) break;
            const int wide = MultiByteToWideChar(CP_ACP, 0, start, int(n), nullptr, 0);
            std::wstring name(size_t(wide > 0 ? wide : 0), L'\0');
            if (wide > 0) MultiByteToWideChar(CP_ACP, 0, start, int(n), name.data(), wide);
            files.push_back(to_utf8(name));
        }
    }
    if (files.empty()) return std::nullopt;
    return files;
}

std::optional<std::vector<std::string>> dropped_files(IDataObject* data) {
    if (!data) return std::nullopt;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return std::nullopt;
    std::optional<std::vector<std::string>> files;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        if (const void* p = GlobalLock(medium.hGlobal)) {
            files = parse_drop_files(p, GlobalSize(medium.hGlobal));
            GlobalUnlock(medium.hGlobal);
        }
    }
    ReleaseStgMedium(&medium);
    return files;
}

DropTarget::DropTarget(HWND window, Sink sink) : window_(window), sink_(std::move(sink)) { ++g_live; }
DropTarget::~DropTarget() { --g_live; }

int DropTarget::live() { return g_live.load(); }

void DropTarget::detach() {
    sink_ = nullptr;
    window_ = nullptr;
}

HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropTarget::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE DropTarget::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

void DropTarget::to_client(POINTL pt, double& x, double& y) const {
    POINT p{pt.x, pt.y};
    if (window_) ScreenToClient(window_, &p);
    x = p.x;
    y = p.y;
}

std::optional<shell::EventStatus> DropTarget::deliver(const shell::Event& e) {
    if (!sink_) return std::nullopt;
    AddRef();
    const Sink sink = sink_;
    const shell::EventStatus status = sink(e);
    Release();
    return status;
}

// Each call's effect argument comes in as the set the source allows.

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    shell::DragEntered e;
    to_client(pt, e.x, e.y);
    e.mods = drag_modifiers(keys);
    *effect = effect_for(deliver(e), *effect, false);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    shell::DragMoved e;
    to_client(pt, e.x, e.y);
    e.mods = drag_modifiers(keys);
    *effect = effect_for(deliver(e), *effect, false);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() {
    deliver(shell::DragLeft{});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (!sink_) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    shell::Dropped e;
    to_client(pt, e.x, e.y);
    e.mods = drag_modifiers(keys);
    e.files = dropped_files(data);
    *effect = effect_for(deliver(e), *effect, true);
    return S_OK;
}

}  // namespace win32
