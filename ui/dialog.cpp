#include "ui/dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/canvas/draw.h"
#include "platform/canvas/path.h"
#include "platform/canvas/stroke.h"
#include "ui/editor.h"
#include "ui/paint.h"

namespace {

constexpr std::string_view kRootFolder = "Uncategorised";
// A button's label keeps this far from either side: clear of the outline.
constexpr float kLabelInset = 2;
// The folder box's chevron and the space around it, kept free of the folder's name.
constexpr float kChevronZone = 16;

void draw_frame(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts) {
    const Theme& theme = Theme::current();
    paint::fill_round_rect(canvas, rect, theme.colour(Theme::Background), ts);
    paint::stroke_round_rect(canvas, rect, theme.colour(Theme::Border), 1 / ts.sx, ts);
}

void draw_buttons(canvas::PixmapMut canvas, const TextEngine& engine, const Rect& rect, std::string_view action,
                  std::optional<size_t> hovered, const canvas::Transform& ts) {
    dialog::draw_button(canvas, engine, "Cancel", dialog::button_rect(rect, 0), hovered == 0, false, ts);
    dialog::draw_button(canvas, engine, action, dialog::button_rect(rect, 1), hovered == 1, true, ts);
}

std::vector<Rect> two_buttons(const Rect& rect, std::optional<size_t> a, std::optional<size_t> b) {
    std::vector<Rect> out;
    for (const std::optional<size_t>& i : {a, b}) {
        if (i) out.push_back(dialog::button_rect(rect, *i));
    }
    return out;
}

bool is_enter_down(const InputEvent& event) {
    const auto* k = event.as<InputEvent::Key>();
    return k && k->is_down && k->code == KeyCode::Enter;
}

}  // namespace

namespace dialog {

Rect button_rect(const Rect& d, size_t i) {
    const float k = float(i);
    return {d.x + d.w - 10 - (2 - k) * 72 - (1 - k) * 6, d.y + d.h - 32, 72, 22};
}

std::optional<size_t> button_at(const Rect& d, float px, float py) {
    for (size_t i = 0; i < 2; ++i) {
        if (button_rect(d, i).contains(px, py)) return i;
    }
    return {};
}

namespace {

// Text already cut to fit, centred on the rect's height from x.
void draw_fitted(canvas::PixmapMut canvas, const TextEngine& engine, std::string_view shown, float x, const Rect& rect,
                 uint32_t colour, const canvas::Transform& ts) {
    const LineMetrics lm = engine.line_metrics(TextStyle::ui_size);
    engine.draw(canvas, shown, x, rect.y + rect.h * 0.5f + (lm.ascent + lm.descent) * 0.5f,
                paint::text_style(engine, colour), ts, TextClip{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h});
}

}  // namespace

void draw_label(canvas::PixmapMut canvas, const TextEngine& engine, std::string_view text, float x, const Rect& rect,
                uint32_t colour, const canvas::Transform& ts) {
    draw_fitted(canvas, engine, paint::fit_text(engine, text, rect.x + rect.w - x, ts.sx), x, rect, colour, ts);
}

void draw_lines(canvas::PixmapMut canvas, const TextEngine& engine, std::span<const std::string> lines, float x,
                const Rect& rect, uint32_t colour, const canvas::Transform& ts) {
    const LineMetrics lm = engine.line_metrics(TextStyle::ui_size);
    const float first = rect.y + rect.h * 0.5f + (lm.ascent + lm.descent) * 0.5f -
                        (float(lines.size()) - 1) * kLinePitch * 0.5f;
    const TextClip clip{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = paint::visible_start(lines[i], x, rect.x + rect.w);
        engine.draw(canvas, line, x, first + float(i) * kLinePitch, paint::text_style(engine, colour), ts, clip);
    }
}

void draw_button(canvas::PixmapMut canvas, const TextEngine& engine, std::string_view label, const Rect& rect,
                 bool hovered, bool primary, const canvas::Transform& ts) {
    const Theme& theme = Theme::current();
    const float s = ts.sx;
    if (primary) paint::fill_round_rect(canvas, rect, theme.colour(Theme::Accent), ts);
    if (hovered) paint::fill_round_rect(canvas, rect, theme.colour(Theme::HoverFill), ts);
    paint::stroke_round_rect(canvas, rect, theme.colour(Theme::Border), 1 / s, ts);
    // Cut before centring: centred whole, a long label would start left of the button.
    const std::string shown = paint::fit_text(engine, label, rect.w - 2 * kLabelInset, s);
    const float width = engine.measure(shown, TextStyle::ui_size, s);
    draw_fitted(canvas, engine, shown, rect.x + rect.w * 0.5f - width * 0.5f, rect, theme.colour(Theme::Text), ts);
}

}  // namespace dialog

// ---- SaveDialog ----

SaveDialog::SaveDialog(const Rect& r, std::string_view initial_name, std::optional<std::string> initial_folder,
                       std::vector<std::string> f, float w, float h, SaveCallback s)
    : name({r.x + 62, r.y + 10, r.w - 72, 20}, initial_name,
           [](std::string_view, EditorState&) { return OverlayResponse{}; }),  // Enter is the dialog's
      folders(std::move(f)),
      folder(FolderCell::make(initial_folder)),
      shown_folder(std::move(initial_folder)),
      save(std::move(s)),
      text_engine(TextEngine::current()),
      rect(r),
      area_w(w),
      area_h(h) {
    name.placeholder = "Save Preset As";
}

Rect SaveDialog::name_rect() const { return {rect.x + 62, rect.y + 10, rect.w - 72, 20}; }
Rect SaveDialog::folder_rect() const { return {rect.x + 62, rect.y + 38, rect.w - 72, 20}; }
Rect SaveDialog::error_rect() const { return {rect.x + 10, rect.y + rect.h - 32, rect.w - 174, 22}; }

namespace {
// Widths of a text differ a little from scale to scale (hinting): lines laid out at
// scale 1 keep this much room.
constexpr float kWrapSpare = 3;
// The error lines that fit between the folder box and the buttons before the dialog grows.
constexpr size_t kErrorLinesInPlace = 2;
constexpr size_t kMaxErrorLines = 12;
}  // namespace

SaveDialog::ErrorLayout SaveDialog::error_layout() const {
    if (!error) return {error_rect(), {}};
    const Rect line = error_rect();
    paint::Wrapped one = paint::wrap_text(text_engine, *error, line.w - kWrapSpare, 1, 1);
    if (one.whole) return {line, std::move(one.lines)};
    // Above the buttons, from just below the folder box.
    const float top = rect.y + 62;
    const Rect above{rect.x + 10, top, rect.w - 20, rect.y + rect.h - 34 - top};
    return {above, paint::wrap_text(text_engine, *error, above.w - kWrapSpare, 1, kMaxErrorLines).lines};
}

ListActivate SaveDialog::choose_folder(std::vector<std::string> folders, FolderCell folder) {
    return [folders = std::move(folders), folder = std::move(folder)](size_t row, EditorState&) {
        auto chosen = folder.borrow_mut();
        if (row == 0) {
            *chosen = std::nullopt;
        } else if (row <= folders.size()) {
            *chosen = folders[row - 1];
        }
        return OverlayResponse{OverlayResponse::Close{}};
    };
}

List SaveDialog::folder_popup() const {
    std::vector<std::string> items;
    items.reserve(folders.size() + 1);
    items.emplace_back(kRootFolder);
    items.insert(items.end(), folders.begin(), folders.end());
    const float n = float(items.size());
    const float row_h = List::kRowHeight;
    const float ph = std::fmin(n, 8.0f) * row_h + 6;
    float top = rect.y + 59;  // 1 px below the box
    if (top + ph > area_h - 2) top = std::fmax(rect.y + 37 - ph, 2.0f);  // 1 px above it

    size_t row = 0;
    if (const std::optional<std::string> chosen = *folder.borrow()) {
        const auto it = std::find(folders.begin(), folders.end(), *chosen);
        if (it != folders.end()) row = size_t(it - folders.begin()) + 1;
    }
    List list({rect.x + 62, top, rect.w - 72, ph}, std::move(items), choose_folder(folders, folder));
    list.text_engine = text_engine;
    list.select_centred(row);
    return list;
}

OverlayResponse SaveDialog::submit(EditorState& state) {
    const std::string typed = name.text;
    const std::optional<std::string> chosen = *folder.borrow();
    Result<OverlayResponse> r = save ? save(typed, folder_view(chosen), state) : Result<OverlayResponse>(OverlayResponse{});
    if (r) return std::move(*r);
    error = r.error();
    // The dialog grows downwards for an error of more lines than fit above the buttons
    // (upwards too where the editor ends), and back when a shorter one replaces it.
    if (base_h == 0) base_h = rect.h;
    const Rect line = error_rect();
    const bool beside = paint::wrap_text(text_engine, *error, line.w - kWrapSpare, 1, 1).whole;
    const size_t lines =
        beside ? 0 : paint::wrap_text(text_engine, *error, rect.w - 20 - kWrapSpare, 1, kMaxErrorLines).lines.size();
    const float h = base_h + float(lines > kErrorLinesInPlace ? lines - kErrorLinesInPlace : 0) * dialog::kLinePitch;
    if (h != rect.h) {
        rect.h = h;
        const float over = rect.y + rect.h - (area_h - 2);
        if (over > 0 && area_h > 0) {
            const float dy = -std::fmin(over, std::fmax(rect.y - 2, 0.0f));
            rect.y += dy;
            name.rect.y += dy;
        }
    }
    return {OverlayResponse::Redraw{}};
}

std::vector<Rect> SaveDialog::button_damage(std::optional<size_t> old_button, std::optional<size_t> new_button) const {
    return two_buttons(rect, old_button, new_button);
}

CursorKind SaveDialog::cursor_at(float x, float y) const {
    return dialog::button_at(rect, x, y) ? CursorKind::Hand : CursorKind::Arrow;
}

std::optional<Rect> SaveDialog::opaque_rect() const { return panel::inset_opaque_rect(rect); }

OverlayResponse SaveDialog::on_event(const InputEvent& event, EditorState& state) {
    if (const auto* e = event.as<InputEvent::ButtonDown>()) {
        if (name_rect().contains(e->x, e->y)) {
            if (!name.native_entry) return name.on_event(event, state);
            name.request_entry(state);  // ask again
            return {OverlayResponse::Redraw{}};
        }
        if (folder_rect().contains(e->x, e->y))
            return {OverlayResponse::Push{Shared<Panel>(Shared<List>::make(folder_popup()))}};
        if (const std::optional<size_t> b = dialog::button_at(rect, e->x, e->y))
            return *b == 0 ? OverlayResponse{OverlayResponse::Close{}} : submit(state);
        return {OverlayResponse::Redraw{}};
    }
    if (event.as<InputEvent::ButtonUp>() || event.as<InputEvent::CaptureLost>()) return name.on_event(event, state);
    if (const auto* e = event.as<InputEvent::Moved>()) {
        OverlayResponse field = name.on_event(event, state);
        const std::optional<size_t> now = dialog::button_at(rect, e->x, e->y);
        OverlayResponse hover;
        if (now != hovered_button) {
            hover = OverlayResponse::damage(button_damage(hovered_button, now));
            hovered_button = now;
        }
        return OverlayResponse::merge(std::move(hover), std::move(field));
    }
    if (is_enter_down(event)) return submit(state);
    if (event.as<InputEvent::Key>()) return name.on_event(event, state);
    return {};
}

OverlayResponse SaveDialog::tick(EditorState& state) {
    if (!started) {
        if (!name.request_entry(state)) return {};
        started = true;
    }
    if (!name.prompt_reply) return {};
    PromptSlot answer = PromptReply::take(*name.prompt_reply);
    if (!answer) return {};
    name.prompt_reply.reset();
    if (!*answer) return {};  // cancelled: the dialog stays, a click on the name asks again
    name.set_text(**answer);
    return submit(state);
}

PanelRefresh SaveDialog::refresh(EditorState&) {
    std::optional<std::string> now = *folder.borrow();
    if (now == shown_folder) return {};
    shown_folder = std::move(now);
    return {PanelRefresh::Rects{{folder_rect()}}};
}

void SaveDialog::draw(canvas::PixmapMut canvas, const canvas::Transform& ts) const {
    const Theme& theme = Theme::current();
    const float s = ts.sx;
    const float x = rect.x, y = rect.y;
    draw_frame(canvas, rect, ts);

    dialog::draw_label(canvas, text_engine, "Name", x + 10, {x + 10, y + 10, 52, 20}, theme.colour(Theme::DimText), ts);
    name.draw(canvas, ts);

    const Rect box = folder_rect();
    dialog::draw_label(canvas, text_engine, "Folder", x + 10, {x + 10, y + 38, 52, 20}, theme.colour(Theme::DimText),
                       ts);
    paint::stroke_round_rect(canvas, box, theme.colour(Theme::Border), 1 / s, ts);
    {
        const auto chosen = folder.borrow();
        dialog::draw_label(canvas, text_engine, *chosen ? std::string_view(**chosen) : kRootFolder, box.x + 6,
                           {box.x, box.y, box.w - kChevronZone, box.h}, theme.colour(Theme::Text), ts);
    }
    const float r = box.x + box.w - 10, c = box.y + 10;
    canvas::PathBuilder b;
    b.move_to(r - 3, c - 1.5f);
    b.line_to(r, c + 1.5f);
    b.line_to(r + 3, c - 1.5f);
    if (const auto chevron = b.finish()) {
        canvas::stroke_path(canvas, *chevron, canvas::Paint::from_color(paint::colour(theme.colour(Theme::DimText))),
                            canvas::Stroke{.width = 1.2f, .miter_limit = 4, .line_cap = canvas::LineCap::Round}, ts);
    }

    if (error) {
        const ErrorLayout e = error_layout();
        dialog::draw_lines(canvas, text_engine, e.lines, x + 10, e.rect, theme.colour(Theme::Text), ts);
    }
    draw_buttons(canvas, text_engine, rect, "Save", hovered_button, ts);
}

// ---- ConfirmDialog ----

ConfirmDialog::ConfirmDialog(const Rect& r, std::string m, std::string a, ConfirmCallback c)
    : message(std::move(m)),
      action_label(std::move(a)),
      callback(std::move(c)),
      text_engine(TextEngine::current()),
      rect(r) {}

std::vector<Rect> ConfirmDialog::button_damage(std::optional<size_t> old_button,
                                               std::optional<size_t> new_button) const {
    return two_buttons(rect, old_button, new_button);
}

CursorKind ConfirmDialog::cursor_at(float x, float y) const {
    return dialog::button_at(rect, x, y) ? CursorKind::Hand : CursorKind::Arrow;
}

std::optional<Rect> ConfirmDialog::opaque_rect() const { return panel::inset_opaque_rect(rect); }

OverlayResponse ConfirmDialog::on_event(const InputEvent& event, EditorState& state) {
    const auto confirm = [&] { return callback ? callback(state) : OverlayResponse{}; };
    if (const auto* e = event.as<InputEvent::ButtonDown>()) {
        const std::optional<size_t> b = dialog::button_at(rect, e->x, e->y);
        if (!b) return {OverlayResponse::Redraw{}};
        return *b == 0 ? OverlayResponse{OverlayResponse::Close{}} : confirm();
    }
    if (const auto* e = event.as<InputEvent::Moved>()) {
        const std::optional<size_t> now = dialog::button_at(rect, e->x, e->y);
        if (now == hovered_button) return {};
        std::vector<Rect> damage = button_damage(hovered_button, now);
        hovered_button = now;
        return OverlayResponse::damage(std::move(damage));
    }
    if (is_enter_down(event)) return confirm();
    return {};
}

std::string ConfirmDialog::shown_message(float scale) const {
    static constexpr std::string_view kOpen = "\u201C", kClose = "\u201D";
    const float width = rect.w - 20;
    const size_t open = message.find(kOpen), close = message.rfind(kClose);
    if (open == std::string::npos || close == std::string::npos || close < open + kOpen.size())
        return paint::fit_text(text_engine, message, width, scale);
    const std::string_view m = message;
    const size_t name = open + kOpen.size();
    return paint::fit_middle(text_engine, m.substr(0, name), m.substr(name, close - name), m.substr(close), width,
                             scale);
}

void ConfirmDialog::draw(canvas::PixmapMut canvas, const canvas::Transform& ts) const {
    draw_frame(canvas, rect, ts);
    dialog::draw_label(canvas, text_engine, shown_message(ts.sx), rect.x + 10,
                       {rect.x + 10, rect.y + 10, rect.w - 20, 18}, Theme::current().colour(Theme::Text), ts);
    draw_buttons(canvas, text_engine, rect, action_label, hovered_button, ts);
}
