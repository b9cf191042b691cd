#include "ui/dropdown.h"

#include <utility>

#include "ui/editor.h"

Dropdown::Dropdown(std::vector<std::string> l) : labels(std::move(l)), text_engine(TextEngine::current()) {}
void Dropdown::draw(canvas::PixmapMut, const Rect&, const canvas::Transform&, const ControlState&) {}

namespace dropdown {
std::vector<std::string> choice_labels(const ParamSpec&) { return {}; }
List value_popup(const EditorState&, uint16_t, uint32_t, float) { return List({}, {}, {}); }
OverlayResponse on_choice(uint32_t, float, EditorState&) { return {}; }
}  // namespace dropdown
