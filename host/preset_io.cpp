#include "host/preset_io.h"

#include <fmt/format.h>

#include "base/fault.h"
#include "platform/files/files.h"
#include "ui/presets/presets.h"

namespace {

// The extension of a file name as of a path: after the last dot of the last
// component, none for a name that only starts with a dot.
std::string_view extension_of(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name == "..") return {};
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

NativePresetIo::NativePresetIo(Owner owner, dialogs::Launcher launch)
    : owner_(std::move(owner)),
      launch_(std::move(launch)),
      pending_(Shared<Pending>::make()),
      results_(Shared<std::deque<PresetIoResult>>::make()) {}

dialogs::Request NativePresetIo::export_request(std::string_view suggested_name) {
    dialogs::Request r;
    r.mode = dialogs::Mode::Save;
    if (extension_of(suggested_name) == "presetbank") {
        r.title = "Export User Presets";
        r.filters = {{"Preset library", {"presetbank"}}};
        r.default_extension = "presetbank";
    } else {
        r.title = "Export Preset";
        r.filters = {{"Preset", {"preset"}}};
        r.default_extension = "preset";
    }
    r.file_name = std::string(suggested_name);
    return r;
}

dialogs::Request NativePresetIo::import_request() {
    dialogs::Request r;
    r.mode = dialogs::Mode::Open;
    r.title = "Import Presets";
    r.filters = {{"Preset or library", {"preset", "presetbank"}}};
    return r;
}

void NativePresetIo::export_dialog(std::string_view suggested_name, std::span<const uint8_t> contents) {
    start(export_request(suggested_name), Pending::Export, contents);
}

void NativePresetIo::import_dialog() { start(import_request(), Pending::Import, {}); }

void NativePresetIo::start(dialogs::Request request, Pending::Kind kind, std::span<const uint8_t> contents) {
    auto pending = pending_.borrow_mut();
    if (pending->kind != Pending::None) return;  // one dialog at a time
    request.owner = owner_ ? owner_() : nullptr;
    auto dialog = launch_(request);
    if (!dialog) fault("the dialog launcher gave no dialog");
    pending->kind = kind;
    pending->dialog = std::move(dialog);
    pending->contents.assign(contents.begin(), contents.end());
}

PresetIoResult NativePresetIo::finish(Pending::Kind kind, const dialogs::Outcome& outcome,
                                      std::span<const uint8_t> contents) {
    const bool import = kind == Pending::Import;
    const auto failure = [&](std::string_view why) {
        return PresetIoResult{PresetIoResult::Failed,
                              fmt::format("{}: {}", import ? "Couldn't import" : "Couldn't export", why)};
    };
    if (outcome.kind == dialogs::Outcome::Failed) return failure(outcome.error);
    if (import) {
        auto text = read_preset_file(outcome.path);
        if (!text) return failure(text.error());
        return PresetIoResult{PresetIoResult::Opened, std::move(*text)};
    }
    // Beside the chosen file, then over it: a full disk leaves the old file as it was.
    if (auto s = files::replace_file(outcome.path, contents); !s) return failure(s.error());
    const auto name = outcome.path.filename();
    return PresetIoResult{PresetIoResult::Exported, files::display(name.empty() ? outcome.path : name)};
}

std::optional<PresetIoResult> NativePresetIo::poll() {
    {
        auto pending = pending_.borrow_mut();
        if (pending->kind != Pending::None) {
            if (auto outcome = pending->dialog->poll()) {
                const Pending done = std::exchange(*pending, Pending{});
                pending.release();
                if (outcome->kind != dialogs::Outcome::Cancelled) {
                    results_.borrow_mut()->push_back(finish(done.kind, *outcome, done.contents));
                }
            }
        }
    }
    auto results = results_.borrow_mut();
    if (results->empty()) return std::nullopt;
    PresetIoResult next = std::move(results->front());
    results->pop_front();
    return next;
}
