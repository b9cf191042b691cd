// Files dropped on a shell window through its registered OLE drop target, with a
// CF_HDROP data object as Explorer hands one over; and malformed file lists.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/drop_win32.h"
#include "tests/platform/win32/test_window.h"

namespace {

using testwin::Seen;

// A DROPFILES block: the header, then each name and a 0, then one more 0.
std::vector<uint8_t> drop_block(const std::vector<std::wstring>& names, bool wide = true) {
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

// A data object offering CF_HDROP in global memory (or nothing at all).
class FileData final : public IDataObject {
public:
    explicit FileData(std::vector<uint8_t> block) : block_(std::move(block)) {}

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

class ShellDrop : public ::testing::Test {
protected:
    void SetUp() override {
        shell::OpenOptions o;
        o.width = 400;
        o.height = 300;
        o.scale = shell::ScalePolicy::fixed(1);
        auto w = shell::open_child(parent.hwnd, o, testwin::recording(seen));
        ASSERT_TRUE(w) << w.error();
        window = *w;
        target = static_cast<IDropTarget*>(window.drop_target());
        ASSERT_NE(target, nullptr);
        POINT p{40, 60};
        ClientToScreen(testwin::hwnd_of(window), &p);
        at = {p.x, p.y};
    }
    void TearDown() override {
        if (window.is_open()) {
            EXPECT_TRUE(window.close());
        }
    }

    testwin::Parent parent;
    Seen seen;
    shell::Window window;
    IDropTarget* target = nullptr;
    POINTL at{};
};

TEST_F(ShellDrop, TheWindowIsRegisteredWithOle) {
    EXPECT_EQ(RegisterDragDrop(testwin::hwnd_of(window), target), DRAGDROP_E_ALREADYREGISTERED);
}

TEST_F(ShellDrop, DroppedFilePathsReachTheHandlerWithTheCopyEffect) {
    FileData data(drop_block({L"C:\\Presets\\Warm \u00e9t\u00e9.preset", L"D:\\Banks\\all.presetbank"}));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target->DragEnter(&data, MK_SHIFT, at, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target->DragOver(0, at, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target->Drop(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));

    auto entered = seen.all<shell::DragEntered>();
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].x, 40);
    EXPECT_EQ(entered[0].y, 60);
    EXPECT_TRUE(entered[0].mods.shift);
    auto dropped = seen.all<shell::Dropped>();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].x, 40);
    ASSERT_TRUE(dropped[0].files);
    EXPECT_EQ(*dropped[0].files, (std::vector<std::string>{"C:\\Presets\\Warm \xC3\xA9t\xC3\xA9.preset",
                                                           "D:\\Banks\\all.presetbank"}));
    EXPECT_EQ(data.refs, 1u);
}

TEST_F(ShellDrop, OnlyAcceptDropCopyGivesAnEffect) {
    FileData data(drop_block({L"C:\\a.preset"}));
    seen.answer = [](const shell::Event&) { return shell::EventStatus::Captured; };
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&data, 0, at, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    target->DragLeave();
    EXPECT_EQ(seen.all<shell::DragLeft>().size(), 1u);

    // A drop the handler ignores is no copy.
    seen.answer = [](const shell::Event&) { return shell::EventStatus::Ignored; };
    effect = DROPEFFECT_COPY;
    target->Drop(&data, 0, at, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));

    // A source that only lets its files move gets no copy either.
    seen.answer = nullptr;
    effect = DROPEFFECT_MOVE;
    target->DragEnter(&data, 0, at, &effect);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
}

TEST_F(ShellDrop, ADropWithoutFilesCarriesNone) {
    FileData data({});
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&data, 0, at, &effect);
    target->Drop(&data, 0, at, &effect);
    auto dropped = seen.all<shell::Dropped>();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_FALSE(dropped[0].files);
}

TEST_F(ShellDrop, AClosedWindowsTargetAnswersNoEffect) {
    target->AddRef();  // as OLE holds it during a drag
    ASSERT_TRUE(window.close());
    FileData data(drop_block({L"C:\\a.preset"}));
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 1);
    target->Release();
    EXPECT_EQ(shell::diagnostics::live_drop_targets(), 0);
}

TEST(DropFiles, MalformedListsGiveNone) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        bool ok;
    };
    std::vector<uint8_t> unterminated = drop_block({L"C:\\a.preset"});
    unterminated.resize(unterminated.size() - 4);
    std::vector<uint8_t> far_offset = drop_block({L"C:\\a.preset"});
    far_offset[0] = 0xFF;
    far_offset[1] = 0xFF;
    const Case cases[] = {
        {"wide", drop_block({L"C:\\a.preset"}), true},
        {"ANSI", drop_block({L"C:\\a.preset"}, false), true},
        {"no files", drop_block({}), false},
        {"name without its terminator", unterminated, false},
        {"offset past the block", far_offset, false},
        {"shorter than the header", std::vector<uint8_t>(6, 0), false},
    };
    for (const Case& c : cases) {
        auto files = win32::parse_drop_files(c.block.data(), c.block.size());
        EXPECT_EQ(bool(files), c.ok) << c.name;
        if (files) {
            EXPECT_EQ(*files, std::vector<std::string>{"C:\\a.preset"}) << c.name;
        }
    }
}

}  // namespace
