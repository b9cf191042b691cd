#include "ui/dialog.h"

#include <utility>

namespace dialog {
Rect button_rect(const Rect&, size_t) { return {}; }
std::optional<size_t> button_at(const Rect&, float, float) { return std::nullopt; }
void draw_label(canvas::PixmapMut, const TextEngine&, std::string_view, float, const Rect&, uint32_t,
                const canvas::Transform&) {}
void draw_button(canvas::PixmapMut, const TextEngine&, std::string_view, const Rect&, bool, bool,
                 const canvas::Transform&) {}
}  // namespace dialog

SaveDialog::SaveDialog(const Rect& r, std::string_view initial_name, std::optional<std::string> initial_folder,
                       std::vector<std::string> f, float w, float h, SaveCallback s)
    : name(r, initial_name, {}), folders(std::move(f)), folder(FolderCell::make(std::move(initial_folder))),
      save(std::move(s)), text_engine(TextEngine::current()), rect(r), area_w(w), area_h(h) {}
Rect SaveDialog::name_rect() const { return {}; }
Rect SaveDialog::folder_rect() const { return {}; }
Rect SaveDialog::error_rect() const { return {}; }
List SaveDialog::folder_popup() const { return List({}, {}, {}); }
ListActivate SaveDialog::choose_folder(std::vector<std::string>, FolderCell) { return {}; }
OverlayResponse SaveDialog::submit(EditorState&) { return {}; }
std::vector<Rect> SaveDialog::button_damage(std::optional<size_t>, std::optional<size_t>) const { return {}; }
void SaveDialog::draw(canvas::PixmapMut, const canvas::Transform&) const {}
CursorKind SaveDialog::cursor_at(float, float) const { return CursorKind::Arrow; }
OverlayResponse SaveDialog::on_event(const InputEvent&, EditorState&) { return {}; }
std::optional<Rect> SaveDialog::opaque_rect() const { return std::nullopt; }
OverlayResponse SaveDialog::tick(EditorState&) { return {}; }

ConfirmDialog::ConfirmDialog(const Rect& r, std::string m, std::string a, ConfirmCallback c)
    : message(std::move(m)), action_label(std::move(a)), callback(std::move(c)),
      text_engine(TextEngine::current()), rect(r) {}
std::vector<Rect> ConfirmDialog::button_damage(std::optional<size_t>, std::optional<size_t>) const { return {}; }
void ConfirmDialog::draw(canvas::PixmapMut, const canvas::Transform&) const {}
CursorKind ConfirmDialog::cursor_at(float, float) const { return CursorKind::Arrow; }
OverlayResponse ConfirmDialog::on_event(const InputEvent&, EditorState&) { return {}; }
std::optional<Rect> ConfirmDialog::opaque_rect() const { return std::nullopt; }
