// Drawing into a pixmap: fills, strokes and images, each under a transform (user space to
// device pixels) and an optional device clip rectangle (always intersected with the target).
// Nothing here fails: a shape that maps to nothing (degenerate transform, non-finite
// values, outside the clip) draws nothing. No global state: any thread may draw into
// its own pixmaps.
//
//   canvas::fill_path(frame, path, paint, canvas::FillRule::NonZero, ts);
//   canvas::stroke_path(frame, path, paint, stroke, ts);
//   canvas::draw_pixmap(frame, knob.as_ref(), {1.0f, canvas::BlendMode::SourceOver,
//                       canvas::FilterQuality::Bilinear}, ts);
#pragma once

#include <optional>

#include "platform/canvas/geometry.h"
#include "platform/canvas/paint.h"
#include "platform/canvas/path.h"
#include "platform/canvas/pixmap.h"
#include "platform/canvas/stroke.h"

namespace canvas {

// Every pixel becomes the colour (premultiplied), whatever was there.
void fill(PixmapMut dst, Color color);

void fill_rect(PixmapMut dst, const Rect& rect, const Paint& paint,
               const Transform& ts = Transform::identity(), std::optional<IntRect> clip = std::nullopt);

void fill_path(PixmapMut dst, const Path& path, const Paint& paint, FillRule rule,
               const Transform& ts = Transform::identity(), std::optional<IntRect> clip = std::nullopt);

// Strokes in user space, then maps the outline by ts (a scaled transform scales the width).
void stroke_path(PixmapMut dst, const Path& path, const Paint& paint, const Stroke& stroke,
                 const Transform& ts = Transform::identity(), std::optional<IntRect> clip = std::nullopt);

// Draws src with its top-left pixel's corner at user (0, 0), mapped by ts. A transform that
// moves by whole pixels at scale 1 copies or blends rows directly; anything else fills the
// image's quad (anti-aliased edges) with src as a pattern whose edges extend. With a part,
// only the quad of those source pixels is drawn (still sampling the whole of src): a
// mostly transparent image costs only its content.
void draw_pixmap(PixmapMut dst, PixmapRef src, const PixmapPaint& paint, const Transform& ts,
                 std::optional<IntRect> clip = std::nullopt, std::optional<IntRect> part = std::nullopt);

}  // namespace canvas
