// The editor's preset actions as the Editor calls them, before the preset actions and the
// browser exist. This product's layout queues no preset action and has no preset
// control; what reaches here is a file dropped on the editor and, from the window's
// import dialog, an opened file. Each answer below is what the editor does meanwhile:
// nothing opens, nothing is applied, a drop goes on to the control under it.
#include <memory>

#include "core/widget.h"
#include "ui/editor.h"

Status EditorState::step_preset(bool) { return Error{"No presets yet"}; }

std::optional<Status> EditorState::save_current() { return std::nullopt; }  // Save As then opens nothing

void EditorState::init_preset() {}

void EditorState::random_preset() {}

Shared<Panel> EditorState::open_preset_browser() { return {}; }

Shared<Panel> EditorState::save_as_dialog(const Rect&, std::optional<std::string>) { return {}; }

void EditorState::import_text(std::string_view) {}

bool EditorState::import_dropped_files(const InputEvent&) { return false; }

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
