#include "ui/tooltip.h"

#include <utility>

Tooltip Tooltip::layout(std::string text, const Rect&, float, float, float, const TextEngine& engine) {
    return Tooltip(std::move(text), engine);
}
void Tooltip::draw(canvas::PixmapMut, const canvas::Transform&) {}
