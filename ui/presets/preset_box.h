// PresetBox: the painter of a control of kind preset: the current preset's name (or
// the status text while the editor shows one) between two arrows, with a star when
// the preset was edited since it was applied or saved. The editor makes one per
// preset control and keeps it as a LiveWidget; update() copies what it shows from the
// EditorState, and draw() paints only what it copied.
// [main-thread] everything; draws with the thread's Theme and TextEngine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/layout.h"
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

    // The width the box gives its text, with and without the star.
    static float text_room(const Rect& rect, bool star);
    // Whether a status shows whole in a box of the rect at every scale; the editor shows
    // one that does not in full in the box's tooltip for as long as it shows.
    static bool shows_whole(const TextEngine& text, std::string_view status, const Rect& rect);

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
