#include "ui/textfield.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/utf8.h"
#include "ui/clipboard.h"
#include "ui/editor.h"
#include "ui/paint.h"

namespace {

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c < 160); }

bool is_character(KeyCode code) { return uint32_t(code) < uint32_t(KeyCode::Enter); }

}  // namespace

TextField::TextField(const Rect& r, std::string_view initial, TextCommit c)
    : text_engine(TextEngine::current()), commit(std::move(c)), rect(r) {
    assign(initial, std::numeric_limits<size_t>::max());
}

size_t TextField::char_count() const {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) utf8::next(text, i);
    return n;
}

size_t TextField::byte_offset(size_t chars) const {
    size_t i = 0;
    for (size_t n = 0; n < chars && i < text.size(); ++n) utf8::next(text, i);
    return i;
}

void TextField::set_text(std::string_view t) { assign(t, std::max(max_chars, char_count())); }

void TextField::assign(std::string_view t, size_t limit) {
    // Re-encoded, so damaged bytes become U+FFFD once and every offset is a boundary.
    std::string next;
    size_t n = 0;
    for (size_t i = 0; i < t.size() && n < limit; ++n) utf8::append(next, utf8::next(t, i));
    text = std::move(next);
    caret = n;
    anchor = 0;
    scroll = 0;
}

bool TextField::delete_selection() {
    const size_t start = selection_start(), end = selection_end();
    if (start == end) return false;
    const size_t b0 = byte_offset(start), b1 = byte_offset(end);
    text.erase(b0, b1 - b0);
    caret = anchor = start;
    return true;
}

void TextField::insert_char(char32_t c) {
    if (is_control(c) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
    if (caret == anchor && char_count() >= max_chars) return;
    delete_selection();
    std::string bytes;
    utf8::append(bytes, c);
    text.insert(byte_offset(caret), bytes);
    caret = anchor = caret + 1;
}

size_t TextField::paste_room() const {
    const size_t kept = char_count() - (selection_end() - selection_start());
    return kept < max_chars ? max_chars - kept : 0;
}

void TextField::insert_str(std::string_view s) { insert_kept(paste_part(s, paste_room())); }

void TextField::insert_kept(std::string_view kept) {
    delete_selection();
    for (size_t i = 0; i < kept.size();) {
        if (char_count() >= max_chars) break;
        const char32_t c = utf8::next(kept, i);
        insert_char(is_control(c) ? U' ' : c);
    }
    scroll_to_caret();
}

float TextField::text_width(size_t n) const {
    return text_engine.measure(std::string_view(text).substr(0, byte_offset(n)), TextStyle::ui_size, measure_scale);
}

void TextField::scroll_to_caret() const {
    const float cx = text_width(caret);
    const float inner = rect.w - 12;
    if (scroll > cx) {
        scroll = cx;
    } else if (cx > scroll + inner) {
        scroll = cx - inner;
    }
    scroll = std::fmax(0.0f, std::fmin(scroll, std::fmax(0.0f, text_width(char_count()) - inner)));
}

size_t TextField::nearest_caret(float x) const {
    const float target = x - (rect.x + 6) + scroll;
    const size_t n = char_count();
    size_t best = 0;
    float best_d = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i <= n; ++i) {
        const float d = std::fabs(text_width(i) - target);
        if (d < best_d) best = i, best_d = d;  // strict: a tie keeps the smaller position
    }
    return best;
}

bool TextField::request_entry(EditorState& state) {
    if (!state.prompt_opener) return false;
    native_entry = true;
    if (!prompt_reply) prompt_reply = state.prompt_opener.borrow_mut()->open(placeholder, text);
    return true;
}

OverlayResponse TextField::tick(EditorState& state) {
    if (!request_entry(state) || !prompt_reply) return {};
    PromptSlot answer = PromptReply::take(*prompt_reply);
    if (!answer) return {};
    prompt_reply.reset();  // a later tick asks again while the field stays open
    if (!*answer) return {OverlayResponse::Close{}};
    set_text(**answer);
    OverlayResponse r = commit ? commit(std::string(text), state) : OverlayResponse{};
    if (r.as<OverlayResponse::Close>() || r.as<OverlayResponse::Push>() || r.as<OverlayResponse::Replace>()) return r;
    return {OverlayResponse::Redraw{}};
}

OverlayResponse TextField::on_event(const InputEvent& event, EditorState& state) {
    if (const auto* e = event.as<InputEvent::ButtonDown>()) {
        caret = nearest_caret(e->x);
        if (!e->mods.shift) anchor = caret;
        dragging = true;
        return {OverlayResponse::Redraw{}};
    }
    if (event.as<InputEvent::ButtonUp>() || event.as<InputEvent::CaptureLost>()) {
        dragging = false;  // the selection stays as it is
        return {};
    }
    if (const auto* e = event.as<InputEvent::Moved>()) {
        if (!dragging) return {};
        caret = nearest_caret(e->x);
        scroll_to_caret();
        return {OverlayResponse::Damage{{rect}}};
    }
    if (const auto* e = event.as<InputEvent::Key>()) {
        if (!e->is_down) return {};
        return on_key(*e, state);
    }
    return {};
}

OverlayResponse TextField::on_key(const InputEvent::Key& key, EditorState& state) {
    const Modifiers& m = key.mods;
    const size_t n = char_count();
    const auto move = [&](size_t to) {
        caret = to;
        if (!m.shift) anchor = caret;
    };
    if (is_character(key.code)) {
        const char32_t c = char32_t(key.code);
        if ((c == U'A' || c == U'a') && m.primary) {
            anchor = 0;
            caret = n;
        } else if ((c == U'V' || c == U'v') && (m.ctrl || m.primary)) {
            if (!state.clipboard) return {};
            // Only what the field can keep is read: the clipboard may hold megabytes.
            std::optional<std::string> pasted = state.clipboard.borrow_mut()->read_text(paste_room());
            if (!pasted) return {};
            insert_kept(*pasted);
        } else if (m.ctrl || m.primary) {
            return {};
        } else {
            insert_char(c);
        }
    } else {
        switch (key.code) {
            case KeyCode::Enter:
                return commit ? commit(std::string(text), state) : OverlayResponse{};
            case KeyCode::Backspace:
                if (!delete_selection() && caret > 0) {
                    anchor = caret - 1;
                    delete_selection();
                }
                break;
            case KeyCode::Delete:
                if (!delete_selection() && caret < n) {
                    anchor = caret + 1;
                    delete_selection();
                }
                break;
            case KeyCode::ArrowUp:
            case KeyCode::Home:
                move(0);
                break;
            case KeyCode::ArrowDown:
            case KeyCode::End:
                move(n);
                break;
            case KeyCode::ArrowLeft:
                if (caret != anchor && !m.shift) {
                    caret = anchor = selection_start();
                } else {
                    move(caret > 0 ? caret - 1 : 0);
                }
                break;
            case KeyCode::ArrowRight:
                if (caret != anchor && !m.shift) {
                    caret = anchor = selection_end();
                } else {
                    move(caret + 1 < n ? caret + 1 : n);
                }
                break;
            default:
                return {};  // Escape, Tab, Page up and down, other named keys
        }
    }
    scroll_to_caret();
    return {OverlayResponse::Redraw{}};
}

void TextField::draw(canvas::PixmapMut canvas, const canvas::Transform& ts) const {
    const float s = ts.sx;
    if (std::fabs(s - measure_scale) > std::numeric_limits<float>::epsilon()) {
        measure_scale = s;
        scroll_to_caret();
    }
    const Theme& theme = Theme::current();
    paint::fill_round_rect(canvas, paint::inset(rect, 0.5f / s), theme.colour(Theme::Background), ts);

    const LineMetrics lm = text_engine.line_metrics(TextStyle::ui_size);
    const float line = lm.ascent - lm.descent;
    const float top = rect.y + rect.h * 0.5f - line * 0.5f;
    const float baseline = top + lm.ascent;
    const float left = rect.x + 5, right = rect.x + rect.w - 5;
    const float x0 = rect.x + 6 - scroll;

    if (caret != anchor) {
        const float l = std::fmax(left, x0 + text_width(selection_start()));
        const float r = std::fmin(right, x0 + text_width(selection_end()));
        if (r > l) paint::fill_rect(canvas, {l, top, r - l, line}, theme.colour(Theme::Accent), ts);
    }
    text_engine.draw(canvas, text, x0, baseline, paint::text_style(text_engine, theme.colour(Theme::Text)), ts,
                     TextClip{left, rect.y, right, rect.y + rect.h});

    // On whole device pixels, so the caret stays one crisp pixel wide.
    const float cx = std::round((x0 + text_width(caret)) * s) / s;
    if (left <= cx && cx <= right) paint::fill_rect(canvas, {cx, top, 1 / s, line}, theme.colour(Theme::Text), ts);

    paint::stroke_round_rect(canvas, rect, theme.colour(Theme::Border), 1 / s, ts);
}
