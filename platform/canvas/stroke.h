// Stroking: turns a path into the outline of its stroke, a path to fill with the non-zero
// rule. Geometry only. draw.h's stroke_path does this in user space, then transforms.
//
//   canvas::Stroke s;  s.width = 3;  s.line_cap = canvas::LineCap::Round;
//   auto outline = canvas::stroke_outline(path, s, canvas::resolution_scale(ts));
#pragma once

#include <cstdint>
#include <optional>

#include "platform/canvas/path.h"
#include "platform/canvas/pixmap.h"

namespace canvas {

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

struct Stroke {
    float width = 1;
    // A miter longer than miter_limit x width becomes a bevel.
    float miter_limit = 4;
    LineCap line_cap = LineCap::Butt;
    LineJoin line_join = LineJoin::Miter;
};

// How many device pixels one user unit covers at most under ts; strokes and curves are
// flattened finely enough for that scale. 1 for a degenerate transform.
float resolution_scale(const Transform& ts);

// The stroke's outline, in the path's own space. res_scale is the device pixels per user
// unit (resolution_scale of the drawing transform). None when the width is not above 0 or
// not finite, or nothing would be drawn (a lone point with butt caps).
// A zero-length contour draws a dot with round caps and a square with square caps.
std::optional<Path> stroke_outline(const Path& path, const Stroke& stroke, float res_scale = 1);

}  // namespace canvas
