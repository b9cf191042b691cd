// A demonstration preset library for the offscreen editor's preset browser, written into
// a store folder on disk, and the stand-ins a session uses around it: a scratch folder
// that goes at the end, and a PresetIo whose dialogs always "choose" a folder of its own.
//
//   demo::ScratchFolder scratch;                         // removed with its contents
//   demo::write_store(scratch.path() / "Presets");       // folders and presets
//   state.set_presets(std::make_unique<FilePresetStore>(root), {});
//   state.set_preset_io(Shared<demo::FolderIo>::make(exports));
// [main-thread] everything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/presets/preset_io.h"

namespace demo {

// Every demo preset as (folder, name); no folder: the root.
struct DemoPreset {
    std::optional<std::string> folder;
    std::string name;
};
const std::vector<DemoPreset>& presets();

// Saves every demo preset (Morvex 0.3.1 texts) into the store at root; the folders
// come with them.
Status write_store(const std::filesystem::path& root);

// A fresh folder under the temporary folder, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Export dialogs write into the folder under the suggested name, as if the user took
// it, and report the file; the import dialog is cancelled; nothing is shared.
class FolderIo final : public PresetIo {
public:
    explicit FolderIo(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void export_dialog(std::string_view suggested_name, std::span<const uint8_t> contents) override;
    void import_dialog() override {}
    bool accept_drop(std::span<const uint32_t>) override { return false; }
    bool can_share() override { return false; }
    Status share(std::string_view) override { return Error{"sharing isn't available here"}; }
    std::optional<PresetIoResult> poll() override;

private:
    std::filesystem::path folder_;
    std::vector<PresetIoResult> results_;
};

}  // namespace demo
