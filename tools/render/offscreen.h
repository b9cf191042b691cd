// The product's editor drawn without a window or a host: the EditorState over a host
// link that keeps nothing, the live Editor with its paint pass, and a frame at any editor
// scale. Input goes to editor() as a window would send it (tools/render/session.h plays
// whole scripts of it).
//
//   offscreen::OffscreenEditor e(1.5f);       // the whole frame is damaged
//   e.set_value(8, 1);                        // Low On, as host automation would
//   e.paint();                                // redraws the damage into e.frame()
//   auto png = offscreen::render_png(2.0f, {{19, 0}});
// [main-thread] Single-threaded; the thread's TextEngine, Theme and AssetRegistry are used.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cell.h"
#include "base/result.h"
#include "core/compositor.h"
#include "core/layout.h"
#include "model/param.h"
#include "platform/canvas/pixmap.h"
#include "ui/editor.h"

namespace offscreen {

// A parameter value to set: table index and plain value.
using Setting = std::pair<uint32_t, float>;

// Scales the tool draws the editor at: finite, kMinScale to kMaxScale. Wider than the
// editor's own steps, so that a window's drawing scale (a step times the display's
// scale) can be drawn too.
inline constexpr float kMinScale = 0.25f, kMaxScale = 4.0f;
Result<float> check_scale(float scale);

// "KEY=VALUE": KEY is a table index ("8"), a stable id ("id:9") or a parameter name
// ("Low On", any letter case); VALUE is a plain number or one of the parameter's
// labels ("Range", "linked", "On"). The error names what did not match.
Result<Setting> parse_setting(ParamTable params, std::string_view text);

class OffscreenEditor {
public:
    // The product's EditorState at the editor scale (which check_scale accepts).
    explicit OffscreenEditor(float scale);
    // Any editor description; faults as the Editor does on a canvas without a widget.
    OffscreenEditor(EditorState state, float scale);
    OffscreenEditor(const OffscreenEditor&) = delete;
    OffscreenEditor& operator=(const OffscreenEditor&) = delete;

    EditorState& state() { return state_; }
    Editor& editor() { return *editor_; }
    Compositor& compositor() { return editor_->compositor(); }
    const canvas::Pixmap& frame() const { return frame_; }
    std::span<const ControlState> states() const { return editor_->control_states(); }

    // A new frame size; the whole frame is damaged.
    void set_scale(float scale);
    // A plain value into the Model as the host would put it (clamped, rounded when
    // stepped); the controls that read it are damaged at the next draw.
    void set_value(uint32_t index, float plain);
    // Editor::draw: changes become damage.
    void draw() { editor_->draw(state_); }
    // Editor::paint into the frame. Returns the rectangles drawn.
    std::span<const DeviceRect> paint();

private:
    EditorState state_;
    std::unique_ptr<Editor> editor_;
    canvas::Pixmap frame_;
};

// The product's editor at the scale with the settings applied, fully painted.
Result<canvas::Pixmap> render(float scale, std::span<const Setting> settings);
// The part of a frame inside a device rectangle (clipped to the frame); an error when
// nothing of it lies inside.
Result<canvas::Pixmap> cut(const canvas::Pixmap& frame, const DeviceRect& part);
// The same as a PNG file's bytes.
Result<std::vector<uint8_t>> render_png(float scale, std::span<const Setting> settings);

}  // namespace offscreen
