#include "ui/list.h"

#include <utility>

List::List(const Rect& r, std::vector<std::string> i, ListActivate a)
    : items(std::move(i)), text_engine(TextEngine::current()), activate(std::move(a)), rect(r) {}

float List::overflow() const { return 0; }
float List::max_scroll() const { return 0; }
float List::thumb_length() const { return 0; }
float List::thumb_top() const { return 0; }
float List::thumb_bottom() const { return 0; }
float List::row_width() const { return 0; }
std::optional<size_t> List::row_at(float, float) const { return std::nullopt; }
std::vector<Rect> List::row_damage(std::optional<size_t>, std::optional<size_t>) const { return {}; }
void List::scroll_to_selected() {}
void List::draw(canvas::PixmapMut, const canvas::Transform&) const {}
CursorKind List::cursor_at(float, float) const { return CursorKind::Arrow; }
OverlayResponse List::on_event(const InputEvent&, EditorState&) { return {}; }
std::optional<Rect> List::opaque_rect() const { return std::nullopt; }
OverlayResponse List::on_key(const InputEvent::Key&, EditorState&) { return {}; }
