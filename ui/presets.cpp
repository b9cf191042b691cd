// The editor's preset actions on the EditorState: init, apply, step, save, export,
// import of texts and dropped files, random presets, the save dialog and the browser.
// Until each is built it answers as the editor did without presets: nothing opens,
// nothing is applied, a drop goes on to the control under it.
#include <memory>

#include "core/widget.h"
#include "ui/editor.h"
#include "ui/presets/browser.h"

void EditorState::init_preset() {}

void EditorState::apply_preset(const Preset&) {}

Status EditorState::step_preset(bool) { return Error{"No presets yet"}; }

Preset EditorState::current_preset(std::string name) const {
    Preset p = Preset::from_values(std::move(name), model, model.params());
    return p;
}

Status EditorState::save_preset_as(std::string_view, std::optional<std::string_view>) { return Error{"no presets"}; }

std::optional<Status> EditorState::save_current() { return std::nullopt; }

std::pair<std::string, std::string> EditorState::export_current() const {
    std::string name = preset_name.value_or("Init");
    std::string text = current_preset(name).to_text(model.params());
    return {std::move(name), std::move(text)};
}

Result<std::string> EditorState::load_preset_text(std::string_view) { return Error{"not yet"}; }

void EditorState::import_text(std::string_view) {}

bool EditorState::import_dropped_files(const InputEvent&) { return false; }

void EditorState::random_preset() {}

void EditorState::apply_random(uint32_t) {}

Shared<Panel> EditorState::open_preset_browser() { return PresetBrowser::open(*this); }

Shared<Panel> EditorState::save_as_dialog(const Rect&, std::optional<std::string>) { return {}; }

std::string seed_code(uint32_t) { return "00000"; }

namespace {

// The preset control's box without its name and comment.
class PresetBoxPlaceholder final : public LiveWidget {
public:
    bool update(const EditorState&) override { return false; }
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) const override {
        box_.draw(canvas, rect, ts, state);
    }

private:
    mutable DropdownBoxPainter box_;
};

}  // namespace

Shared<LiveWidget> preset_box_widget(const TextEngine&) { return Shared<PresetBoxPlaceholder>::make(); }
