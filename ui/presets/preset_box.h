// PresetBox: the painter of a control of kind preset: the current preset's name (or
// the status text while the editor shows one) between two arrows, with a star when
// the preset was edited since it was applied or saved. The editor makes one per
// preset control and keeps it as a LiveWidget; update() copies what it shows from the
// EditorState, and draw() paints only what it copied.
// [main-thread] everything; draws with the thread's Theme and TextEngine.
#pragma once

#include <optional>
#include <string>

#include "text/text.h"
#include "ui/widget.h"

class PresetBox final : public LiveWidget {
public:
    explicit PresetBox(TextEngine text = TextEngine::current()) : text_(std::move(text)) {}

    // True when the name, the status or the modified flag changed since the last call.
    bool update(const EditorState& state) override;
    // Faults when the text engine's glyph cache is already borrowed.
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
              const ControlState& state) const override;

    std::optional<std::string> name;
    std::optional<std::string> status;
    bool modified = false;

private:
    TextEngine text_;
};

// The box's chevron centred on (cx, cy), pointing left for direction -1 and right
// for +1, stroked 1.2 logical pixels wide in the packed RGBA colour.
void preset_arrow(canvas::PixmapMut canvas, float cx, float cy, float direction, uint32_t colour,
                  const canvas::Transform& transform);
