// The two modal panels over the editor: SaveDialog (a preset name and a folder, handed
// to a save callback) and ConfirmDialog (one line of message, Cancel and an action).
// Both draw two buttons at the bottom right: Cancel (0) and the primary action (1).
//
//   auto save = SaveDialog(paint::place_popup(anchor, 280, 130, W, H), "Init", std::nullopt,
//                          folders, W, H, [](std::string_view name, std::optional<std::string_view> folder,
//                                            EditorState& s) -> Result<OverlayResponse> { ... });
//   auto ask = ConfirmDialog(rect, "Delete “Init”?", "Delete", [](EditorState& s) { ...; return close; });
//
// Escape never reaches a dialog: the editor closes the top panel itself.
// [main-thread] everything.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cell.h"
#include "base/result.h"
#include "core/input.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"
#include "ui/list.h"
#include "ui/panel.h"
#include "ui/textfield.h"

namespace dialog {

// Button i (0 Cancel, 1 the action) of a dialog rect: 72 x 22 at the bottom right.
Rect button_rect(const Rect& dialog, size_t i);
// The button under a point (half-open), if any.
std::optional<size_t> button_at(const Rect& dialog, float px, float py);
// Text at x, size 11, centred vertically in the rect and clipped to it; a text that
// would pass the rect's right edge is cut with an ellipsis before it.
void draw_label(canvas::PixmapMut canvas, const TextEngine& engine, std::string_view text, float x,
                const Rect& rect, uint32_t colour, const canvas::Transform& transform);
// Lines of a message read whole, at size 11 this far apart.
inline constexpr float kLinePitch = 13;
// Lines at x, size 11, kLinePitch apart, the block centred vertically in the rect and
// clipped to it; each is drawn as it is (paint::wrap_text made them fit).
void draw_lines(canvas::PixmapMut canvas, const TextEngine& engine, std::span<const std::string> lines, float x,
                const Rect& rect, uint32_t colour, const canvas::Transform& transform);
// The primary button is filled with the accent; a hovered one gets the hover fill. The
// label is centred, cut with an ellipsis when the button is too narrow for it.
void draw_button(canvas::PixmapMut canvas, const TextEngine& engine, std::string_view label, const Rect& rect,
                 bool hovered, bool primary, const canvas::Transform& transform);

}  // namespace dialog

// The chosen folder, shared with the folder popup; none is the root ("Uncategorised").
using FolderCell = Shared<std::optional<std::string>>;
// Success: the response to answer (usually Close); an error: shown on the error line,
// the dialog stays open.
using SaveCallback = std::function<Result<OverlayResponse>(std::string_view name, std::optional<std::string_view> folder,
                                                           EditorState& state)>;
using ConfirmCallback = std::function<OverlayResponse(EditorState& state)>;

class SaveDialog final : public Panel {
public:
    // area_w x area_h: the editor's logical size, for placing the folder popup. The
    // name field starts with the whole initial name selected.
    SaveDialog(const Rect& rect, std::string_view initial_name, std::optional<std::string> initial_folder,
               std::vector<std::string> folders, float area_w, float area_h, SaveCallback save);

    Rect name_rect() const;
    Rect folder_rect() const;
    Rect error_rect() const;
    // Where the error shows and its lines: on the line beside the buttons when it fits
    // there, else over the width of the dialog above them, as many lines as it takes
    // (the dialog grows to hold more than two). Laid out at scale 1 with room to spare,
    // so that it reads whole at every scale.
    struct ErrorLayout {
        Rect rect;
        std::vector<std::string> lines;
    };
    ErrorLayout error_layout() const;
    // The folder list: "Uncategorised", then the folders; the chosen one selected and centred.
    List folder_popup() const;
    // The folder popup's activate callback: row 0 stores none, row i folder i - 1; answers Close.
    static ListActivate choose_folder(std::vector<std::string> folders, FolderCell folder);
    // Hands the name and folder to the save callback; an error stays on the error line.
    OverlayResponse submit(EditorState& state);
    // The visible rects of two hovered buttons, each when present.
    std::vector<Rect> button_damage(std::optional<size_t> old_button, std::optional<size_t> new_button) const;

    // --- Panel ---
    Rect bounds() const override { return rect; }
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) const override;
    // A hand over either button, an arrow elsewhere.
    CursorKind cursor_at(float x, float y) const override;
    OverlayResponse on_event(const InputEvent& event, EditorState& state) override;
    std::optional<Rect> opaque_rect() const override;
    // Keys until the native prompt has been asked for the name.
    bool wants_keys() const override { return !name.native_entry; }
    // Host-keyboard mode: opens the prompt on the first tick; OK saves, cancel stays.
    OverlayResponse tick(EditorState& state) override;
    // The folder box, once the folder list has chosen another folder: the list never
    // lies over the box, so its closing alone would leave the old name on screen.
    PanelRefresh refresh(EditorState& state) override;

    std::optional<size_t> hovered_button;
    TextField name;
    std::vector<std::string> folders;
    std::optional<std::string> error;
    float base_h = 0;  // the height before an error of many lines grew it
    FolderCell folder;
    std::optional<std::string> shown_folder;  // the folder as the last refresh saw it
    SaveCallback save;
    TextEngine text_engine;
    Rect rect;
    float area_w = 0, area_h = 0;
    bool started = false;
};

class ConfirmDialog final : public Panel {
public:
    ConfirmDialog(const Rect& rect, std::string message, std::string action_label, ConfirmCallback callback);

    std::vector<Rect> button_damage(std::optional<size_t> old_button, std::optional<size_t> new_button) const;
    // The message as drawn at the scale: whole when it fits its line, else with the name
    // in typographic quotes shortened (the end of the message when it quotes none), so
    // the question keeps its closing quote and question mark.
    std::string shown_message(float scale) const;

    // --- Panel ---
    Rect bounds() const override { return rect; }
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) const override;
    CursorKind cursor_at(float x, float y) const override;
    // Cancel closes; the action button and Enter answer the callback's response.
    OverlayResponse on_event(const InputEvent& event, EditorState& state) override;
    std::optional<Rect> opaque_rect() const override;

    std::optional<size_t> hovered_button;
    std::string message;
    std::string action_label;
    ConfirmCallback callback;
    TextEngine text_engine;
    Rect rect;
};
