// TextField: the editor's single-line text entry (the browser's search, rename and
// new-folder fields, the save dialog's name). A containing panel draws it and feeds it
// events, or the editor opens it as a Panel of its own (an inline rename).
//
//   TextField f(rect, "Init", [](std::string_view text, EditorState& s) { ...; return close; });
//   f.on_event(e, state);     // caret, selection, typing, paste, Enter commits
//   f.draw(canvas, ts);       // box, selection, text, caret, outline
//   f.tick(state);            // host-keyboard mode: asks through the native prompt
//
// Positions (caret, anchor) count Unicode scalar values, never bytes. Without a prompt
// opener in the EditorState the field takes keys itself; with one (host-keyboard mode)
// it asks for its text through the TextPrompt and stops taking keys.
// [main-thread] everything.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/input.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"
#include "ui/panel.h"
#include "ui/prompt.h"

// Takes a copy of the text; Enter answers exactly what it returns.
using TextCommit = std::function<OverlayResponse(std::string_view text, EditorState& state)>;

class TextField final : public Panel {
public:
    static constexpr size_t kMaxChars = 64;

    // The initial text, all of it selected (caret at its end, anchor 0). It is kept
    // whole even past max_chars: the limit is on what is typed and pasted, so a longer
    // name opened for a rename comes back unchanged when nothing is typed.
    TextField(const Rect& rect, std::string_view initial, TextCommit commit);

    // The text, all selected, scrolled to the start; cut to max_chars characters, or to
    // the field's present length when that is longer (the native prompt hands back the
    // text it was opened on, perhaps unchanged).
    void set_text(std::string_view text);
    // One typed character in place of the selection; control characters and a full
    // field ignore it.
    void insert_char(char32_t c);
    // A paste in place of the selection: trimmed of white space, control characters as
    // blanks, up to max_chars in all.
    void insert_str(std::string_view s);
    // How many characters a paste may add once the selection is gone.
    size_t paste_room() const;
    // Removes the selected characters; false when the selection was empty.
    bool delete_selection();
    // Width of the first n characters (clamped) at size 11 and measure_scale.
    float text_width(size_t n) const;
    // Keeps the caret within the visible span of the text.
    void scroll_to_caret() const;
    // The caret position nearest to logical x; ties go to the smaller position.
    size_t nearest_caret(float x) const;
    size_t char_count() const;
    // The selection as [start, end) characters.
    size_t selection_start() const { return caret < anchor ? caret : anchor; }
    size_t selection_end() const { return caret < anchor ? anchor : caret; }
    // Host-keyboard mode: stops taking keys and opens the native prompt unless one is
    // pending. False, changing nothing, without a prompt opener.
    bool request_entry(EditorState& state);

    // --- Panel ---
    Rect bounds() const override { return rect; }
    // Adopts the transform's scale for measuring first, so widths match the pixels.
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) const override;
    CursorKind cursor_at(float, float) const override { return CursorKind::TextBeam; }
    OverlayResponse on_event(const InputEvent& event, EditorState& state) override;
    bool wants_keys() const override { return !native_entry; }
    // Opens the prompt and takes its answer: a cancel closes, a text commits.
    OverlayResponse tick(EditorState& state) override;

    // Fields; owners read the text and replace the placeholder directly.
    std::string text;
    std::string placeholder = "Name";  // the native prompt's label; never drawn
    TextEngine text_engine;
    TextCommit commit;
    Rect rect;
    size_t caret = 0;
    size_t anchor = 0;
    size_t max_chars = kMaxChars;
    std::optional<PromptReply> prompt_reply;
    // Both follow the display scale at draw time.
    mutable float scroll = 0;
    mutable float measure_scale = 1;
    bool dragging = false;
    bool native_entry = false;

private:
    OverlayResponse on_key(const InputEvent::Key& key, EditorState& state);
    size_t byte_offset(size_t chars) const;
    void assign(std::string_view text, size_t limit);
    // Inserts what paste_part kept, in place of the selection.
    void insert_kept(std::string_view kept);
};
