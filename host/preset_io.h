// NativePresetIo: the editor's preset files outside the preset folder on Windows: the
// export (save) and import (open) dialogs, owned by the editor window. A dialog runs
// beside the editor; poll(), called by the editor tick, checks it without waiting and
// turns its end into a result: the opened file's text, the exported file's name, or a
// failure text. One dialog at a time; a request while one is open is dropped.
//
//   state.set_preset_io(Shared<PresetIo>(Shared<NativePresetIo>::make([w] { return w->raw_handle(); })));
//   io.export_dialog("Bass.preset", bytes);   ...   while (auto r = io.poll()) handle(*r);
//
// [main-thread] everything.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/cell.h"
#include "platform/dialogs/dialogs.h"
#include "ui/presets/preset_io.h"

class NativePresetIo final : public PresetIo {
public:
    // The owner window's Win32 handle, asked for at each request; null for none.
    using Owner = std::function<void*()>;

    explicit NativePresetIo(Owner owner, dialogs::Launcher launch = dialogs::show);

    // "Export Preset" with the "Preset" filter, or "Export User Presets" with the
    // "Preset library" filter for a name ending exactly in ".presetbank".
    void export_dialog(std::string_view suggested_name, std::span<const uint8_t> contents) override;
    // "Import Presets" with the "Preset or library" filter.
    void import_dialog() override;
    bool accept_drop(std::span<const uint32_t>) override { return false; }
    bool can_share() override { return false; }
    Status share(std::string_view) override { return Error{"sharing isn't available here"}; }
    std::optional<PresetIoResult> poll() override;

    // What the dialogs are asked for, without the owner.
    static dialogs::Request export_request(std::string_view suggested_name);
    static dialogs::Request import_request();

private:
    struct Pending {
        enum Kind : uint8_t { None, Import, Export };
        Kind kind = None;
        std::unique_ptr<dialogs::Dialog> dialog;
        std::vector<uint8_t> contents;  // Export: the bytes to write
    };

    void start(dialogs::Request request, Pending::Kind kind, std::span<const uint8_t> contents);
    PresetIoResult finish(Pending::Kind kind, const dialogs::Outcome& outcome, std::span<const uint8_t> contents);

    Owner owner_;
    dialogs::Launcher launch_;
    Shared<Pending> pending_;
    Shared<std::deque<PresetIoResult>> results_;
};
