// Test helpers for the preset browser: an EditorState the size of Morvex's faceplate
// (972 x 700, so the browser is 520 x 320 at (226, 190)) over a file store in a
// temporary folder, a scripted PresetIo, and the points of rows and buttons.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/presets/temp_folder.h"
#include "tests/ui/widget_support.h"
#include "ui/presets/browser.h"
#include "ui/presets/file_store.h"

namespace browsertest {

using namespace widgettest;

inline const ControlDef kFaceplateControls[] = {
    {{20, 20, 120, 24}, "preset", nullptr, ControlKind::Preset, 0, std::nullopt},
};
inline const Layout kFaceplate{kFaceplateControls, {}, 972, 700, {}};

// The browser of kFaceplate and where its parts are.
inline constexpr Rect kBrowser{226, 190, 520, 320};
inline constexpr float kFolderX = 290;  // inside the folder list, left of its menu zone
inline constexpr float kPresetX = 500;
inline constexpr float kPresetMenuX = 720;  // in the preset rows' menu zone (711 ..< 733)
inline constexpr float kFolderMenuX = 380;  // in the folder rows' menu zone (369 ..< 391)
inline float row_y(size_t row) { return 229 + 18 * float(row); }

// Level (id 4) carries the preset's value; the others stay at their defaults.
inline std::string preset_text(const std::string& name, float level = 0.25f) {
    Preset p;
    p.name = name;
    p.product = "Morvex";
    p.version = "0.3.1";
    p.values = {{4, level}};
    return p.to_text(kSpecs);
}

class ScriptedIo final : public PresetIo {
public:
    struct Export {
        std::string name, contents;
    };
    void export_dialog(std::string_view name, std::span<const uint8_t> contents) override {
        exports.push_back({std::string(name), std::string(contents.begin(), contents.end())});
    }
    void import_dialog() override { ++imports; }
    bool accept_drop(std::span<const uint32_t>) override { return false; }
    bool can_share() override { return sharing; }
    Status share(std::string_view text) override {
        shared_texts.emplace_back(text);
        return share_result;
    }
    std::optional<PresetIoResult> poll() override { return std::nullopt; }

    std::vector<Export> exports;
    int imports = 0;
    bool sharing = false;
    Status share_result;
    std::vector<std::string> shared_texts;
};

struct BrowserWorld {
    explicit BrowserWorld(std::vector<FactoryPreset> factory_presets = {}) : factory(std::move(factory_presets)) {
        state.set_presets(std::make_unique<FilePresetStore>(root()), factory);
        state.product_name = "Morvex";
        state.product_version = "0.3.1";
    }

    std::filesystem::path root() const { return temp.path() / "Presets"; }
    FilePresetStore disk() const { return FilePresetStore(root()); }

    void add(std::optional<std::string> folder, const std::string& name, float level = 0.25f) {
        const std::string text = preset_text(name, level);
        ASSERT_TRUE(disk().save(PresetRef(std::move(folder), name), bytes_of(text)));
    }
    void add_folder(const std::string& folder) { ASSERT_TRUE(disk().create_folder(folder)); }
    bool on_disk(std::optional<std::string> folder, const std::string& name) const {
        return disk().exists(PresetRef(std::move(folder), name));
    }
    // The store as "folder: a, b" lines, the root as "-".
    std::vector<std::string> listing() const {
        std::vector<std::string> out;
        for (const FolderListing& l : disk().list()) {
            std::string line = l.folder.value_or("-") + ":";
            for (const std::string& n : l.names) line += " " + n;
            out.push_back(line);
        }
        return out;
    }

    PresetBrowser open() {
        return PresetBrowser(PresetBrowser::placement(kFaceplate.width, kFaceplate.height),
                             SharedPresetStore(state.presets->store.cell()), factory, state);
    }
    Shared<ScriptedIo> install_io() {
        auto io = Shared<ScriptedIo>::make();
        state.set_preset_io(io);
        return io;
    }

    TempFolder temp;
    std::vector<FactoryPreset> factory;
    HostRecord record;
    EditorState state{kFaceplate, kSpecs, [] {
                          Bindings b;
                          b.push_back(std::make_unique<AnyBinding>());
                          return b;
                      }(),
                      std::make_unique<RecordingHost>(record)};
};

inline std::vector<std::string> labels_of(const List& list) { return list.items; }

inline std::optional<std::string> message_of(const PresetBrowser& b) { return b.shared.borrow()->message; }

// The panel a Push or Replace carries, as a type; null otherwise.
template <class T>
T* pushed(OverlayResponse& r, Shared<Panel>* keep = nullptr) {
    Shared<Panel> p;
    if (auto* push = std::get_if<OverlayResponse::Push>(&r.kind)) p = push->panel;
    if (auto* rep = std::get_if<OverlayResponse::Replace>(&r.kind)) p = rep->panel;
    if (!p) return nullptr;
    if (keep) *keep = p;
    return dynamic_cast<T*>(p.borrow_mut().get());
}

}  // namespace browsertest
