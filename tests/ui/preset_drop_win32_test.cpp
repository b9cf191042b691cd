// Preset files dropped onto the plug-in's own editor window under Wine, through the
// window's registered OLE drop target with a CF_HDROP data object as Explorer hands one
// over: a preset reaches the host as gestured edits and survives a state reload, a
// library lands in the user folder.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/gui.h"
#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"
#include "tests/ui/presets/temp_folder.h"
#include "ui/editor.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

namespace {

using testhost::gesture_event;
using testhost::Seen;
using testhost::value_event;

ParamTable table() { return morvex::param_table(); }

// A data object offering one DROPFILES block of wide names in global memory.
class FileData final : public IDataObject {
public:
    explicit FileData(const std::vector<std::wstring>& names) {
        DROPFILES head{};
        head.pFiles = sizeof head;
        head.fWide = TRUE;
        block_.resize(sizeof head);
        std::memcpy(block_.data(), &head, sizeof head);
        for (const auto& n : names) {
            const auto* p = reinterpret_cast<const uint8_t*>(n.c_str());
            block_.insert(block_.end(), p, p + (n.size() + 1) * 2);
        }
        block_.insert(block_.end(), 2, 0);
    }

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
        return f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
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

class WindowDrop : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"MorvexPresetDropHost";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        parent = CreateWindowExW(0, L"MorvexPresetDropHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 900, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 16, 64));
        ASSERT_TRUE(plugin->start_processing(plugin.get()));
        main().editor.borrow_mut()->set_presets(std::make_unique<FilePresetStore>(temp / "Presets"), {});

        clap_window w{};
        w.api = CLAP_WINDOW_API_WIN32;
        w.win32 = parent;
        ASSERT_TRUE(plugin.gui().create(plugin.get(), CLAP_WINDOW_API_WIN32, false));
        ASSERT_TRUE(plugin.gui().set_parent(plugin.get(), &w));
        ASSERT_TRUE(main().window);
        target = static_cast<IDropTarget*>(main().window->shell_window().drop_target());
        ASSERT_NE(target, nullptr);
        (void)process();
    }
    void TearDown() override {
        plugin.gui().destroy(plugin.get());
        plugin->stop_processing(plugin.get());
        plugin->deactivate(plugin.get());
        if (parent) DestroyWindow(parent);
    }

    PluginMain& main() { return instance_of(plugin.get())->plugin->main; }
    std::vector<float> values() { return main().editor.borrow()->model.values(); }
    std::optional<std::string> status() { return main().editor.borrow()->status; }
    std::vector<Seen> process() {
        out.clear();
        testhost::InputList none;
        plugin->process(plugin.get(), &block.process(none, out));
        return out.seen;
    }
    // The file written into the temporary folder, by its wide path.
    std::wstring file(std::string_view name, std::string_view text) {
        put_file(temp / name, text);
        return (temp / name).wstring();
    }
    // Enter, move and drop over the middle of the faceplate; the drop's effect.
    DWORD drop(const std::vector<std::wstring>& names) {
        FileData data(names);
        POINT p{486, 350};
        ClientToScreen(static_cast<HWND>(main().window->raw_handle().hwnd), &p);
        const POINTL at{p.x, p.y};
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(target->DragEnter(&data, 0, at, &effect), S_OK);
        EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(target->DragOver(0, at, &effect), S_OK);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(target->Drop(&data, 0, at, &effect), S_OK);
        EXPECT_EQ(data.refs, 1u);
        return effect;
    }

    TempFolder temp;
    testhost::Host host;
    testhost::Plugin plugin{host};
    testhost::AudioBlock block{2, 2, 64};
    testhost::OutputQueue out;
    HWND parent = nullptr;
    IDropTarget* target = nullptr;
};

TEST_F(WindowDrop, APresetDroppedOnTheWindowReachesTheHostAndSurvivesAReload) {
    Preset preset;
    preset.name = "Night Drive";
    preset.product = "Morvex";
    preset.version = "0.3.1";
    std::vector<float> want;
    for (const ParamSpec& s : table()) {
        float v = s.denormalize(0.37f);
        if (v == s.sanitize(s.default_value)) v = s.denormalize(0.81f);
        want.push_back(v);
        preset.values.emplace_back(s.id, v);
    }
    const std::vector<float> before = values();
    EXPECT_EQ(drop({file("Night Drive.PRESET", preset.to_text(table()))}), DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(values(), want);
    EXPECT_EQ(status(), "Imported “Night Drive”");

    std::vector<Seen> gestures;
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_NE(before[i], want[i]) << i;
        gestures.push_back(gesture_event(CLAP_EVENT_PARAM_GESTURE_BEGIN, table()[i].id));
        gestures.push_back(value_event(table()[i].id, double(want[i])));
        gestures.push_back(gesture_event(CLAP_EVENT_PARAM_GESTURE_END, table()[i].id));
    }
    EXPECT_EQ(process(), gestures);

    testhost::Host other_host;
    testhost::Plugin other{other_host};
    ASSERT_TRUE(other.load(plugin.save()));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(other.value(table()[i].id), want[i]) << i;
    EXPECT_EQ(instance_of(other.get())->plugin->main.editor.borrow()->preset_name, "Night Drive");
}

TEST_F(WindowDrop, ALibraryDroppedOnTheWindowGoesIntoTheUserFolder) {
    TempFolder source;
    FilePresetStore source_store(source / "Presets");
    const std::string text = Preset{"x", {}, "Morvex", "0.3.1"}.to_text(table());
    ASSERT_TRUE(source_store.save(PresetRef(std::string("Pads"), "Warm"), bytes_of(text)));
    ASSERT_TRUE(source_store.save(PresetRef(std::nullopt, "Crisp"), bytes_of(text)));
    const std::string library = write_library(source_store, ProductIdentity{"Morvex", "0.3.1"}).first;

    const std::vector<float> before = values();
    EXPECT_EQ(drop({file("notes.txt", "hello"), file("All.presetBANK", library)}), DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(status(), "Imported 2 presets");
    EXPECT_TRUE(files::is_file(temp / "Presets" / u8path("Pads/Warm.preset")));
    EXPECT_TRUE(files::is_file(temp / "Presets" / u8path("Crisp.preset")));
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(process().empty());
}

}  // namespace
