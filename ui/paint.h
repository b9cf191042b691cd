// The drawing helpers of the generic widgets, dialogs and the preset browser: plain and
// rounded fills, the one-device-pixel outline, the close button, the menu dots, popup
// placement, and paint::with_theme, which gives one render pass the editor's Theme.
// Coordinates are logical pixels drawn under the compositor's transform; colours are
// packed RGBA words (Theme's layout: bytes R, G, B, A).
//
//   auto rects = paint::with_theme(state.theme, compositor, frame, faceplate, states);
//   paint::stroke_round_rect(canvas, r, theme.colour(Theme::Border), 1 / scale, ts);
// [main-thread] everything; the Theme is per thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/compositor.h"
#include "core/layout.h"
#include "platform/canvas/paint.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"
#include "ui/editor.h"

namespace paint {

// A packed RGBA word as a rasteriser colour (components / 255).
canvas::Color colour(uint32_t rgba);
// The engine's font in a packed RGBA colour at the widgets' size 11.
TextStyle text_style(const TextEngine& engine, uint32_t rgba);
// The start of a one-line text at the widgets' size that can show between a pen at x
// and a clip's right edge: the font's characters advance at least a fifth of the size
// (a few combining marks aside), a tenth with kerning, so the rest lies past the clip.
// Labels draw through it, so a line of any length costs a frame what the clip holds.
std::string_view visible_start(std::string_view text, float x, float clip_right);
// The rect moved in by d on every side.
constexpr Rect inset(const Rect& r, float d) { return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

// Nothing is drawn for a negative, zero or non-finite size.
void fill_rect(canvas::PixmapMut canvas, const Rect& rect, uint32_t colour, const canvas::Transform& ts);
// Radius 3, clamped to half of each side.
void fill_round_rect(canvas::PixmapMut canvas, const Rect& rect, uint32_t colour, const canvas::Transform& ts);
// The rect inset by half the width, radius 3, stroked with that width (butt caps,
// miter joins, limit 4). Width 1 / scale lands on whole device pixels.
void stroke_round_rect(canvas::PixmapMut canvas, const Rect& rect, uint32_t colour, float width,
                       const canvas::Transform& ts);
// An X in the rect's centre (half-size at least 2.5) over a hover fill when hovered,
// in the thread's Theme colours.
void close_button(canvas::PixmapMut canvas, const Rect& rect, bool hovered, const canvas::Transform& ts);
// Three dots of radius 1.2, 4 px apart, centred on (x, y).
void menu_dots(canvas::PixmapMut canvas, float x, float y, uint32_t colour, const canvas::Transform& ts);
// The text as it fits in `width` logical pixels at size 11 and the scale: whole when it
// fits, else cut after a character (white space at the cut dropped) and ended with an
// ellipsis. fit_middle keeps `before` and `after` whole and cuts only the middle: a
// quoted name inside a question. When not even the ellipsis fits, the shortest cut.
// Every text the widgets cut to a width goes through these, so none ends mid-letter.
std::string fit_text(const TextEngine& engine, std::string_view text, float width, float scale);
std::string fit_middle(const TextEngine& engine, std::string_view before, std::string_view middle,
                       std::string_view after, float width, float scale);
// The text in lines of at most `width` logical pixels at size 11 and the scale, broken
// at blanks (a word wider than a line after a character). More than max_lines: `whole`
// is false and the last line holds the rest as fit_text cuts it. A message that must be
// read whole is laid out through it.
struct Wrapped {
    std::vector<std::string> lines;
    bool whole = true;
};
Wrapped wrap_text(const TextEngine& engine, std::string_view text, float width, float scale, size_t max_lines);
// A w x h popup centred on the anchor, kept 2 px inside the W x H area (pinned at
// (2, 2) when it does not fit, or for a NaN anchor), at whole pixels.
Rect place_popup(const Rect& anchor, float w, float h, float area_w, float area_h);

// Compositor::render with the thread's Theme set to `theme` for the pass; the previous
// colours come back afterwards, also when the pass unwinds.
std::span<const DeviceRect> with_theme(const Theme& theme, Compositor& compositor, canvas::PixmapMut target,
                                       FaceplateProvider& faceplate, std::span<const ControlState> states);

}  // namespace paint
