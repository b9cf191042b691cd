// What the drop tests share: a CF_HDROP data object as Explorer hands one over, and a
// whole drag over a window's registered drop target as OLE drives one.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testwin {

// A DROPFILES block: the header, then each name and a 0, then one more 0.
inline std::vector<uint8_t> drop_block(const std::vector<std::wstring>& names, bool wide = true) {
    DROPFILES head{};
    head.pFiles = sizeof head;
    head.fWide = wide;
    std::vector<uint8_t> block(sizeof head);
    std::memcpy(block.data(), &head, sizeof head);
    for (const auto& n : names) {
        if (wide) {
            const auto* p = reinterpret_cast<const uint8_t*>(n.c_str());
            block.insert(block.end(), p, p + (n.size() + 1) * 2);
        } else {
            for (wchar_t c : n) block.push_back(uint8_t(c));
            block.push_back(0);
        }
    }
    block.insert(block.end(), wide ? 2 : 1, 0);
    return block;
}

// A data object offering its block as CF_HDROP in global memory (an empty block:
// nothing at all). It lives on the test's stack; `refs` tells whether the target gave
// back every reference it took.
class FileData final : public IDataObject {
public:
    explicit FileData(std::vector<uint8_t> block) : block_(std::move(block)) {}
    explicit FileData(const std::vector<std::wstring>& names) : block_(drop_block(names)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
        if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, block_.size());
        std::memcpy(GlobalLock(g), block_.data(), block_.size());
        GlobalUnlock(g);
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = g;
        m->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
        return !block_.empty() && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    ULONG refs = 1;

private:
    std::vector<uint8_t> block_;
};

// The effects a drag was answered with at each step.
struct DropEffects {
    DWORD enter = 0, over = 0, drop = 0;
};

// Enter, move and drop at a point of the window's client area, the source allowing
// copy and move each time; every call must succeed.
inline DropEffects drag_and_drop(IDropTarget* target, HWND window, POINT client, IDataObject* data,
                                 DWORD keys = 0) {
    ClientToScreen(window, &client);
    const POINTL at{client.x, client.y};
    constexpr DWORD kAllowed = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    DropEffects e{kAllowed, kAllowed, kAllowed};
    EXPECT_EQ(target->DragEnter(data, keys, at, &e.enter), S_OK);
    EXPECT_EQ(target->DragOver(keys, at, &e.over), S_OK);
    EXPECT_EQ(target->Drop(data, keys, at, &e.drop), S_OK);
    return e;
}

}  // namespace testwin
