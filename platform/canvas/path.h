// Paths of the rasteriser: geometry only, never pixels. Build one with a PathBuilder, then
// fill or stroke it (draw.h). The builder answers no path for an empty or invalid shape.
//
//   canvas::PathBuilder b;  b.move_to(0, 0);  b.line_to(10, 0);  b.quad_to(10, 10, 0, 10);  b.close();
//   std::optional<canvas::Path> p = b.finish();          // none: nothing drawn, or a NaN/inf point
//   auto c = canvas::PathBuilder::from_circle(32, 32, 20);   // none for r <= 0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/canvas/geometry.h"
#include "platform/canvas/pixmap.h"

namespace canvas {

enum class PathVerb : uint8_t {
    Move,   // 1 point
    Line,   // 1 point
    Quad,   // 2 points: control, end
    Cubic,  // 3 points: control 1, control 2, end
    Close,  // 0 points
};

// The bounding box of a path's points (control points included); may be zero-sized, as
// for a horizontal line, which can still be stroked.
struct Bounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// An immutable path with at least one segment and only finite points.
class Path {
public:
    std::span<const PathVerb> verbs() const { return verbs_; }
    std::span<const Point> points() const { return points_; }
    Bounds bounds() const { return bounds_; }

    // The path with every point mapped; none when a mapped point is not finite.
    std::optional<Path> transform(const Transform& ts) const;

private:
    friend class PathBuilder;
    Path() = default;
    std::vector<PathVerb> verbs_;
    std::vector<Point> points_;
    Bounds bounds_;
};

class PathBuilder {
public:
    // A second move_to in a row replaces the first. A segment without a preceding move
    // starts at the last contour's start (or at (0, 0) for the first contour).
    void move_to(float x, float y);
    void line_to(float x, float y);
    void quad_to(float x1, float y1, float x, float y);
    void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
    void close();

    // Closed contours, clockwise on screen (y down), starting at the top-left / top.
    void push_rect(const Rect& rect);
    void push_oval(const Rect& oval);
    // Does nothing for a radius that is not above 0 or not finite, or a non-finite centre.
    void push_circle(float cx, float cy, float r);

    bool empty() const { return verbs_.empty(); }

    // The path; none when it has no line or curve or a point is not finite. The builder
    // is left empty either way.
    std::optional<Path> finish();

    static Path from_rect(const Rect& rect);
    // None for a radius that is not above 0 or a non-finite value.
    static std::optional<Path> from_circle(float cx, float cy, float r);
    static Path from_oval(const Rect& oval);

private:
    void inject_move();

    std::vector<PathVerb> verbs_;
    std::vector<Point> points_;
    size_t last_move_ = 0;
    bool move_needed_ = true;
};

}  // namespace canvas
