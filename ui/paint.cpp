#include "ui/paint.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "core/raster.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/geometry.h"
#include "platform/canvas/path.h"
#include "platform/canvas/stroke.h"
#include "ui/presets/unicode.h"

namespace paint {
namespace {

constexpr float kCornerRadius = 3.0f;

canvas::Paint solid(uint32_t rgba) { return canvas::Paint::from_color(colour(rgba)); }

// Restores the thread's colours however the pass ends.
class ThemeSwap {
public:
    explicit ThemeSwap(const Theme& theme) : saved_(std::exchange(Theme::current(), theme)) {}
    ~ThemeSwap() { Theme::current() = saved_; }
    ThemeSwap(const ThemeSwap&) = delete;
    ThemeSwap& operator=(const ThemeSwap&) = delete;

private:
    Theme saved_;
};

}  // namespace

canvas::Color colour(uint32_t rgba) {
    return canvas::Color::from_rgba8(Theme::red(rgba), Theme::green(rgba), Theme::blue(rgba), Theme::alpha(rgba));
}

std::string_view visible_start(std::string_view text, float x, float clip_right) {
    const float room = clip_right - x;
    if (!(room < 1e6f)) return text;  // NaN or beyond any frame: as it is
    // Two more for a glyph that reaches back over the edge.
    const size_t chars = size_t(std::fmax(room, 0.0f) / (TextStyle::ui_size / 10)) + 2;
    size_t end = 0;
    for (size_t n = 0; n < chars && end < text.size(); ++n) (void)utf8::next(text, end);
    return text.substr(0, end);
}

TextStyle text_style(const TextEngine& engine, uint32_t rgba) {
    return TextStyle{engine.font(), float(Theme::red(rgba)) / 255.0f, float(Theme::green(rgba)) / 255.0f,
                     float(Theme::blue(rgba)) / 255.0f, float(Theme::alpha(rgba)) / 255.0f, TextStyle::ui_size};
}

std::string fit_text(const TextEngine& engine, std::string_view text, float width, float scale) {
    return fit_middle(engine, {}, text, {}, width, scale);
}

std::string fit_middle(const TextEngine& engine, std::string_view before, std::string_view middle,
                       std::string_view after, float width, float scale) {
    const auto compose = [&](std::string_view head, bool cut) {
        std::string s(before);
        s += head;
        if (cut) s += "\u2026";
        s += after;
        return s;
    };
    // A thousandth of a pixel to spare: a width worked out as (w + 12) - 12 may come
    // back a little short of w.
    const auto fits = [&](const std::string& s) {
        return engine.measure(s, TextStyle::ui_size, scale) <= width + 1e-3f;
    };
    // What lies past the width is never measured, so a line of any length costs what
    // the width holds.
    const std::string_view shown = visible_start(middle, 0, width);
    if (shown.size() == middle.size()) {
        std::string whole = compose(middle, false);
        if (fits(whole)) return whole;
    }

    // The byte offset after each character; the longest head that fits with the
    // ellipsis, found by halving (widths grow with the head).
    std::vector<size_t> ends{0};
    for (size_t i = 0; i < shown.size();) {
        utf8::next(shown, i);
        ends.push_back(i);
    }
    size_t lo = 0, hi = ends.size();  // lo fits or is the shortest; hi and above do not
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fits(compose(shown.substr(0, ends[mid]), true))) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    std::string_view head = shown.substr(0, ends[lo]);
    const std::string_view trimmed = unicode::trim(head);
    head = trimmed.empty() ? std::string_view() : head.substr(0, size_t(trimmed.data() - head.data()) + trimmed.size());
    return compose(head, true);
}

namespace {

// A number and the unit after it ("32 MiB", "16 KiB") stay on one line.
bool keeps_together(std::string_view text, size_t blank) {
    if (blank == 0 || !(text[blank - 1] >= '0' && text[blank - 1] <= '9')) return false;
    size_t n = 0;
    for (size_t i = blank + 1; i < text.size() && text[i] != ' '; ++i, ++n) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return n >= 1 && n <= 3;
}

}  // namespace

Wrapped wrap_text(const TextEngine& engine, std::string_view text, float width, float scale, size_t max_lines) {
    const auto fits = [&](std::string_view s) { return engine.measure(s, TextStyle::ui_size, scale) <= width + 1e-3f; };
    Wrapped out;
    if (max_lines == 0) {
        out.whole = unicode::trim(text).empty();
        return out;
    }
    // What the lines can hold, and a little more to know that it did not fit.
    std::string_view rest = unicode::trim(visible_start(text, 0, width * float(max_lines) + width));
    const bool bounded = rest.size() < unicode::trim(text).size();
    while (!rest.empty()) {
        if (out.lines.size() + 1 == max_lines) {
            // The last line: the rest whole when it fits, else cut.
            std::string last = fit_text(engine, rest, width, scale);
            out.whole = !bounded && last == rest;
            if (!out.whole && last == rest) last = fit_text(engine, std::string(rest) + " …", width, scale);
            out.lines.push_back(std::move(last));
            return out;
        }
        // The longest run of words that fits; a word alone too wide is broken where it fills the line.
        size_t end = 0;
        for (size_t at = 0;;) {
            size_t blank = rest.find(' ', at);
            while (blank != std::string_view::npos && keeps_together(rest, blank)) blank = rest.find(' ', blank + 1);
            const size_t word_end = blank == std::string_view::npos ? rest.size() : blank;
            if (!fits(rest.substr(0, word_end))) break;
            end = word_end;
            if (blank == std::string_view::npos) break;
            at = blank + 1;
        }
        if (end == 0) {
            size_t next = 0;
            utf8::next(rest, next);
            end = next;  // a whole character at least, however narrow the line
            while (next < rest.size()) {
                utf8::next(rest, next);
                if (!fits(rest.substr(0, next))) break;
                end = next;
            }
        }
        out.lines.emplace_back(unicode::trim(rest.substr(0, end)));
        rest = unicode::trim(rest.substr(end));
    }
    if (bounded) out.whole = false;
    return out;
}

void fill_rect(canvas::PixmapMut canvas, const Rect& rect, uint32_t rgba, const canvas::Transform& ts) {
    const auto r = canvas::Rect::from_xywh(rect.x, rect.y, rect.w, rect.h);
    if (!r) return;
    canvas::fill_rect(canvas, *r, solid(rgba), ts);
}

void fill_round_rect(canvas::PixmapMut canvas, const Rect& rect, uint32_t rgba, const canvas::Transform& ts) {
    const auto path = raster::rounded_rect_path(rect, kCornerRadius);
    if (!path) return;
    canvas::fill_path(canvas, *path, solid(rgba), canvas::FillRule::NonZero, ts);
}

void stroke_round_rect(canvas::PixmapMut canvas, const Rect& rect, uint32_t rgba, float width,
                       const canvas::Transform& ts) {
    const Rect inset{rect.x + width / 2, rect.y + width / 2, rect.w - width, rect.h - width};
    const auto path = raster::rounded_rect_path(inset, kCornerRadius);
    if (!path) return;
    canvas::stroke_path(canvas, *path, solid(rgba), canvas::Stroke{.width = width}, ts);  // butt caps, miter joins
}

void close_button(canvas::PixmapMut canvas, const Rect& rect, bool hovered, const canvas::Transform& ts) {
    const Theme& theme = Theme::current();
    // A NaN width takes the height: the button is square.
    const Rect r{rect.x, rect.y, std::isnan(rect.w) ? rect.h : rect.w, rect.h};
    if (hovered) fill_round_rect(canvas, r, theme.colour(Theme::HoverFill), ts);
    const float cx = r.x + r.w * 0.5f, cy = r.y + r.h * 0.5f;
    const float s = std::max(0.2f * std::min(r.w, r.h), 2.5f);

    canvas::PathBuilder b;
    b.move_to(cx - s, cy - s);
    b.line_to(cx + s, cy + s);
    b.move_to(cx + s, cy - s);
    b.line_to(cx - s, cy + s);
    const auto path = b.finish();
    if (!path) return;
    const canvas::Stroke stroke{.width = 1.4f, .line_cap = canvas::LineCap::Round};
    canvas::stroke_path(canvas, *path, solid(theme.colour(hovered ? Theme::Text : Theme::Label)), stroke, ts);
}

void menu_dots(canvas::PixmapMut canvas, float x, float y, uint32_t rgba, const canvas::Transform& ts) {
    canvas::PathBuilder b;
    for (float dx : {-4.0f, 0.0f, 4.0f}) b.push_circle(x + dx, y, 1.2f);
    const auto path = b.finish();
    if (!path) return;
    canvas::fill_path(canvas, *path, solid(rgba), canvas::FillRule::NonZero, ts);
}

Rect place_popup(const Rect& anchor, float w, float h, float area_w, float area_h) {
    const float lx = std::fmax(area_w - 2 - w, 2.0f);
    const float ly = std::fmax(area_h - 2 - h, 2.0f);
    const float px = anchor.x + anchor.w * 0.5f - w * 0.5f;
    const float py = anchor.y + anchor.h * 0.5f - h * 0.5f;
    // fmax/fmin drop a NaN operand, so a NaN anchor still lands inside; std::round
    // rounds halves away from zero.
    const float x = std::round(std::fmin(std::fmax(px, 2.0f), lx));
    const float y = std::round(std::fmin(std::fmax(py, 2.0f), ly));
    return {x, y, w, h};
}

std::span<const DeviceRect> with_theme(const Theme& theme, Compositor& compositor, canvas::PixmapMut target,
                                       FaceplateProvider& faceplate, std::span<const ControlState> states) {
    const ThemeSwap swap(theme);
    return compositor.render(target, faceplate, states);
}

}  // namespace paint
