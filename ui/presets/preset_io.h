// The platform's preset files outside the preset folder: export and import dialogs,
// platform drops, sharing. The open window installs its implementation into the
// EditorState; the editor tick polls it and handles every result until none is left.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

struct PresetIoResult {
    enum Kind : uint8_t {
        Opened = 0,    // text: the opened file's whole contents, for an import
        Exported = 1,  // text: the written file's name
        Failed = 2,    // text: "Couldn't import: ..." or "Couldn't export: ..."
    };
    Kind kind = Opened;
    std::string text;
};

class PresetIo {
public:
    virtual ~PresetIo() = default;

    // [main-thread] all below. The dialogs never block: their results come from poll().
    // A request while a dialog is open is dropped.
    virtual void export_dialog(std::string_view suggested_name, std::span<const uint8_t> contents) = 0;
    virtual void import_dialog() = 0;
    // Whether the platform took a drop of items.
    virtual bool accept_drop(std::span<const uint32_t> items) = 0;
    virtual bool can_share() = 0;
    virtual Status share(std::string_view text) = 0;
    // The oldest result not yet taken.
    virtual std::optional<PresetIoResult> poll() = 0;
};
