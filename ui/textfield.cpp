#include "ui/textfield.h"

#include <utility>

TextField::TextField(const Rect& r, std::string_view initial, TextCommit c)
    : text_engine(TextEngine::current()), commit(std::move(c)), rect(r) {
    set_text(initial);
}

void TextField::set_text(std::string_view t) { text = std::string(t); }
void TextField::insert_char(char32_t) {}
void TextField::insert_str(std::string_view) {}
bool TextField::delete_selection() { return false; }
float TextField::text_width(size_t) const { return 0; }
void TextField::scroll_to_caret() const {}
size_t TextField::nearest_caret(float) const { return 0; }
size_t TextField::char_count() const { return 0; }
bool TextField::request_entry(EditorState&) { return false; }
void TextField::draw(canvas::PixmapMut, const canvas::Transform&) const {}
OverlayResponse TextField::on_event(const InputEvent&, EditorState&) { return {}; }
OverlayResponse TextField::tick(EditorState&) { return {}; }
OverlayResponse TextField::on_key(const InputEvent::Key&, EditorState&) { return {}; }
size_t TextField::byte_offset(size_t) const { return 0; }
