// The dropdown control's painter, the value popup the editor opens over a control, and
// the edit a chosen row makes.
//
//   Dropdown painter(dropdown::choice_labels(spec));            // the editor, per dropdown control
//   List popup = dropdown::value_popup(state, control, param, scale);
//   editor.open_overlay(state, Shared<List>::make(std::move(popup)));  // a row: on_choice
// [main-thread] everything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compositor.h"
#include "core/layout.h"
#include "model/param.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"
#include "ui/list.h"
#include "ui/panel.h"

class EditorState;

// A box with a chevron showing the label of the control's current choice.
class Dropdown final : public Widget {
public:
    explicit Dropdown(std::vector<std::string> labels);

    // Colours from the thread's Theme; no text when the choice has no label.
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
              const ControlState& state) override;
    bool draws_inactive_itself() const override { return false; }

    std::vector<std::string> labels;
    TextEngine text_engine;
};

namespace dropdown {

// A choice's labels; a two-state parameter's pair, or "Off" and "On"; none for a
// continuous parameter.
std::vector<std::string> choice_labels(const ParamSpec& spec);

// A List of the parameter's choices, laid out over the control (below it when there is
// room, else above), the current choice selected and centred. Faults on a control or
// parameter index out of range.
List value_popup(const EditorState& state, uint16_t control, uint32_t param, float scale);

// Sets the parameter's plain value as one editor gesture (begin, set, end), flushes the
// edits and answers Close.
OverlayResponse on_choice(uint32_t param, float value, EditorState& state);

}  // namespace dropdown
